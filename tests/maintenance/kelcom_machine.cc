// KELCOM's test machine: DOS paths onto drive C:'s folder, the recording interpreter put in place
// and its log read back, and kelcom started.
#include "tests/maintenance/kelcom_machine.h"

#include <sys/stat.h>

#include <sstream>
#include <stdexcept>

namespace kel::testing {

namespace {

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

bool have_program(const std::string& name) { return file_exists(program(name)); }

KelcomMachine::KelcomMachine() {
  std::unique_ptr<HostPlatform> platform = machine_.open();
  if (platform->change_directory("\\KEL") != DosError::none) {
    throw std::runtime_error("cannot make \\KEL current");
  }
}

std::string KelcomMachine::host(const std::string& dos_path) const {
  std::string path = machine_.drive_c();
  for (char c : dos_path) path += c == '\\' ? '/' : c;
  return path;
}

void KelcomMachine::write(const std::string& dos_path, const std::string& bytes) const {
  write_file(host(dos_path), bytes);
}

std::string KelcomMachine::read(const std::string& dos_path) const {
  return read_file(host(dos_path));
}

bool KelcomMachine::exists(const std::string& dos_path) const {
  return file_exists(host(dos_path));
}

void KelcomMachine::make_directory(const std::string& dos_path) const {
  make_folder(host(dos_path));
}

std::string KelcomMachine::log_path() const { return machine_.folder() + "/recorded.log"; }

void KelcomMachine::install_recording_interpreter() const {
  const std::string kel = shell_quoted(program("kel"));
  std::string script = "#!/bin/sh\n";
  script += "printf '%s\\n' \"$1\" >> " + shell_quoted(log_path()) + "\n";
  if (have_program("kelcmd")) {
    script += "exec " + shell_quoted(program("kelcmd")) + " \"$1\"\n";
  } else {
    script +=
        "case \"$1\" in\n"
        "  '/C cd'?*) " +
        kel +
        " cd \"${1#/C cd}\" ;;\n"
        "  '/C chdir '?*) " +
        kel +
        " cd \"${1#/C chdir }\" ;;\n"
        "  '/C md'?*) mkdir \"$(" +
        kel +
        " where \"${1#/C md}\")\" ;;\n"
        "  '/C erase '?*) rm -f \"$(" +
        kel +
        " where \"${1#/C erase }\")\" ;;\n"
        "  '/C rd'?*) rmdir \"$(" +
        kel +
        " where \"${1#/C rd}\")\" ;;\n"
        "esac\n"
        "exit 0\n";
  }
  write("\\REC.SH", script);
  ::chmod(host("\\REC.SH").c_str(), 0755);
}

std::vector<std::string> KelcomMachine::recorded_lines() const {
  std::vector<std::string> lines;
  if (!file_exists(log_path())) return lines;
  std::istringstream log(read_file(log_path()));
  for (std::string line; std::getline(log, line);) {
    lines.push_back(line.rfind("/C ", 0) == 0 ? line.substr(3) : line);
  }
  return lines;
}

std::map<std::string, std::string> KelcomMachine::recording_environment() const {
  return {{"COMSPEC", "C:\\REC.SH"}};
}

ProcessOutput KelcomMachine::run_kelcom(const std::map<std::string, std::string>& environment,
                                        const std::string& input) const {
  return run({program("kelcom")}, input, environment);
}

std::string KelcomMachine::current_directory() const {
  std::unique_ptr<HostPlatform> platform = machine_.open();
  char drive = platform->current_drive();
  return std::string(1, drive) + ":" + platform->current_directory(drive).value();
}

}  // namespace kel::testing
