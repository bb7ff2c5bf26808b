// What a DOS program's run in the DOS emulator takes and gives: every drive mounted at its
// letter, every drive's current directory and the current drive as the machine has them, the
// command tail as DOS passes it, and the standard input and output the caller redirected; and
// afterwards how the program ended and where it left the current directories. The runs
// themselves are a session's (dos_session.h).
//
// The emulator itself says nothing of how a program ended, so a small DOS launcher of ours runs
// inside it: it sets the directories, checks the program file, loads it with DOS's own
// load-and-run call and writes the exit code, or the load's refusal, to a file the bridge reads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel::emulator {

struct MachineDrive {
  char letter = 'C';
  std::string host_root;          // absolute host folder
  std::string current_directory;  // from the root, "\\" or "\\PLAY\\SAVES", case free
};

struct DosProgramRun {
  std::vector<MachineDrive> drives;
  char current_drive = 'C';
  std::string program_host_path;         // lies within one of the drives
  std::string command_tail;              // the rest of the command line after the program word
  std::vector<std::string> environment;  // NAME=value: the machine's, also the bridge's settings
  std::string machine_folder;            // where the machine's settings file lies
  int input_fd = -1;                     // a redirected standard input, or -1
  int output_fd = -1;                    // a redirected standard output, or -1
};

enum class DosRunEnd {
  exited,   // the program ran and ended; exit_code is its errorlevel
  refused,  // it never ran: dos_error says why, in DOS's numbers (2, 3, 8, 11, 15)
  stopped,  // the emulator ended before the program did: a break, a closed window, the time limit
};

// With a window, a host folder named here asks for the program's screen to be taken: the
// emulator's screenshots go into it, and once the program has ended the file kScreenHeldName
// appears there and the line waits, its last screen standing, until the emulator is ended from
// outside.
inline constexpr std::string_view kScreenFolderVariable = "KEL_DOS_SCREEN";
inline constexpr std::string_view kScreenHeldName = "ended";

// Seconds a DOS program may run without a window unless the machine's settings say otherwise.
inline constexpr int kDefaultHeadlessTimeout = 600;

struct DosProgramOutcome {
  DosRunEnd end = DosRunEnd::refused;
  int exit_code = 0;
  int dos_error = 0;
  int signal = 0;       // the signal that ended the emulator, when one did
  std::string message;  // for refused and stopped: what happened, naming the thing
  // What the bridge left out of the program's own settings file, and why.
  std::vector<std::string> notes;
  // Where the program left the machine, as far as it could be read back: the current drive and
  // each drive's current directory from its root, spelt as the host folders are.
  std::optional<char> current_drive;
  std::map<char, std::string> current_directories;
};

// The emulator DOS programs run in: KEL_DOS_EMULATOR (a path, or a name looked up on PATH), else
// the emulator of the Debian package. Without one, the message says what to install.
struct EmulatorLookup {
  std::optional<std::string> path;
  std::string message;
};
EmulatorLookup find_emulator(const std::vector<std::string>& environment);

// Whether DOS programs run without a window: KEL_HEADLESS=1, or no display to open one on.
bool runs_headless(const std::vector<std::string>& environment);

// The value of NAME in a list of NAME=value entries.
std::optional<std::string> value_of(const std::vector<std::string>& environment,
                                    std::string_view name);
// The non-empty parts of a list of paths.
std::vector<std::string> split_path(std::string_view path, char separator);
// The Debian package that brings the emulator, for the messages that name it.
std::string emulator_package();

}  // namespace kel::emulator
