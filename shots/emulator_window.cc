// Xlib and XTEST calls on the shot's display. A lost server or a window gone meanwhile is an
// answer, never the end of this process (Xlib's own handlers would exit).
#include "shots/emulator_window.h"

// Ours before Xlib's, whose macros (Status, Bool) would otherwise meet our names.
#include "shots/display_cookie.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <mutex>

namespace kel::shots {

namespace {

int pass_over_error(Display*, XErrorEvent*) { return 0; }

void note_lost_server(Display*, void* state) { *static_cast<bool*>(state) = true; }

void set_up_xlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(pass_over_error);
    // Every display of this process is let in by the one cookie.
    const std::string& cookie = display_cookie();
    XSetAuthorization(const_cast<char*>(kCookieProtocol),
                      static_cast<int>(std::strlen(kCookieProtocol)),
                      const_cast<char*>(cookie.data()), static_cast<int>(cookie.size()));
  });
}

Display* display_of(void* display) { return static_cast<Display*>(display); }

}  // namespace

std::optional<DisplayConnection> DisplayConnection::open(const std::string& display_name) {
  set_up_xlib();
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::nullopt;
  auto state = std::make_unique<State>();
  state->display = display;
  XSetIOErrorExitHandler(display, note_lost_server, &state->broken);
  return DisplayConnection(std::move(state));
}

DisplayConnection::~DisplayConnection() {
  if (state_ && state_->display && !state_->broken) XCloseDisplay(display_of(state_->display));
}

std::optional<unsigned long> DisplayConnection::emulator_window() {
  if (!alive()) return std::nullopt;
  Display* display = display_of(state_->display);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<unsigned long> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return std::nullopt;
  }
  for (unsigned int i = 0; i < count && !found && alive(); ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
    if (attributes.map_state == IsViewable && !title(children[i]).empty()) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

std::string DisplayConnection::title(unsigned long window) {
  if (!alive()) return {};
  char* name = nullptr;
  std::string text;
  if (XFetchName(display_of(state_->display), window, &name) != 0 && name) text = name;
  if (name) XFree(name);
  return text;
}

bool DisplayConnection::press_screenshot_keys(unsigned long window) {
  if (!alive()) return false;
  Display* display = display_of(state_->display);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return false;
  KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  KeyCode f5 = XKeysymToKeycode(display, XK_F5);
  if (control == 0 || f5 == 0) return false;
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  XTestFakeKeyEvent(display, control, True, 0);
  XTestFakeKeyEvent(display, f5, True, 0);
  XTestFakeKeyEvent(display, f5, False, 0);
  XTestFakeKeyEvent(display, control, False, 0);
  XSync(display, False);
  return alive();
}

}  // namespace kel::shots
