// What the files of the DOS session share: the session's emulator, the plan of one line carried
// from step to step, the scratch files through which keys reach a program, and the two outcomes
// that end a line early.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/owned_fd.h"
#include "emulator/dos_session.h"
#include "emulator/emulator_process.h"
#include "emulator/emulator_settings.h"
#include "emulator/launcher_files.h"
#include "emulator/scratch_files.h"

namespace kel::emulator {

// The files through which the terminal's keys reach a program without a window: the launcher
// says in the one that keys are wanted, the bridge appends them to the other.
constexpr std::string_view kKeysWantedName = "WANTKEYS";
constexpr std::string_view kKeysName = "KEYS";

// A line DOS never ran, with DOS's error number and why.
DosProgramOutcome refused(int dos_error, std::string message);
// A line whose program was stopped before it ended, and how.
DosProgramOutcome stopped(std::string message, int signal = 0);

// Once the program has ended, its screen is to be taken: says so in the screen folder, and waits
// with the launcher (which writes nothing on the screen while it waits) until the emulator is
// ended from outside, or the line's time limit is up.
void hold_last_screen(const EmulatorProcess& process, const std::string& screen_folder,
                      std::optional<std::chrono::steady_clock::time_point> deadline);

// The emulator of a session, with the launcher waiting inside for the next request.
struct DosSession::Emulator {
  ScratchFolder scratch;
  std::string key;  // what it was started with: a line that needs anything else needs another
  std::unique_ptr<EmulatorProcess> process;
  OwnedFd notices;  // the scratch folder's change notices
  std::string log_path;
  int lines = 0;

  explicit Emulator(ScratchFolder folder) : scratch(std::move(folder)) {}
  std::string file(std::string_view name) const { return scratch.path() + "/" + std::string(name); }
};

// What one line asks of the session, worked out before anything is written: the request for the
// launcher, the emulator's start-up lines and settings, and the key they make together.
struct DosSession::LinePlan {
  std::string emulator;
  LauncherRequest request;
  std::vector<std::string> autoexec = {"@echo off"};
  std::size_t scratch_mount = 0;  // where the scratch drive's mount goes, before the mounts shut
  std::string drive;              // the scratch drive's letter
  bool headless = false;
  bool feeds_keys = false;  // without a window, the keys typed in our terminal are the program's
  bool sandboxed = true;
  std::vector<std::string> owner_paths;  // what the owner's own mount lines name
  Settings settings;
  int timeout = 0;
  std::string key;
  bool starting = false;      // a new emulator is started for the line
  bool unanswered = false;    // the session's launcher never took the request
  std::string screen_folder;  // where the screen is taken, when it is
  std::optional<std::chrono::steady_clock::time_point> deadline;  // the time limit's, from the wait
  LauncherReport report;                                          // the launcher's, once it came
  bool passed_over = false;  // a report without the request's mark was written and removed
};

}  // namespace kel::emulator
