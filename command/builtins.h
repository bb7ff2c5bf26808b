// The interpreter's own commands, each a function of its arguments and the command's input and
// output, so the dispatcher only picks one and the files that hold them stay apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_io.h"

namespace kel {

using Arguments = std::vector<std::string>;

// The interpreter's own commands. Each writes its messages to the command's output and gives
// kCommandDone or kCommandFailed.
int erase_command(CommandIo& io, const Arguments& arguments);
int copy_command(CommandIo& io, const Arguments& arguments);
int type_command(CommandIo& io, const Arguments& arguments);
int make_directory_command(CommandIo& io, const Arguments& arguments);
int remove_directory_command(CommandIo& io, const Arguments& arguments);
int change_directory_command(CommandIo& io, const Arguments& arguments);
// "D:" alone.
int change_drive_command(CommandIo& io, std::string_view drive);
int dir_command(CommandIo& io, const Arguments& arguments);
int rename_command(CommandIo& io, const Arguments& arguments);
int attrib_command(CommandIo& io, const Arguments& arguments);
// XCOPY, MOVE and DELTREE give their errorlevel, as DOS's programs of those names do. XCOPY and
// MOVE replace files unasked in a batch file, as DOS's do, and XCOPY sets broken when Ctrl-C
// stopped it.
int xcopy_command(CommandIo& io, const Arguments& arguments, bool in_batch, bool& broken);
int move_command(CommandIo& io, const Arguments& arguments, bool in_batch);
int deltree_command(CommandIo& io, const Arguments& arguments);
// Prints what follows the word, less the one blank or period that ends the word; alone it tells
// the echo state, ON and OFF set it.
int echo_command(CommandIo& io, std::string_view tail, bool& echo_on);
// Leaves the cursor after the message; broken tells whether the key was the break key (Ctrl-C),
// which a batch file answers with its question.
int pause_command(CommandIo& io, bool& broken);
// Waits for one key (a byte of a redirected input); true, after writing "^C", for Ctrl-C.
bool wait_for_key(CommandIo& io);
int cls_command(CommandIo& io);
int ver_command(CommandIo& io);
int vol_command(CommandIo& io, const Arguments& arguments);
int label_command(CommandIo& io);
int date_command(CommandIo& io, const Arguments& arguments);
// The host's date and time as DATE and TIME (and the prompt's $D and $T) show them.
std::string date_text();
std::string time_text();
int time_command(CommandIo& io, const Arguments& arguments);
// The filters of DOS. FIND takes the line's tail, whose quotes matter, and gives its errorlevel:
// 0 when it found lines, 1 when none, 2 when it could not search. MORE's broken tells whether
// Ctrl-C answered its prompt.
int find_command(CommandIo& io, std::string_view tail);
int sort_command(CommandIo& io, const Arguments& arguments);
int more_command(CommandIo& io, const Arguments& arguments, bool& broken);

// BREAK and VERIFY tell their switch alone and set it with ON or OFF.
int break_command(CommandIo& io, std::string_view tail, bool& on);
int verify_command(CommandIo& io, std::string_view tail, bool& on);
// CTTY CON keeps the console where it is; every other device is refused.
int ctty_command(CommandIo& io, const Arguments& arguments);
// The full DOS path of a file, a directory or a pattern, as the machine names it.
int truename_command(CommandIo& io, const Arguments& arguments);

// Asks the question and gives the answer line, shown when it came from a file or a pipe as if it
// had been typed; nothing once the input has ended.
std::optional<std::string> ask(CommandIo& io, std::string_view question);
// The answer's first letter in upper case; 0 for a blank answer or none.
char first_letter(const std::string& answer);
// Asks the question and gives the first letter of the answer line in upper case; 0 for a blank
// answer or none (the input has ended).
char answer_letter(CommandIo& io, std::string_view question);

// Writes the message and gives kCommandFailed.
int refuse(CommandIo& io, std::string_view message);
// Writes what could not be done and why ("Cannot write X: access denied"), or the refusal's own
// words where it says them (a device's fault, in DOS's words), and gives kCommandFailed.
int refuse_with(CommandIo& io, std::string_view what, const Error& error);

}  // namespace kel
