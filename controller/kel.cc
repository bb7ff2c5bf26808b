#include <cstdio>
#include <cstring>
#include <string>

#include "controller/verbs.h"
#include "platform/host_main.h"

namespace {

void print_usage(const std::vector<kel::Verb>& verbs) {
  std::printf(
      "usage: kel VERB [ARGUMENTS...]\n\n"
      "kel sets up DOS machines on this host and drives the kel suite in them.\n\n"
      "The machine is the folder named by KEL_MACHINE (default ~/.kel/machine).\n\n"
      "Verbs:\n");
  for (const kel::Verb& verb : verbs) std::printf("  %s\n", verb.usage);
  std::printf("\n\"kel VERB --help\" tells more of a verb.\n");
}

}  // namespace

int main(int argc, char** argv) {
  kel::ensure_standard_handles();
  std::vector<kel::Verb> verbs = kel::machine_verbs();
  for (const auto* more : {&kel::suite_verbs(), &kel::demo_verbs()}) {
    verbs.insert(verbs.end(), more->begin(), more->end());
  }
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    print_usage(verbs);
    return argc < 2 ? 2 : 0;
  }
  kel::Arguments arguments(argv + 2, argv + argc);
  for (const kel::Verb& verb : verbs) {
    if (std::strcmp(argv[1], verb.name) != 0) continue;
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
      std::printf("usage: %s\n\n%s", verb.usage, verb.help);
      return 0;
    }
    return verb.run(arguments);
  }
  return kel::fail(std::string("unknown verb \"") + argv[1] + "\" (see kel --help)");
}
