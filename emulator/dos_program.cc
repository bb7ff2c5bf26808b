// Where the machine's DOS programs run: the emulator to start, and whether with a window.
#include "emulator/dos_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/environment_value.h"

namespace kel::emulator {

namespace {

constexpr std::string_view kDefaultEmulator = "dosbox";
constexpr std::string_view kEmulatorPackage = "dosbox";

bool is_executable_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> value_of(const std::vector<std::string>& environment,
                                    std::string_view name) {
  return environment_value(environment, name);
}

std::vector<std::string> split_path(std::string_view path, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(separator, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string emulator_package() { return std::string(kEmulatorPackage); }

EmulatorLookup find_emulator(const std::vector<std::string>& environment) {
  EmulatorLookup lookup;
  std::string name =
      value_of(environment, "KEL_DOS_EMULATOR").value_or(std::string(kDefaultEmulator));
  if (name.empty()) name = kDefaultEmulator;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) lookup.path = name;
  } else {
    lookup.path = find_on_search_path(environment, name);
  }
  if (!lookup.path) {
    lookup.message = "the DOS emulator " + name + " is not installed: install the Debian package " +
                     std::string(kEmulatorPackage) + ", or name another in KEL_DOS_EMULATOR";
  }
  return lookup;
}

bool runs_headless(const std::vector<std::string>& environment) {
  std::optional<std::string> asked = value_of(environment, "KEL_HEADLESS");
  if (asked && !asked->empty()) return *asked != "0";
  return value_of(environment, "DISPLAY").value_or("").empty() &&
         value_of(environment, "WAYLAND_DISPLAY").value_or("").empty();
}

}  // namespace kel::emulator
