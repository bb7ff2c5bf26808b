// A small program of console steps, for checking the screen and the key waits on a real
// terminal: a row at the bottom, a row in the text area, a key wait, and a failure at the end.
#include "platform/host_main.h"
#include "shared/program.h"

int main() {
  return kel::run_on_host_machine("console_demo", [](kel::Platform& platform) {
    return kel::run_program(platform, "KELZIP", [](kel::Program& program) {
      kel::Console& console = program.console();
      program.step("1", [&] { console.clear_screen(); });
      program.step("2", [&] {
        console.write_text_at("Bottom", 25, 71);
        console.write_text_at("Row ten", 10, 5);
      });
      program.step("3", [&] { console.wait_for_any_key(); });
      program.step("4", [&] { console.write_text_at("Got a key", 12, 1); });
      program.step("5", [&] { program.runner().change_directory("\\NOWHERE"); });
    });
  });
}
