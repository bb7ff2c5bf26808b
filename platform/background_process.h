// A host program started to run beside this one (a display server, a request of the controller's
// own) in a process group of its own, so that it and whatever it starts can be ended together;
// ended and waited for when its owner goes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace kel {

struct BackgroundStart {
  std::vector<std::string> argv;  // argv[0] is the program's host path
  std::vector<std::string> environment;
  std::string output_path;  // standard output and error go here; /dev/null when empty
  int pass_fd = -1;         // a descriptor of ours the program gets as descriptor 3, or -1
};

class BackgroundProcess {
 public:
  // Refused with the host's reason when the program cannot be started.
  static Result<BackgroundProcess> start(const BackgroundStart& start);
  BackgroundProcess() = default;
  ~BackgroundProcess() { end(); }
  BackgroundProcess(BackgroundProcess&& other) noexcept;
  BackgroundProcess& operator=(BackgroundProcess&& other) noexcept;
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Whether it still runs; once it has ended, its exit status (128 and the signal for one).
  bool running();
  std::optional<int> status() const { return status_; }
  // Waits at most the milliseconds for it to end by itself; true when it has.
  bool wait_for(int milliseconds);
  // Ends its whole process group (a terminate signal, then after a moment a kill) and waits.
  void end();

 private:
  explicit BackgroundProcess(pid_t pid) : pid_(pid) {}
  void reap(int wait_status);

  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace kel
