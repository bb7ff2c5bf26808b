// The machine's request lock: one controller request at a time per machine. It is a lock file
// in the machine folder, beside the state lock and apart from it (the state lock is held for a
// moment at a time, this one for a whole request), and it holds a line that names the request,
// cleared when the request ends. A line with no holder names a request that was cut off.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/owned_fd.h"
#include "platform/result.h"

namespace kel {

class RequestLock {
 public:
  // Takes the lock of the machine folder and writes the request's line into it. When another
  // holds it: with wait, waits (calling waiting with the holder's line once the wait has lasted
  // a second), else refuses with DosError::lock_violation, the holder's line as its subject. A
  // lock file that cannot be opened or locked is refused in words.
  static Result<std::unique_ptr<RequestLock>> take(
      const std::string& folder, const std::string& request, bool wait,
      const std::function<void(const std::string& holder)>& waiting);
  // Clears the request's line and lets go.
  ~RequestLock();
  RequestLock(const RequestLock&) = delete;
  RequestLock& operator=(const RequestLock&) = delete;

 private:
  explicit RequestLock(OwnedFd descriptor) : descriptor_(std::move(descriptor)) {}
  OwnedFd descriptor_;
};

// The line of a request that was cut off (its controller was killed, or the host stopped): left
// in the lock file while no one holds the lock. Nothing when none was, or one runs now.
std::optional<std::string> interrupted_request(const std::string& folder);
// Forgets a cut-off request's line, unless a request holds the lock now.
bool clear_interrupted_request(const std::string& folder);

}  // namespace kel
