// kel's front: finds the verb, answers help and version, and runs the verb.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "controller/host_paths.h"
#include "controller/request_guard.h"
#include "controller/verbs.h"
#include "platform/host_main.h"

namespace {

// The switch kel's front reads for every verb, wherever the verb's own switches may stand.
const std::vector<kel::Switch> kFrontSwitches = {
    {"--no-wait", nullptr, "ends at once with 125 when another request holds the machine"}};
const kel::SwitchTable kNoSwitches;

const kel::SwitchTable& switches_of(const kel::Verb& verb) {
  return verb.switches ? *verb.switches : kNoSwitches;
}

void print_usage(std::FILE* to, const std::vector<kel::Verb>& verbs) {
  std::fprintf(to,
               "usage: kel VERB [ARGUMENTS...]\n\n"
               "kel sets up DOS machines on this host and drives the kel suite in them.\n\n"
               "The machine is the folder named by KEL_MACHINE (default ~/.kel/machine).\n\n"
               "Verbs:\n");
  for (const kel::Verb& verb : verbs) std::fprintf(to, "  %s\n", verb.usage);
  std::fprintf(
      to,
      "\n\"kel help VERB\" tells more of a verb, its switches first. Switches stand before "
      "or\nafter the operands; \"--\" ends them.\n\n"
      "Exit status, as command wrappers give it:\n"
      "  0    the request was carried out\n"
      "  125  kel refused the request or failed itself (nothing was written), also\n"
      "       without a machine and when another request holds it under --no-wait\n"
      "  126  the program to run is there but is not a program that can be run\n"
      "  127  the program to run or the archive named is not there\n"
      "  else the status of what ran: for run, that of the program out of the archive;\n"
      "       a suite program's failure number (such as 76, Path not found); 2 when a\n"
      "       command that unpack, copy, zip or add ran failed; check's and doctor's\n"
      "       verdict 1\n\n"
      "One request runs at a time on a machine: another waits for it, or with --no-wait\n"
      "(anywhere a switch may stand) ends at once.\n");
}

std::vector<std::string> verb_names(const std::vector<kel::Verb>& verbs) {
  std::vector<std::string> names = {"help"};
  for (const kel::Verb& verb : verbs) names.emplace_back(verb.name);
  return names;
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
  if (!verb) {
    return kel::fail("no verb \"" + arguments[0] + "\" to tell of" +
                     kel::did_you_mean(arguments[0], verb_names(verbs)) + " (see kel help)");
  }
  std::printf("usage: %s\n\n", verb->usage);
  bool request = kel::is_suite_request(verb->name);
  std::string switches = kel::describe_switches(
      switches_of(*verb), request ? kFrontSwitches : std::vector<kel::Switch>{});
  if (!switches.empty()) {
    std::printf("switches (before or after the operands; -- ends them):\n%s\n", switches.c_str());
  }
  std::printf("%s", verb->help);
  return 0;
}

int unknown_verb(const std::vector<kel::Verb>& verbs, const std::string& word) {
  std::vector<std::string> known = verb_names(verbs);
  if (word.starts_with("-")) known = {"--help", "--version", "--no-wait"};
  return kel::fail("unknown verb \"" + word + "\"" + kel::did_you_mean(word, known) +
                   " (see kel help)");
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
  // --no-wait may stand before the verb, or wherever the verb's switches may.
  bool wait = true;
  while (!arguments.empty() && arguments[0] == "--no-wait") {
    wait = false;
    arguments.erase(arguments.begin());
  }
  if (arguments.empty()) return kel::fail("--no-wait needs a verb (see kel help)");
  std::string first = arguments[0];
  arguments.erase(arguments.begin());
  if (first == "--help" || first == "-h" || first == "help") return help(verbs, arguments);
  if (first == "--version") {
    std::printf("kel %s\n", kel::kVersion);
    return 0;
  }
  const kel::Verb* verb = find_verb(verbs, first);
  if (!verb) return unknown_verb(verbs, first);
  if (kel::take_front_switch(arguments, "--no-wait", switches_of(*verb))) wait = false;
  if (kel::take_front_switch(arguments, "--help", switches_of(*verb)) ||
      (!arguments.empty() && arguments[0] == "-h")) {
    return help(verbs, {first});
  }
  kel::note_request(first, arguments);
  make_machine_folder_absolute();
  kel::settle_time_zone();
  return kel::run_verb(*verb, arguments, wait);
}
