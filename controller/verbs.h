// The controller's verbs as a table of name, usage, help and action, one table per file of verbs,
// so kel's front finds, helps and runs them all the same way; and kel's own exit codes.
#pragma once

#include <string>
#include <vector>

#include "controller/switches.h"
#include "platform/error.h"

namespace kel {

// The controller's own exit codes, as command wrappers give theirs, so that a script tells them
// from the status of what kel ran, which kel ends with otherwise: a suite program's failure
// number, for run the status of the program out of the archive, a verb's own verdict.
inline constexpr int kRefused = 125;  // kel refused the request or failed itself, no machine too
inline constexpr int kNotRunnable = 126;  // the program is there but cannot be run
inline constexpr int kNotFound = 127;     // the program or the archive is not there
// The verdict of unpack, copy, zip and add: their program ended, but a command that it ran failed.
inline constexpr int kCommandFailed = 2;

// The interpreter's program file, installed beside kel; C:\COMMAND.COM of a new machine starts it.
inline constexpr const char* kInterpreterProgram = "kelcmd";
// What kel run hands pkunzip beside the run program's bare "pkunzip NAME.Z": the archive's folders
// are kept, as programs that ship in folders need.
inline constexpr const char* kRunUnpackSwitches = "PKUNZIP_SWITCHES=-d";

// One verb of the controller: its name, a line of usage, a longer help text, what it does and
// its switches, which it reads from its words with read_switches. A verb gives kel's exit status.
struct Verb {
  const char* name;
  const char* usage;
  const char* help;
  int (*run)(const Arguments& arguments);
  const SwitchTable* switches = nullptr;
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
// The same for a refusal of an archive the request names, with kNotFound when it is not there.
int fail_archive(const Error& error);
// The same for a machine that cannot be opened (none, a damaged state file, no \KEL), with the
// exit status of every program of the machine then, kNoMachineExit.
int fail_without_machine(const Error& error);

}  // namespace kel
