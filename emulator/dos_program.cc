// One DOS program's run in the emulator: the scratch folder with the launcher, its request and
// the settings; the emulator's start; the report read back onto the machine.
#include "emulator/dos_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "emulator/emulator_names.h"
#include "emulator/emulator_process.h"
#include "emulator/emulator_settings.h"
#include "emulator/host_files.h"
#include "emulator/launcher_files.h"
#include "emulator/program_settings.h"
#include "kel_hold_image.h"
#include "kel_launcher_image.h"

namespace kel::emulator {

namespace {

constexpr std::string_view kDefaultEmulator = "dosbox";
constexpr std::string_view kEmulatorPackage = "dosbox";
constexpr std::size_t kMostReport = 4096;
// After the bridge's own mounts, the emulator's commands that map host folders, mount images,
// boot or write its settings out are shut for everything that follows.
constexpr std::string_view kShutMounts = "config -securemode > NUL";

std::optional<std::string> value_of(const std::vector<std::string>& environment,
                                    std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool is_executable_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

DosProgramOutcome refused(int dos_error, std::string message) {
  DosProgramOutcome outcome;
  outcome.end = DosRunEnd::refused;
  outcome.dos_error = dos_error;
  outcome.message = std::move(message);
  return outcome;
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

// A path from a drive's root spelt in the names the emulator knows.
std::string emulator_path(char drive, const std::vector<std::string>& parts) {
  std::string path = std::string(1, drive) + ":";
  for (const std::string& part : parts) path += "\\" + emulator_name(part);
  return parts.empty() ? path + "\\" : path;
}

const MachineDrive* drive_holding(const std::vector<MachineDrive>& drives,
                                  const std::string& host_path, std::string& relative) {
  const MachineDrive* best = nullptr;
  for (const MachineDrive& drive : drives) {
    std::string root = drive.host_root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    bool inside = root == "/" ? host_path.starts_with("/")
                              : host_path.size() > root.size() &&
                                    host_path.compare(0, root.size(), root) == 0 &&
                                    host_path[root.size()] == '/';
    if (inside && (!best || root.size() > best->host_root.size())) {
      best = &drive;
      relative = host_path.substr(root == "/" ? 1 : root.size() + 1);
    }
  }
  return best;
}

// A text for a line of the emulator's start-up batch: "%" doubled, as a batch line expands it.
std::string batch_text(std::string_view text) {
  std::string result;
  for (char c : text) {
    result += c;
    if (c == '%') result += '%';
  }
  return result;
}

// Variables of the host that mean nothing to a DOS program, or belong to the bridge.
bool host_only_variable(std::string_view name) {
  static const std::string_view kNames[] = {
      "HOME",    "PWD",       "OLDPWD",  "SHELL",           "SHLVL",  "TERM",
      "TERMCAP", "COLORTERM", "USER",    "LOGNAME",         "LANG",   "LANGUAGE",
      "MAIL",    "HOSTNAME",  "DISPLAY", "WAYLAND_DISPLAY", "TMPDIR", "PATH",
      "COMSPEC", "MAKEFLAGS", "EDITOR",
  };
  static const std::string_view kPrefixes[] = {"KEL_", "SDL_", "XDG_", "LC_", "DBUS_", "SSH_",
                                               "GTK_", "QT_",  "LS_",  "_",   "XAUTH", "CTEST"};
  for (std::string_view each : kNames) {
    if (name == each) return true;
  }
  for (std::string_view prefix : kPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// The environment the program sees, as batch lines: the machine's own variables that DOS can
// hold, and a PATH of the DOS directories in the machine's PATH, with the emulator's own tools.
std::vector<std::string> environment_lines(const std::vector<std::string>& environment) {
  std::vector<std::string> lines;
  std::size_t room = 600;  // the emulator's shell keeps a small environment
  // The machine's interpreter names DOS's own variables; only they reach a DOS program then.
  std::optional<std::string> dos_names = value_of(environment, "KEL_DOS_VARIABLES");
  std::vector<std::string> dos_only = split_path(dos_names.value_or(""), ';');
  for (const std::string& entry : environment) {
    std::size_t equals = entry.find('=');
    if (equals == 0 || equals == std::string::npos) continue;
    std::string name = entry.substr(0, equals), value = entry.substr(equals + 1);
    if (host_only_variable(name)) continue;
    if (dos_names &&
        std::find(dos_only.begin(), dos_only.end(), upper_letters(name)) == dos_only.end()) {
      continue;
    }
    bool plain_name =
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
    // A value that starts with "/" or ":" names a host file (TZ=:/etc/localtime).
    bool plain_value =
        !value.empty() && !value.starts_with("/") && !value.starts_with(":") &&
        value.size() <= 127 && value.find_first_of("<>|\"") == std::string::npos &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c <= '~'; });
    if (!plain_name || !plain_value || entry.size() + 1 > room) continue;
    room -= entry.size() + 1;
    lines.push_back("set " + name + "=" + batch_text(value));
  }
  std::string dos_path;
  // The machine's interpreter carries DOS's PATH in KEL_DOS_PATH beside the host's PATH.
  std::string machine_path =
      value_of(environment, "KEL_DOS_PATH").value_or(value_of(environment, "PATH").value_or(""));
  for (const std::string& part : split_path(machine_path, ';')) {
    bool dos_form = part.size() >= 2 && part[1] == ':' && part.find('/') == std::string::npos;
    if (dos_form) dos_path += part + ";";
  }
  lines.push_back("set PATH=" + batch_text(dos_path) + "Z:\\");
  return lines;
}

std::optional<std::string> host_file_case_blind(const std::string& folder,
                                                const std::string& name) {
  std::string wanted = upper_letters(name);
  for (const std::string& candidate : {name, wanted}) {
    if (::access((folder + "/" + candidate).c_str(), R_OK) == 0) return folder + "/" + candidate;
  }
  return std::nullopt;
}

// The settings of this run: the emulator's defaults for a run without a window, with the
// machine's file over them (the user's own, trusted), and the program's file beside it, which
// may have come out of an archive and is confined.
struct RunSettings {
  Settings settings;
  std::vector<std::string> machine_autoexec;
  ConfinedSettings program;
  std::optional<std::string> program_timeout;
};

RunSettings settings_for(const DosProgramRun& run, bool headless, const std::string& taken) {
  RunSettings result;
  if (headless) {
    result.settings.set("mixer", "nosound", "true");
    result.settings.set("midi", "mpu401", "none");
  }
  std::string machine_file = run.machine_folder + "/" + std::string(kMachineSettingsName);
  if (std::optional<std::string> text = read_host_file(machine_file, 1 << 20)) {
    Settings machine = Settings::parse(*text);
    result.machine_autoexec = machine.autoexec();
    machine.set_autoexec({});
    result.settings.overlay(machine);
  }
  std::size_t slash = run.program_host_path.rfind('/');
  std::string folder = run.program_host_path.substr(0, slash);
  std::string name = run.program_host_path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  std::string own = (dot == std::string::npos ? name : name.substr(0, dot)) +
                    std::string(kProgramSettingsExtension);
  if (std::optional<std::string> path = host_file_case_blind(folder, own)) {
    if (std::optional<std::string> text = read_host_file(*path, 1 << 20)) {
      result.program = confine_program_settings(Settings::parse(*text), run.drives, taken);
      result.program_timeout = result.program.settings.get("kel", "timeout");
      result.program.settings.remove("kel", "timeout");
      result.settings.overlay(result.program.settings);
    }
  }
  return result;
}

std::optional<int> seconds_in(const std::string& text) {
  char* end = nullptr;
  long seconds = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str() || seconds < 0) return std::nullopt;
  return seconds > 1000000 ? 1000000 : static_cast<int>(seconds);
}

// The time limit: KEL_DOS_TIMEOUT, else the machine's setting, else the default (none with a
// window, whose closing ends the program). A program's own file may only shorten it.
int timeout_of(const RunSettings& run, const std::vector<std::string>& environment, bool headless) {
  std::optional<int> limit = seconds_in(value_of(environment, "KEL_DOS_TIMEOUT").value_or(""));
  if (!limit) limit = seconds_in(run.settings.get("kel", "timeout").value_or(""));
  int seconds = limit.value_or(headless ? kDefaultHeadlessTimeout : 0);
  std::optional<int> own = seconds_in(run.program_timeout.value_or(""));
  if (own && *own > 0 && (seconds == 0 || *own < seconds)) seconds = *own;
  return seconds;
}

// The environment of the emulator's own process. Without a window it draws nowhere, plays
// nothing and keeps its files in the scratch folder.
std::vector<std::string> emulator_environment(const std::vector<std::string>& environment,
                                              bool headless, const std::string& scratch) {
  std::vector<std::string> result;
  for (const std::string& entry : environment) {
    bool replaced = entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("SDL_AUDIODRIVER=");
    if (headless && entry.starts_with("HOME=")) replaced = true;
    if (!replaced) result.push_back(entry);
  }
  if (headless) {
    result.push_back("SDL_VIDEODRIVER=dummy");
    result.push_back("SDL_AUDIODRIVER=dummy");
    result.push_back("HOME=" + scratch + "/home");
  }
  return result;
}

// The last line in which the emulator said why it gave up, for the message.
std::string emulator_complaint(const std::string& log_path) {
  std::optional<std::string> log = read_host_file(log_path, 1 << 16);
  if (!log) return {};
  std::size_t at = log->rfind("Exit to error:");
  if (at == std::string::npos) return {};
  std::size_t end = log->find('\n', at);
  std::string line = log->substr(at, end == std::string::npos ? std::string::npos : end - at);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Reads a directory the program left, in the emulator's names, back onto the host folders.
std::optional<std::string> host_directory(const MachineDrive& drive, std::string_view path) {
  std::string folder = drive.host_root, result;
  for (const std::string& part : split_path(path, '\\')) {
    std::optional<std::string> entry = host_entry_for(folder, part);
    if (!entry) return std::nullopt;
    folder += "/" + *entry;
    result += "\\" + *entry;
  }
  return result.empty() ? "\\" : result;
}

std::string describe_refusal(int error) {
  switch (error) {
    case 2:
      return "DOS cannot find the program file";
    case 3:
      return "DOS cannot find the path";
    case 5:
      return "DOS was refused access to the program file";
    case 8:
      return "the program does not fit into DOS's memory";
    case 11:
      return "the file is not a valid DOS program (damaged or cut short)";
    default:
      return "DOS refused to load it (error " + std::to_string(error) + ")";
  }
}

}  // namespace

EmulatorLookup find_emulator(const std::vector<std::string>& environment) {
  EmulatorLookup lookup;
  std::string name =
      value_of(environment, "KEL_DOS_EMULATOR").value_or(std::string(kDefaultEmulator));
  if (name.empty()) name = kDefaultEmulator;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) lookup.path = name;
  } else {
    std::string path = value_of(environment, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    for (const std::string& folder : split_path(path, ':')) {
      if (is_executable_file(folder + "/" + name)) {
        lookup.path = folder + "/" + name;
        break;
      }
    }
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

DosProgramOutcome run_dos_program(const DosProgramRun& run) {
  // 1. The emulator must be there.
  EmulatorLookup lookup = find_emulator(run.environment);
  if (!lookup.path) return refused(2, lookup.message);
  const std::optional<std::string>& emulator = lookup.path;

  // 2. The program and the drives in the emulator's names.
  std::string relative;
  const MachineDrive* program_drive = drive_holding(run.drives, run.program_host_path, relative);
  if (!program_drive) return refused(2, "the program lies on no drive of the machine");
  std::string program = emulator_path(program_drive->letter, split_path(relative, '/'));
  if (program.size() > kMostProgramPath) {
    return refused(3, "its DOS path is longer than DOS takes (" + std::to_string(kMostProgramPath) +
                          " characters)");
  }
  if (program_drive->letter == 'Z' || run.current_drive == 'Z') {
    return refused(15, "drive Z: is the emulator's own and cannot hold the machine's drive");
  }
  char scratch_letter = 0;
  for (char letter = 'Y'; letter >= 'A' && !scratch_letter; --letter) {
    bool taken = false;
    for (const MachineDrive& drive : run.drives) taken = taken || drive.letter == letter;
    if (!taken) scratch_letter = letter;
  }
  if (!scratch_letter) return refused(15, "the machine leaves no drive letter for the emulator");

  // 3. The scratch folder: the launcher, its request, the settings.
  ScratchFolder scratch = ScratchFolder::make(kScratchPrefix);
  if (scratch.path().empty()) {
    return refused(8, std::string("cannot make a scratch folder: ") + std::strerror(errno));
  }
  const std::string& folder = scratch.path();
  LauncherRequest request;
  request.program = program;
  request.tail = run.command_tail.substr(0, kMostTailBytes);
  request.current_drive = run.current_drive;
  std::vector<std::string> autoexec = {"@echo off"};
  for (const MachineDrive& drive : run.drives) {
    if (drive.letter == 'Z') continue;
    if (drive.host_root.find('"') != std::string::npos) {
      return refused(15, "the folder of drive " + std::string(1, drive.letter) +
                             ": holds a double quote, which the emulator cannot mount");
    }
    autoexec.push_back("mount " + std::string(1, drive.letter) + " \"" +
                       batch_text(drive.host_root) + "\"");
    request.directories.push_back(
        emulator_path(drive.letter, split_path(drive.current_directory, '\\')));
  }
  autoexec.push_back("mount " + std::string(1, scratch_letter) + " \"" + batch_text(folder) + "\"");

  bool headless = runs_headless(run.environment);
  std::string taken = std::string("Z") + scratch_letter;
  for (const MachineDrive& each : run.drives) taken += each.letter;
  RunSettings run_settings = settings_for(run, headless, taken);
  Settings& settings = run_settings.settings;
  int timeout = timeout_of(run_settings, run.environment, headless);
  settings.remove_section("kel");
  // The screen to be taken: the bridge's own settings, after the program's.
  std::optional<std::string> screen_folder =
      headless ? std::nullopt : value_of(run.environment, kScreenFolderVariable);
  if (screen_folder && !screen_folder->starts_with("/")) screen_folder.reset();
  if (screen_folder) {
    settings.set("dosbox", "captures", *screen_folder);
    settings.set("sdl", "fullscreen", "false");
    settings.set("mixer", "nosound", "true");
  }
  for (const std::string& line : run_settings.machine_autoexec) autoexec.push_back(line);
  for (const std::string& line : run_settings.program.mounts) autoexec.push_back(line);
  autoexec.emplace_back(kShutMounts);
  for (std::string& line : environment_lines(run.environment)) autoexec.push_back(std::move(line));
  for (const std::string& line : run_settings.program.autoexec) autoexec.push_back(line);

  std::string drive(1, scratch_letter);
  std::string launch = drive + ":\\" + std::string(kLauncherName) + " " + drive;
  if (run.input_fd >= 0) {
    OwnedFd input(
        ::open((folder + "/STDIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!input.valid() || !copy_rest(run.input_fd, input.get())) {
      return refused(5, std::string("cannot hand the program its input: ") + std::strerror(errno));
    }
    launch += " < " + drive + ":\\STDIN";
  } else if (headless) {
    // With no keyboard, a program that reads its input finds it ended at once.
    launch += " < NUL";
  }
  bool capture = headless || run.output_fd >= 0;
  if (capture) launch += " > " + drive + ":\\STDOUT";
  if (!headless) autoexec.push_back("cls");
  autoexec.push_back(launch);
  if (screen_folder) autoexec.push_back(drive + ":\\" + std::string(kHoldName));
  autoexec.push_back("exit");

  std::string conf = settings.format() + "[autoexec]\n";
  for (const std::string& line : autoexec) conf += line + "\n";
  std::string launcher(reinterpret_cast<const char*>(kLauncherImage), sizeof kLauncherImage);
  if (!write_host_file(folder + "/" + std::string(kLauncherName), launcher) ||
      !write_host_file(folder + "/" + std::string(kLauncherRequestName),
                       format_launcher_request(request)) ||
      (screen_folder &&
       !write_host_file(folder + "/" + std::string(kHoldName),
                        std::string_view(reinterpret_cast<const char*>(kHoldImage),
                                         sizeof kHoldImage))) ||
      !write_host_file(folder + "/run.conf", conf) ||
      (headless && ::mkdir((folder + "/home").c_str(), 0700) != 0)) {
    return refused(61, std::string("cannot write the scratch folder: ") + std::strerror(errno));
  }

  // 4. The run.
  EmulatorStart start;
  start.program = *emulator;
  start.argv = {*emulator, "-conf", folder + "/run.conf"};
  start.environment = emulator_environment(run.environment, headless, folder);
  start.working_folder = folder;
  start.log_path = folder + "/emulator.log";
  start.timeout_seconds = timeout;
  EmulatorEnd ended = run_emulator(start);
  if (ended.start_error != 0) {
    if (ended.start_error == ENOENT) {
      return refused(2, "the DOS emulator " + *emulator +
                            " cannot be started: install the "
                            "Debian package " +
                            std::string(kEmulatorPackage));
    }
    return refused(8, "the DOS emulator " + *emulator +
                          " cannot be started: " + std::strerror(ended.start_error));
  }

  // 5. What the program wrote, and how it ended.
  if (capture) {
    std::optional<std::string> output = host_file_case_blind(folder, "STDOUT");
    int to = run.output_fd >= 0 ? run.output_fd : 1;
    if (output) {
      OwnedFd from(::open(output->c_str(), O_RDONLY | O_CLOEXEC));
      if (from.valid() && !copy_rest(from.get(), to)) {
        // A full disk or a closed pipe: the program ran all the same, as DOS would have it.
      }
    }
  }
  DosProgramOutcome outcome;
  outcome.notes = run_settings.program.notes;
  std::optional<std::string> report_path =
      host_file_case_blind(folder, std::string(kLauncherReportName));
  std::optional<std::string> text =
      report_path ? read_host_file(*report_path, kMostReport) : std::nullopt;
  LauncherReport report = parse_launcher_report(text.value_or(""));
  switch (report.kind) {
    case LauncherReport::Kind::exited:
      outcome.end = DosRunEnd::exited;
      outcome.exit_code = report.number & 0xff;
      break;
    case LauncherReport::Kind::load_refused:
    case LauncherReport::Kind::bad_program:
      outcome = refused(report.number, describe_refusal(report.number));
      outcome.notes = run_settings.program.notes;
      break;
    case LauncherReport::Kind::setup_refused:
      outcome = refused(report.number == 0 ? 3 : report.number,
                        "DOS cannot make " + report.detail + " current");
      outcome.notes = run_settings.program.notes;
      break;
    case LauncherReport::Kind::unreadable: {
      outcome.end = DosRunEnd::stopped;
      outcome.signal = ended.signal;
      if (ended.timed_out) {
        outcome.message = "stopped after " + std::to_string(timeout) +
                          (timeout == 1 ? " second, its time limit" : " seconds, its time limit");
      } else if (ended.signal != 0) {
        outcome.message = "the DOS emulator was ended by signal " + std::to_string(ended.signal);
      } else {
        std::string complaint = emulator_complaint(start.log_path);
        outcome.message = complaint.empty()
                              ? "stopped before it ended (the break key, or its window closed)"
                              : "the DOS emulator gave up: " + complaint;
      }
      return outcome;
    }
  }

  // 6. Where it left the machine.
  outcome.current_drive = report.current_drive;
  for (const auto& [letter, path] : report.directories) {
    for (const MachineDrive& each : run.drives) {
      if (each.letter != letter) continue;
      if (std::optional<std::string> host = host_directory(each, path)) {
        outcome.current_directories[letter] = *host;
      }
    }
  }
  return outcome;
}

}  // namespace kel::emulator
