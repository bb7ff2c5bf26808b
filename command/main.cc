#include <string>
#include <vector>

#include "command/interpreter.h"
#include "platform/host_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return kel::run_on_host_machine(
      "command", [&](kel::Platform& p) { return kel::run_interpreter(p, arguments); });
}
