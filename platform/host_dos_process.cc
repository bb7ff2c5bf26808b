// How the host machine starts a DOS program: in the process's DOS session, handed the machine's
// drives and directories, and afterwards taking back the directories the program left current.
#include <unistd.h>

#include "emulator/dos_program.h"
#include "platform/dos_path.h"
#include "platform/host_platform.h"
#include "platform/machine_file_guard.h"
#include "platform/program_rules.h"

namespace kel {

namespace {

DosError dos_error_from_number(int number) {
  switch (number) {
    case 2:
      return DosError::file_not_found;
    case 3:
      return DosError::path_not_found;
    case 5:
      return DosError::access_denied;
    case 8:
      return DosError::out_of_memory;
    case 11:
      return DosError::bad_format;
    case 15:
      return DosError::invalid_drive;
    case 61:
      return DosError::disk_full;
    default:
      return DosError::device_error;
  }
}

std::string joined_arguments(const std::vector<std::string>& argv) {
  std::string tail;
  for (std::size_t i = 1; i < argv.size(); ++i) tail += " " + argv[i];
  return tail;
}

}  // namespace

DosEmulatorStatus dos_emulator_status(const std::vector<std::string>& environment) {
  emulator::EmulatorLookup lookup = emulator::find_emulator(environment);
  bool headless = emulator::runs_headless(environment);
  if (!lookup.path) return {Error::in_words(lookup.message, DosError::file_not_found), headless};
  return {*lookup.path, headless};
}

Result<int> HostPlatform::run_dos_process(const ProcessSpec& spec) {
  emulator::DosProgramRun run;
  for (const auto& [letter, drive] : state_.drives) {
    run.drives.push_back(emulator::MachineDrive{letter, drive.host_root, drive.current_directory});
  }
  run.current_drive = state_.current_drive;
  run.program_host_path = spec.program;
  run.command_tail = spec.command_tail.value_or(joined_arguments(spec.argv));
  run.environment = spec.environment;
  run.machine_folder = store_.folder();
  if (spec.stdin_handle && *spec.stdin_handle != kStdin) run.input_fd = *spec.stdin_handle;
  if (spec.stdout_handle && *spec.stdout_handle != kStdout) run.output_fd = *spec.stdout_handle;
  std::map<char, std::string> before;
  for (const emulator::MachineDrive& drive : run.drives) {
    before[drive.letter] = dos_upper(drive.current_directory);
  }

  MachineFileGuard machine_files = MachineFileGuard::note(state_);
  emulator::DosProgramOutcome outcome = dos_session_.run(run);
  for (const std::string& note : outcome.notes) tell_about_program(spec.program, note);
  for (const std::string& line : machine_files.put_back()) tell_about_program(spec.program, line);
  if (outcome.end == emulator::DosRunEnd::refused) {
    tell_about_program(spec.program, outcome.message);
    return dos_error_from_number(outcome.dos_error);
  }
  if (outcome.end == emulator::DosRunEnd::stopped) {
    tell_about_program(spec.program, outcome.message);
    return outcome.signal != 0 ? 128 + outcome.signal : 255;
  }

  // Only what the program changed is written, so a change another process made meanwhile to
  // another drive stands.
  Status kept = change_state([&](MachineState& state) {
    if (outcome.current_drive && *outcome.current_drive != run.current_drive &&
        state.drives.count(*outcome.current_drive)) {
      state.current_drive = *outcome.current_drive;
    }
    for (const auto& [letter, directory] : outcome.current_directories) {
      std::string now = dos_upper(directory);
      auto drive = state.drives.find(letter);
      if (drive != state.drives.end() && before[letter] != now) {
        drive->second.current_directory = now;
      }
    }
    return DosError::none;
  });
  if (kept != DosError::none) return kept;
  return outcome.exit_code;
}

}  // namespace kel
