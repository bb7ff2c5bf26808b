// The controller's verbs as a table of name, usage, help and action, one table per file of verbs,
// so kel's front finds, helps and runs them all the same way; and kel's own exit codes.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace kel {

using Arguments = std::vector<std::string>;

// The controller's own exit codes. Otherwise kel ends with the status of the program it ran: a
// suite program's failure number, or for run the status of the program out of the archive.
inline constexpr int kRefused = 1;        // kel refused the request; nothing was written
inline constexpr int kCommandFailed = 2;  // the program ended, but a command that it ran failed

// The interpreter's program file, installed beside kel; C:\COMMAND.COM of a new machine starts it.
inline constexpr const char* kInterpreterProgram = "kelcmd";
// What kel run hands pkunzip beside the run program's bare "pkunzip NAME.Z": the archive's folders
// are kept, as programs that ship in folders need.
inline constexpr const char* kRunUnpackSwitches = "PKUNZIP_SWITCHES=-d";

// One verb of the controller: its name, a line of usage, a longer help text, and what it does.
// A verb gives the controller's exit status.
struct Verb {
  const char* name;
  const char* usage;
  const char* help;
  int (*run)(const Arguments& arguments);
};

// The verbs that set a machine up and move around in it.
const std::vector<Verb>& machine_verbs();

// The verbs that drive the suite through its request files.
const std::vector<Verb>& suite_verbs();

// Walks the whole road of the suite on a machine of its own.
const std::vector<Verb>& demo_verbs();

// The save keeper's verbs: keep, changes, tidy.
const std::vector<Verb>& save_verbs();

// Checks a collection of archives: kel check.
const std::vector<Verb>& check_verbs();

// The shot taker's verb: a program's screen as a PNG.
const std::vector<Verb>& shot_verbs();

// Checks what the host needs to run the machine and its DOS programs.
const std::vector<Verb>& doctor_verbs();

// Prints "kel: " and the message on standard error and gives kRefused.
int fail(const std::string& message);
// The same for a refusal, by its message.
int fail(const Error& error);
// The same for a machine that cannot be opened (none, a damaged state file, no \KEL), with the
// exit status of every program of the machine then, kNoMachineExit.
int fail_without_machine(const Error& error);

}  // namespace kel
