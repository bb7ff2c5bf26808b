// A running program of the suite and its frame: numbered steps, the failure handler, the normal
// end and the failure report, which every program shares so each is only its procedure.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shared/command_runner.h"
#include "shared/console.h"
#include "shared/failure.h"
#include "shared/text_files.h"

namespace kel {

// What the failure report says of a program's module: its name, and whether the module was built
// with line numbers, whose report then names the line it stopped in ("line 0 of", as the steps
// carry no numbered lines).
struct Module {
  // Implicit on purpose: a program's name alone is a module without line numbers.
  Module(const char* name, bool line_numbers = false)  // NOLINT(google-explicit-constructor)
      : name(name), line_numbers(line_numbers) {}
  std::string name;
  bool line_numbers = false;
};

// What a running program of the suite has: its files, console and command runner, and the step
// it is at, which the failure report names.
class Program {
 public:
  // The module name is the program's name, such as "KELZIP".
  Program(Platform& platform, Module module);

  Platform& platform() { return platform_; }
  TextFiles& files() { return files_; }
  Console& console() { return console_; }
  CommandRunner& runner() { return runner_; }
  const std::string& module_name() const { return module_.name; }
  const Module& module() const { return module_; }

  // Runs one numbered step. The place names it in the failure report ("5", "copy 4.2"). Without
  // a failure handler a failure goes on to the failure report; with one, the handler gets it: if
  // the handler returns, the step is dropped and the run goes on with the next step; whatever the
  // handler throws ends the program (a failure inside the handler goes to the failure report).
  void step(std::string_view place, const std::function<void()>& body);
  void set_failure_handler(std::function<void(const Failure&)> handler);

  const std::string& place() const { return place_; }
  // The exit code of an end by the program's own steps, also when a key wait meets the end of
  // standard input.
  void set_exit_code(int exit_code) { exit_code_ = exit_code; }
  int exit_code() const { return exit_code_; }

 private:
  Platform& platform_;
  Module module_;
  Console console_;
  TextFiles files_;
  CommandRunner runner_;
  std::function<void(const Failure&)> handler_;
  bool handling_ = false;
  std::string place_;
  int exit_code_ = 0;
};

// Runs a program of the suite from start to end: the start-up, the procedure, and its end, either
// the normal end (files closed, break keys back, the program's exit code) or the failure report
// (exit code the failure's number, 1 for a failure without one). Never calls exit().
int run_program(Platform& platform, const Module& module,
                const std::function<void(Program&)>& procedure);

// The bytes of the failure report's first lines, as they go to standard output: CR LF, the
// message, " in ", "line 0 of " for a module with line numbers, "module ", the name filled to 8
// characters,
// " at address ", the place ("step 5", "start" before the first step) and CR LF.
std::string failure_report_text(const Module& module, std::string_view message,
                                std::string_view place);

}  // namespace kel
