#include <string>
#include <vector>

#include "archiver/pkunzip.h"
#include "platform/host_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return kel::run_on_host_machine("pkunzip",
                                  [&](kel::Platform& p) { return kel::run_pkunzip(p, args); });
}
