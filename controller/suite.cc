// Opening the machine with its \KEL, the home files, and starting a suite program with the
// interpreter told where to record its command lines.
#include "controller/suite.h"

#include <cstdio>

#include "platform/machine_setup.h"

namespace kel {

namespace {

std::string home_path(const std::string& name) { return "\\KEL\\" + name; }

// Where the interpreter records the command lines of a program that kel runs.
constexpr const char* kStatusFile = "KELEXIT.DAT";
// The interpreter, beside the suite's programs.
constexpr const char* kInterpreterName = "kelcmd";

// The environment with the given NAME=value entries in place of any of the same names.
std::vector<std::string> with_entries(std::vector<std::string> environment,
                                      const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
    environment.push_back(entry);
  }
  return environment;
}

}  // namespace

Suite::Suite(std::unique_ptr<HostPlatform> platform) : platform_(std::move(platform)) {}

Result<std::unique_ptr<Suite>> Suite::open() {
  Result<std::unique_ptr<HostPlatform>> platform =
      HostPlatform::open(machine_folder_from_environment());
  if (!platform) return platform.error();
  return open(std::move(*platform));
}

Result<std::unique_ptr<Suite>> Suite::open(std::unique_ptr<HostPlatform> platform) {
  Result<ResolvedPath> home = platform->resolve("\\KEL");
  if (!home || !home->is_directory) {
    return Error::in_words(std::string("drive ") + platform->current_drive() +
                               ": has no home directory \\KEL (the suite needs it)",
                           DosError::path_not_found, 0, "\\KEL");
  }
  return std::unique_ptr<Suite>(new Suite(std::move(platform)));
}

Status Suite::write_home_file(const std::string& name, const std::string& text) {
  auto refused = [&](const Error& error) {
    return Error::in_words("cannot write \\KEL\\" + name + ": " + std::string(describe(error)),
                           error.code(), error.host_errno(), home_path(name));
  };
  Result<OwnedHandle> handle = owned(*platform_, platform_->create_file(home_path(name)));
  if (!handle) return refused(handle.error());
  Result<std::size_t> written = platform_->write(handle->get(), text.data(), text.size());
  Status closed = handle->close();
  if (!written) return refused(written.error());
  if (closed.failed()) return refused(closed);
  if (*written != text.size()) return refused(DosError::disk_full);
  return Error::none();
}

std::optional<std::string> Suite::read_home_file(const std::string& name) {
  return read_file(home_path(name));
}

std::optional<std::string> Suite::read_file(const std::string& dos_path, std::size_t limit) {
  Result<OwnedHandle> handle = owned(*platform_, platform_->open_file(dos_path, Access::read));
  if (!handle) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    Result<std::size_t> got = platform_->read(handle->get(), buffer, sizeof buffer);
    if (!got || *got == 0) break;
    text.append(buffer, *got);
  }
  return text;
}

Result<int> Suite::run(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory,
                       const std::vector<std::string>& extra_environment) {
  Status changed = platform_->change_directory(directory);
  if (changed == DosError::device_error) return changed;  // the state file, said in words
  if (changed.failed()) {
    return Error::in_words(
        "cannot make " + directory + " current: " + std::string(describe(changed)), changed.code(),
        changed.host_errno(), directory);
  }
  ProcessSpec spec;
  spec.program = platform_->program_directory() + "/" + program;
  spec.argv = {spec.program};
  spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
  spec.environment = with_entries(platform_->environment(), extra_environment);
  // The interrupt key belongs to the program while it runs; the controller waits it out.
  platform_->set_break_ignored(true);
  const std::string& machine = platform_->store().folder();
  bool launcher_was_intact = launcher_is_intact(machine);
  Result<int> status = platform_->run_process(spec);
  platform_->set_break_ignored(false);
  // Whatever the request ran (a batch file's copy, a host program) may not keep the launcher.
  if (launcher_was_intact && !launcher_is_intact(machine)) {
    bool put_back = !repair_launcher(machine).failed();
    std::fprintf(stderr,
                 "kel: C:\\COMMAND.COM, the machine's launcher, was written over during "
                 "the request (it is never run): %s\n",
                 put_back ? "put back as it was" : "kel doctor --repair writes it back");
  }
  if (!status) {
    return Error::in_words(
        "cannot start " + spec.program + ": " + std::string(describe(status.error())),
        status.error().code(), status.error().host_errno(), spec.program);
  }
  return *status;
}

Result<int> Suite::run_recorded(const std::string& program, std::vector<LineStatus>& lines,
                                const std::vector<std::string>& extra_environment) {
  return recorded(program, {}, "\\KEL", lines, extra_environment);
}

Result<int> Suite::run_line_recorded(const std::string& line, const std::string& directory,
                                     std::vector<LineStatus>& lines,
                                     const std::vector<std::string>& extra_environment) {
  return recorded(kInterpreterName, {"/C", line}, directory, lines, extra_environment);
}

Result<int> Suite::recorded(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory, std::vector<LineStatus>& lines,
                            const std::vector<std::string>& extra_environment) {
  erase_home_file(kStatusFile);
  std::string record = std::string(1, platform_->current_drive()) + ":" + home_path(kStatusFile);
  std::vector<std::string> environment = extra_environment;
  environment.push_back(std::string(kLineStatusVariable) + "=" + record);
  Result<int> status = run(program, arguments, directory, environment);
  // A state that cannot be read again leaves the last one; the record is read all the same.
  (void)platform_->reload_state();
  std::optional<std::string> text =
      platform_->file_info(record) ? read_home_file(kStatusFile) : std::nullopt;
  lines = parse_line_statuses(text.value_or(""));
  erase_home_file(kStatusFile);
  return status;
}

void Suite::erase_home_file(const std::string& name) {
  if (platform_->file_info(home_path(name))) (void)platform_->delete_file(home_path(name));
}

std::optional<std::uint64_t> Suite::home_file_size(const std::string& name) {
  Result<FileInfo> info = platform_->file_info(home_path(name));
  if (!info) return std::nullopt;
  return info->size;
}

Status Suite::restore_home_file_size(const std::string& name, std::optional<std::uint64_t> size) {
  if (!size) {
    erase_home_file(name);
    if (platform_->file_info(home_path(name))) return Error(DosError::access_denied).about(name);
    return Error::none();
  }
  if (home_file_size(name) == size) return Error::none();
  // Cut in place: it needs no free space, so it works on the full disk that may have failed the
  // request.
  Result<OwnedHandle> handle =
      owned(*platform_, platform_->open_file(home_path(name), Access::write));
  if (!handle) return handle.error();
  Result<std::uint64_t> at =
      platform_->seek(handle->get(), static_cast<std::int64_t>(*size), Whence::begin);
  Status cut = at ? platform_->truncate(handle->get()) : at.error();
  Status closed = handle->close();
  return cut.failed() ? cut : closed;
}

std::string Suite::current_directory() {
  char drive = platform_->current_drive();
  Result<std::string> directory = platform_->current_directory(drive);
  return std::string(1, drive) + ":" + (directory ? *directory : "\\");
}

}  // namespace kel
