// The emulator's start handed to the sandbox, and what the owner's settings add to it.
#include "emulator/confined_start.h"

#include <strings.h>

#include "emulator/scratch_files.h"
#include "sandbox/sandbox.h"

namespace kel::emulator {

namespace {

constexpr const char* kRunWithout =
    "sandbox=no under [kel] in the machine's emulator.conf lets DOS programs run without one";

// The words of a start-up line, a quoted one ("a b") taken whole.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    std::string word;
    if (line[at] == '"') {
      std::size_t end = line.find('"', at + 1);
      if (end == std::string::npos) end = line.size();
      word = line.substr(at + 1, end - at - 1);
      at = end + 1;
    } else {
      std::size_t end = line.find_first_of(" \t", at);
      if (end == std::string::npos) end = line.size();
      word = line.substr(at, end - at);
      at = end;
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace

bool sandbox_wanted(const Settings& machine_settings) {
  std::string value = machine_settings.get("kel", "sandbox").value_or("yes");
  return !(::strcasecmp(value.c_str(), "no") == 0 || value == "0" ||
           ::strcasecmp(value.c_str(), "false") == 0);
}

std::vector<std::string> owner_mount_paths(const std::vector<std::string>& autoexec) {
  std::vector<std::string> paths;
  for (const std::string& line : autoexec) {
    std::vector<std::string> words = words_of(line);
    if (words.empty()) continue;
    std::string command = words[0];
    if (!command.empty() && command[0] == '@') command.erase(0, 1);
    if (::strcasecmp(command.c_str(), "mount") != 0 &&
        ::strcasecmp(command.c_str(), "imgmount") != 0) {
      continue;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (words[i].starts_with("/")) paths.push_back(words[i]);
    }
  }
  return paths;
}

SandboxStatus sandbox_status(const std::vector<std::string>& environment,
                             const std::string& machine_folder) {
  SandboxStatus status;
  std::string path = machine_folder + "/" + std::string(kMachineSettingsName);
  if (std::optional<std::string> text = read_host_file(path, 1 << 20)) {
    status.wanted = sandbox_wanted(Settings::parse(*text));
  }
  status.program = sandbox::find_sandbox_program(environment);
  if (!status.program) {
    status.message = std::string("none on this host: install the Debian package ") +
                     sandbox::kSandboxPackage + ", or " + kRunWithout;
  }
  return status;
}

std::optional<std::string> confine_start(EmulatorStart& start,
                                         const std::vector<std::string>& folders, bool window,
                                         bool sound) {
  std::optional<std::string> program = sandbox::find_sandbox_program(start.environment);
  if (!program) {
    return std::string(
               "DOS programs run only in a sandbox, and this host has none: install the "
               "Debian package ") +
           sandbox::kSandboxPackage + ", or " + kRunWithout;
  }
  sandbox::Confinement confinement;
  confinement.writable = folders;
  confinement.working_folder = start.working_folder;
  confinement.window = window;
  confinement.sound = sound;
  confinement.environment = start.environment;
  start.argv = sandbox::confined_argv(*program, confinement, start.argv);
  start.program = *program;
  // The sandbox's network is its own already.
  start.own_network = false;
  start.ends_as_exit_code = true;
  return std::nullopt;
}

std::optional<std::string> sandbox_failure(const std::string& log_path) {
  std::optional<std::string> log = read_host_file(log_path, 1 << 16);
  if (!log || !sandbox::is_sandbox_complaint(*log)) return std::nullopt;
  std::string line = log->substr(0, log->find('\n'));
  return "the DOS emulator's sandbox cannot be built on this host (" + line + "); " + kRunWithout;
}

}  // namespace kel::emulator
