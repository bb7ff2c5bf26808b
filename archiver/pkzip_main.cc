#include <string>
#include <vector>

#include "archiver/pkzip.h"
#include "platform/host_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return kel::run_on_host_machine("pkzip",
                                  [&](kel::Platform& p) { return kel::run_pkzip(p, args); });
}
