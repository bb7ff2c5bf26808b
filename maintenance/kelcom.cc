// KELCOM's steps up to the command it carries out, and the failure handler that drops a step or
// ends the run with the directory-failure message.
#include "maintenance/kelcom.h"

#include "maintenance/add.h"
#include "maintenance/command_entries.h"
#include "maintenance/copy_and_zip.h"
#include "maintenance/field_reading.h"
#include "shared/failure.h"
#include "shared/program.h"

namespace kel {

namespace {

// The exit code after the directory-failure message: the command was not carried out.
constexpr int kDirectoryFailureExit = failure::path_not_found;

}  // namespace

// Every failure but a missing directory drops its step. A missing directory shows the message
// over whatever is on the screen, waits for a key and ends the run.
void handle_kelcom_failure(Program& program, const Failure& failure) {
  // A failure of the program's own storage has no number and is not ours to handle.
  if (failure.number() == 0) throw failure;
  if (failure.number() != failure::path_not_found) return;
  Console& console = program.console();
  console.write_text_at("No such directory exists or you are trying to cross drives, a no no.", 10,
                        7);
  console.write_text_at("Press any key to continue", 12, 28);
  // Set before the wait, so that the end of redirected input during it ends the same way.
  program.set_exit_code(kDirectoryFailureExit);
  console.wait_for_any_key();
  throw ProgramEnd{kDirectoryFailureExit};
}

int kelcom(Platform& platform) {
  return run_program(platform, kelcom_module(), [](Program& program) {
    CommandEntries entries;
    Text command_word;

    program.step("1", [&] {
      program.set_failure_handler(
          [&program](const Failure& failure) { handle_kelcom_failure(program, failure); });
    });
    program.step("2", [&] { program.console().clear_screen(); });
    // 3 to 5. Reads the command file in the directory the program started in.
    entries.take(read_all_fields(program, "kelcom.dat", {"3", "4", "5"}));
    // 6. The entry counter starts again at 0 for the list file: each reading has its own count.
    // 7. Erased before the command runs, so that a later run does not carry it out again.
    program.step("7", [&] { program.runner().run_command_line("erase kelcom.dat"); });
    program.step("8", [&] { command_word = entries[1]; });
    if (command_word == "copy") {
      copy_command(program, entries);  // 9
    } else if (command_word == "zip") {
      zip_command(program, entries);  // 10
    } else if (command_word == "add") {
      add_command(program, entries);  // 11
    }
    // Any other word, the empty one included, does nothing; the run ends here (12).
  });
}

}  // namespace kel
