// The emulator's window on the shot's own display, seen through Xlib: found once it is up, its
// title read (the emulator names there the program DOS runs), and the emulator's screenshot keys
// pressed into it through the XTEST extension, as a user's keyboard would press them.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kel::shots {

class DisplayConnection {
 public:
  // Nothing when the display cannot be reached.
  static std::optional<DisplayConnection> open(const std::string& display_name);
  DisplayConnection(DisplayConnection&&) noexcept = default;
  DisplayConnection& operator=(DisplayConnection&&) noexcept = default;
  ~DisplayConnection();

  // Whether the server is still there; once it went away, nothing more is asked of it.
  bool alive() const { return !state_->broken; }
  // The first top-level window that shows and has a title: the emulator's, on a display of its
  // own. Nothing while there is none.
  std::optional<unsigned long> emulator_window();
  std::string title(unsigned long window);
  // Gives the window the keyboard and presses the emulator's screenshot keys (Ctrl and F5).
  bool press_screenshot_keys(unsigned long window);

 private:
  struct State {
    void* display = nullptr;  // Xlib's Display, kept out of this header
    bool broken = false;
  };
  explicit DisplayConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
  std::unique_ptr<State> state_;
};

}  // namespace kel::shots
