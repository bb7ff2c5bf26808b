// The settings of a DOS line: the emulator's defaults for a run without a window, the machine's
// file over them (the owner's, trusted), the program's own file confined, the time limit, and the
// key that says whether a running session can serve the line.
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "emulator/confined_start.h"
#include "emulator/emulator_names.h"
#include "emulator/image_mounts.h"
#include "emulator/program_settings.h"
#include "emulator/session_line.h"

namespace kel::emulator {

namespace {

// After the bridge's own mounts, the emulator's commands that map host folders, mount images,
// boot or write its settings out are shut for everything that follows.
constexpr std::string_view kShutMounts = "config -securemode > NUL";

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
  bool sandboxed = true;  // the machine's say alone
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
    result.sandboxed = sandbox_wanted(machine);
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
  // The images the run's road found in its archive, on letters the program's own lines leave.
  ImageMounts images =
      image_mounts(run.environment, run.drives, taken + letters_mounted(result.program.mounts));
  result.program.mounts.insert(result.program.mounts.end(), images.lines.begin(),
                               images.lines.end());
  result.program.notes.insert(result.program.notes.end(), images.notes.begin(), images.notes.end());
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

}  // namespace

// The emulator's settings and the start-up lines they add, and the key of the whole: the same
// emulator, settings, drives, window or none.
void DosSession::plan_settings(const DosProgramRun& run, LinePlan& plan,
                               std::vector<std::string>& notes) {
  plan.headless = runs_headless(run.environment);
  plan.feeds_keys = plan.headless && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  std::string taken = "Z" + plan.drive;
  for (const MachineDrive& each : run.drives) taken += each.letter;
  RunSettings run_settings = settings_for(run, plan.headless, taken);
  plan.timeout = timeout_of(run_settings, run.environment, plan.headless);
  plan.sandboxed = run_settings.sandboxed;
  plan.owner_paths = owner_mount_paths(run_settings.machine_autoexec);
  notes = run_settings.program.notes;
  run_settings.settings.remove_section("kel");
  // The screen to be taken: the bridge's own settings, after the program's.
  plan.screen_folder =
      plan.headless ? std::string() : value_of(run.environment, kScreenFolderVariable).value_or("");
  if (!plan.screen_folder.starts_with("/")) plan.screen_folder.clear();
  if (!plan.screen_folder.empty()) {
    run_settings.settings.set("dosbox", "captures", plan.screen_folder);
    run_settings.settings.set("sdl", "fullscreen", "false");
    run_settings.settings.set("mixer", "nosound", "true");
  }
  plan.settings = std::move(run_settings.settings);
  std::vector<std::string>& autoexec = plan.autoexec;
  for (const std::string& line : run_settings.machine_autoexec) autoexec.push_back(line);
  for (const std::string& line : run_settings.program.mounts) autoexec.push_back(line);
  autoexec.emplace_back(kShutMounts);
  for (const std::string& line : run_settings.program.autoexec) autoexec.push_back(line);

  plan.key = plan.emulator + "\n" + (plan.headless ? "headless\n" : "window\n") +
             (plan.sandboxed ? "sandboxed\n" : "unconfined\n") + (plan.feeds_keys ? "keys\n" : "") +
             plan.settings.format();
  for (const std::string& line : autoexec) plan.key += line + "\n";
  plan.key += plan.drive;
}

}  // namespace kel::emulator
