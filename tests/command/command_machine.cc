// The interpreter's test machine: DOS paths onto drive C:'s folder, and the built interpreter run.
#include "tests/command/command_machine.h"

#include <sys/stat.h>

#include <stdexcept>

namespace kel::testing {

CommandMachine::CommandMachine(bool host_programs) : machine_(host_programs) {
  change_directory("\\KEL");
}

std::string CommandMachine::host(const std::string& dos_path) const {
  std::string path = machine_.drive_c();
  for (char c : dos_path) path += c == '\\' ? '/' : c;
  return path;
}

void CommandMachine::write(const std::string& dos_path, const std::string& bytes) const {
  write_file(host(dos_path), bytes);
}

void CommandMachine::write_program(const std::string& dos_path, const std::string& script) const {
  write(dos_path, "#!/bin/sh\n" + script);
  ::chmod(host(dos_path).c_str(), 0755);
}

std::string CommandMachine::read(const std::string& dos_path) const {
  return read_file(host(dos_path));
}

bool CommandMachine::exists(const std::string& dos_path) const {
  return file_exists(host(dos_path));
}

bool CommandMachine::is_directory(const std::string& dos_path) const {
  struct stat info;
  return ::stat(host(dos_path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CommandMachine::make_directory(const std::string& dos_path) const {
  make_folder(host(dos_path));
}

void CommandMachine::change_directory(const std::string& dos_path) const {
  if (machine_.open()->change_directory(dos_path) != DosError::none) {
    throw std::runtime_error("cannot change to " + dos_path);
  }
}

ProcessOutput CommandMachine::command(const std::string& line, const std::string& input) const {
  return run({program("kelcmd"), "/C " + line}, input);
}

std::string CommandMachine::current_directory() const {
  std::unique_ptr<HostPlatform> platform = machine_.open();
  char drive = platform->current_drive();
  return std::string(1, drive) + ":" + *platform->current_directory(drive);
}

std::string CommandMachine::current_directory(char drive) const {
  return std::string(1, drive) + ":" + *machine_.open()->current_directory(drive);
}

}  // namespace kel::testing
