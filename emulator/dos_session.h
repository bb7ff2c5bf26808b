// One emulator for the DOS program lines of one process: the first line starts it, later lines
// are handed to the launcher waiting inside, so what a program leaves resident (a driver, a TSR)
// is there for the next, and only the first line pays the emulator's start.
//
// Each line brings the machine as it is now (drives' directories, current drive, environment,
// redirections), and the emulator's folder listings are read anew, so what host programs did
// between lines is seen. A line that passes its time limit, is broken off, crashes the emulator
// or harms the launcher ends the session; the next line starts a new one and says that what was
// resident is gone. The emulator ends with the session, and with the process however it ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/owned_fd.h"
#include "emulator/dos_program.h"

namespace kel::emulator {

class DosSession {
 public:
  DosSession();
  ~DosSession();
  DosSession(const DosSession&) = delete;
  DosSession& operator=(const DosSession&) = delete;

  DosProgramOutcome run(const DosProgramRun& run);

 private:
  struct Emulator;
  struct LinePlan;
  struct LineClock;
  DosProgramOutcome run_line(const DosProgramRun& run, std::vector<std::string>& notes,
                             bool retried = false);
  // The steps of a line, in order; each gives the outcome that ends the line early, if any.
  std::optional<DosProgramOutcome> plan_line(const DosProgramRun& run, LinePlan& plan,
                                             std::vector<std::string>& notes);
  void plan_settings(const DosProgramRun& run, LinePlan& plan, std::vector<std::string>& notes);
  std::optional<DosProgramOutcome> take_session(const DosProgramRun& run, LinePlan& plan);
  std::optional<DosProgramOutcome> write_line_files(const DosProgramRun& run, const LinePlan& plan,
                                                    OwnedFd& output);
  std::optional<DosProgramOutcome> start_emulator(const DosProgramRun& run, LinePlan& plan);
  bool write_start_files(LinePlan& plan);
  std::optional<DosProgramOutcome> wait_for_report(int output, int to, LinePlan& plan);
  std::optional<DosProgramOutcome> time_up(LineClock& clock, int output, int to, LinePlan& plan);
  DosProgramOutcome emulator_ended();
  bool take_report(LinePlan& plan);
  DosProgramOutcome read_report(const DosProgramRun& run, const LinePlan& plan);
  void end(bool resident_lost);

  std::unique_ptr<Emulator> emulator_;
  bool resident_lost_ = false;  // a session that served lines ended before its time
};

}  // namespace kel::emulator
