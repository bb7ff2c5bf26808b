// What passes between a DOS line's program and our terminal while it runs: its output, copied on
// as the emulator writes it, and without a window the keys typed, handed in as the keyboard's.
#pragma once

#include <termios.h>

#include <string>

namespace kel::emulator {

// Copies what the program has written so far, from where the last copy ended.
void pass_on_output(int from, int to);

// The terminal, while a program without a window takes its keys: each key as it is typed, not
// shown by the terminal (the program shows what it likes), the break key still the break key.
class KeysFromTerminal {
 public:
  KeysFromTerminal() = default;
  ~KeysFromTerminal() { stop(); }
  KeysFromTerminal(const KeysFromTerminal&) = delete;
  KeysFromTerminal& operator=(const KeysFromTerminal&) = delete;

  bool active() const { return active_; }
  void start();
  void stop();
  // Hands what has been typed on to the program, as the keyboard's pairs; a terminal that has
  // gone is given up.
  void pass_on(const std::string& keys_file);

 private:
  struct termios saved_ {};
  bool active_ = false;
};

}  // namespace kel::emulator
