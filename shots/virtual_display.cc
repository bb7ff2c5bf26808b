// Starting Xvfb on a display number it picks itself, which it tells through a pipe once it takes
// clients.
#include "shots/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

#include "emulator/scratch_files.h"
#include "base/owned_fd.h"

namespace kel::shots {

namespace {

// A loaded machine may take a few seconds to bring a server up.
constexpr int kLongestStartMilliseconds = 20000;

// An authority file of one entry for any display of this host: the cookie.
std::string authority_text(const std::string& cookie) {
  auto field = [](std::string_view bytes) {
    return std::string{static_cast<char>(bytes.size() >> 8),
                       static_cast<char>(bytes.size() & 0xff)} +
           std::string(bytes);
  };
  std::string family = {'\xff', '\xff'};  // any address
  return family + field("") + field("") + field(kCookieProtocol) + field(cookie);
}

}  // namespace

const std::string& display_cookie() {
  static const std::string cookie = [] {
    std::random_device random;
    std::string bytes;
    while (bytes.size() < 16) {
      unsigned int value = random();
      for (int i = 0; i < 4 && bytes.size() < 16; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
      }
    }
    return bytes;
  }();
  return cookie;
}

Result<VirtualDisplay> VirtualDisplay::start(const std::string& server,
                                             const std::vector<std::string>& environment,
                                             const std::string& authority_path) {
  if (!emulator::write_host_file(authority_path, authority_text(display_cookie()))) {
    return Error::in_words("cannot write the virtual display's authority file " + authority_path +
                           ": " + std::strerror(errno));
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return Error::in_words(std::string("cannot start the virtual display: ") +
                           std::strerror(errno));
  }
  OwnedFd reading(ends[0]), writing(ends[1]);
  BackgroundStart start;
  // Gone when its last client leaves (this process holds the first from the start, so a server
  // outlives no shot, even one whose process was killed), no network, and a screen larger than
  // any DOS mode.
  start.argv = {server,  "-displayfd",   "3",       "-terminate", "-nolisten",   "tcp",
                "-auth", authority_path, "-screen", "0",          "1280x1024x24"};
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
