// A virtual X display of the shot's own (Xvfb): the emulator opens its window there, seen by no
// one, whether or not the user has a display. Only clients that hold this process's secret
// cookie are let in (no other user of the host watches or types into it). Ending the server ends
// every window on it, and so the emulator.
#pragma once

#include <string>

#include "platform/background_process.h"
#include "shots/display_cookie.h"

namespace kel::shots {

// The Debian package that brings the server.
inline constexpr const char* kDisplayServerPackage = "xvfb";

class VirtualDisplay {
 public:
  // Starts the server at the host path and waits until it takes clients, the cookie written
  // into the authority file at that path for the server and its clients (XAUTHORITY); refused
  // in words when it cannot be started or does not come up.
  static Result<VirtualDisplay> start(const std::string& server,
                                      const std::vector<std::string>& environment,
                                      const std::string& authority_path);

  // The display's name, as DISPLAY takes it (":5").
  const std::string& name() const { return name_; }
  // Ends the server now.
  void end() { server_.end(); }

 private:
  VirtualDisplay(BackgroundProcess server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {}
  BackgroundProcess server_;
  std::string name_;
};

}  // namespace kel::shots
