// The rules by which the machine decides what a program file is allowed to start as.
#include "platform/program_rules.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include "emulator/dos_program.h"
#include "emulator/emulator_settings.h"
#include "emulator/scratch_files.h"
#include "platform/host_platform.h"

namespace kel {

namespace {

std::string real_path(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view file_name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
}

bool inside(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.empty()) return false;
  if (folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

bool host_programs_allowed(const std::string& machine_folder) {
  std::string path = machine_folder + "/" + std::string(emulator::kMachineSettingsName);
  std::optional<std::string> text = emulator::read_host_file(path, 1 << 20);
  if (!text) return false;
  std::string value = emulator::Settings::parse(*text).get("kel", "host-programs").value_or("no");
  return ::strcasecmp(value.c_str(), "yes") == 0 || value == "1" ||
         ::strcasecmp(value.c_str(), "true") == 0;
}

bool lies_on_drive(const MachineState& state, const std::string& host_path) {
  std::string program = real_path(host_path);
  if (program.empty()) program = host_path;
  for (const auto& [letter, drive] : state.drives) {
    if (inside(program, real_path(drive.host_root))) return true;
  }
  return false;
}

bool is_machine_launcher(const MachineState& state, const std::string& host_path) {
  auto c = state.drives.find('C');
  if (c == state.drives.end()) return false;
  std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos ||
      ::strcasecmp(host_path.c_str() + slash + 1, "COMMAND.COM") != 0) {
    return false;
  }
  std::string folder = real_path(folder_of(host_path));
  return !folder.empty() && folder == real_path(c->second.host_root);
}

bool is_suite_program(const std::string& host_path) {
  static constexpr std::string_view kSuitePrograms[] = {"kelcmd", "kelzip", "kelcom",
                                                        "runkel", "pkzip",  "pkunzip"};
  std::string_view name = file_name_of(host_path);
  bool named = false;
  for (std::string_view each : kSuitePrograms) named = named || name == each;
  if (!named) return false;
  std::string folder = real_path(folder_of(host_path));
  return !folder.empty() && folder == real_path(host_program_directory());
}

std::string host_program_refusal(std::string_view named) {
  return std::string(named) +
         " is a host program; the machine starts only DOS programs and the suite's own";
}

Error host_program_refused(const std::string& host_path) {
  return Error::in_words(host_program_refusal(file_name_of(host_path)), DosError::bad_format, 0,
                         host_path);
}

void tell_about_program(const std::string& host_path, const std::string& message) {
  std::string text = std::string(file_name_of(host_path)) + ": " + message + "\n";
  ssize_t ignored = ::write(kStderr, text.data(), text.size());
  (void)ignored;
}

}  // namespace kel
