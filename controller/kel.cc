// kel's front: finds the verb, answers help and version, and runs the verb.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "controller/request_guard.h"
#include "controller/verbs.h"
#include "platform/host_main.h"

namespace {

void print_usage(std::FILE* to, const std::vector<kel::Verb>& verbs) {
  std::fprintf(to,
               "usage: kel VERB [ARGUMENTS...]\n\n"
               "kel sets up DOS machines on this host and drives the kel suite in them.\n\n"
               "The machine is the folder named by KEL_MACHINE (default ~/.kel/machine).\n\n"
               "Verbs:\n");
  for (const kel::Verb& verb : verbs) std::fprintf(to, "  %s\n", verb.usage);
  std::fprintf(to,
               "\n\"kel help VERB\" tells more of a verb. Exit status: 0 when the request was "
               "carried out;\n1 when kel refused it; 2 when a command that the program ran "
               "failed; else the\nprogram's own status (for run, that of the program out of the "
               "archive); 125 without\na machine. One request runs at a time on a machine: "
               "another waits for it, or with\n--no-wait (before the verb or first after it) "
               "ends at once with 3.\n");
}

const kel::Verb* find_verb(const std::vector<kel::Verb>& verbs, const std::string& name) {
  for (const kel::Verb& verb : verbs) {
    if (name == verb.name) return &verb;
  }
  return nullptr;
}

int help(const std::vector<kel::Verb>& verbs, const kel::Arguments& arguments) {
  if (arguments.empty()) {
    print_usage(stdout, verbs);
    return 0;
  }
  const kel::Verb* verb = arguments.size() == 1 ? find_verb(verbs, arguments[0]) : nullptr;
  if (!verb) return kel::fail("no verb \"" + arguments[0] + "\" to tell of (see kel help)");
  std::printf("usage: %s\n\n%s", verb->usage, verb->help);
  return 0;
}

// A relative machine folder is made absolute once, here, so that the programs kel starts find
// the same machine whatever their working directory is.
void make_machine_folder_absolute() {
  const char* named = std::getenv("KEL_MACHINE");
  if (!named || !*named || named[0] == '/') return;
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(named, ignored);
  if (!ignored) ::setenv("KEL_MACHINE", absolute.lexically_normal().c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  kel::ensure_standard_handles();
  // A kel that a program of the suite started (a shot's run) ends with it.
  if (!kel::die_with_starter()) return kel::kStarterGoneExit;
  std::vector<kel::Verb> verbs = kel::machine_verbs();
  for (const auto* more : {&kel::suite_verbs(), &kel::save_verbs(), &kel::demo_verbs(),
                           &kel::doctor_verbs(), &kel::check_verbs(), &kel::shot_verbs()}) {
    verbs.insert(verbs.end(), more->begin(), more->end());
  }
  if (argc < 2) {
    print_usage(stderr, verbs);
    return kel::kRefused;
  }
  kel::Arguments arguments(argv + 1, argv + argc);
  // --no-wait may stand before the verb or first after it.
  bool wait = true;
  if (arguments[0] == "--no-wait") {
    wait = false;
    arguments.erase(arguments.begin());
    if (arguments.empty()) return kel::fail("--no-wait needs a verb (see kel help)");
  }
  std::string first = arguments[0];
  arguments.erase(arguments.begin());
  if (!arguments.empty() && arguments[0] == "--no-wait") {
    wait = false;
    arguments.erase(arguments.begin());
  }
  if (first == "--help" || first == "-h" || first == "help") return help(verbs, arguments);
  if (first == "--version") {
    std::printf("kel %s\n", kel::kVersion);
    return 0;
  }
  const kel::Verb* verb = find_verb(verbs, first);
  if (!verb) return kel::fail("unknown verb \"" + first + "\" (see kel help)");
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    return help(verbs, {first});
  }
  make_machine_folder_absolute();
  kel::settle_time_zone();
  return kel::run_verb(*verb, arguments, wait);
}
