// Starting Xvfb on a display number it picks itself, which it tells through a pipe once it takes
// clients.
#include "shots/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/owned_fd.h"

namespace kel::shots {

namespace {

// A loaded machine may take a few seconds to bring a server up.
constexpr int kLongestStartMilliseconds = 20000;

}  // namespace

Result<VirtualDisplay> VirtualDisplay::start(const std::string& server,
                                             const std::vector<std::string>& environment) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return Error::in_words(std::string("cannot start the virtual display: ") +
                           std::strerror(errno));
  }
  OwnedFd reading(ends[0]), writing(ends[1]);
  BackgroundStart start;
  // No reset when the last client leaves, no network, and a screen larger than any DOS mode.
  start.argv = {server, "-displayfd", "3", "-noreset",    "-nolisten",
                "tcp",  "-screen",    "0", "1280x1024x24"};
  start.environment = environment;
  start.pass_fd = writing.get();
  Result<BackgroundProcess> started = BackgroundProcess::start(start);
  writing.reset();
  if (!started) {
    return Error::in_words("cannot start the virtual display " + server + ": " +
                               started.error().message() + " (install the Debian package " +
                               kDisplayServerPackage + ")",
                           DosError::file_not_found);
  }
  std::string told;
  while (told.empty() || told.back() != '\n') {
    struct pollfd wait_for {
      reading.get(), POLLIN, 0
    };
    int ready = ::poll(&wait_for, 1, kLongestStartMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    char buffer[32];
    ssize_t got = ready > 0 ? ::read(reading.get(), buffer, sizeof buffer) : 0;
    if (got <= 0) {
      return Error::in_words("the virtual display " + server + " did not come up",
                             DosError::device_error);
    }
    told.append(buffer, static_cast<std::size_t>(got));
  }
  told.pop_back();
  return VirtualDisplay(std::move(*started), ":" + told);
}

}  // namespace kel::shots
