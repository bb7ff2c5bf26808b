// The session's emulator: its scratch folder with the launcher and the settings, its start, and
// each line's hand-over (request, environment, redirections) and report read back.
#include "emulator/dos_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "emulator/confined_start.h"
#include "emulator/emulator_names.h"
#include "emulator/emulator_process.h"
#include "emulator/emulator_settings.h"
#include "emulator/ending_signals.h"
#include "emulator/image_mounts.h"
#include "emulator/launcher_files.h"
#include "emulator/program_settings.h"
#include "emulator/report_checks.h"
#include "emulator/scratch_files.h"
#include "emulator/terminal_keys.h"
#include "kel_launcher_image.h"

namespace kel::emulator {

namespace {

constexpr std::size_t kMostReport = 4096;
constexpr std::string_view kRequestDraftName = "KELRUN.NEW";
// How long a waiting session's launcher may take to pick its request up (it looks every
// millisecond) before the session counts as stopped.
constexpr std::chrono::seconds kLongestTake{3};
// After the bridge's own mounts, the emulator's commands that map host folders, mount images,
// boot or write its settings out are shut for everything that follows.
constexpr std::string_view kShutMounts = "config -securemode > NUL";
constexpr std::string_view kPassedOver =
    "a report that was not the launcher's was written and passed over";

DosProgramOutcome refused(int dos_error, std::string message) {
  DosProgramOutcome outcome;
  outcome.end = DosRunEnd::refused;
  outcome.dos_error = dos_error;
  outcome.message = std::move(message);
  return outcome;
}

DosProgramOutcome stopped(std::string message, int signal = 0) {
  DosProgramOutcome outcome;
  outcome.end = DosRunEnd::stopped;
  outcome.signal = signal;
  outcome.message = std::move(message);
  return outcome;
}

// A path from a drive's root spelt in the names the emulator knows.
std::string emulator_path(char drive, const std::vector<std::string>& parts) {
  std::string path = std::string(1, drive) + ":";
  for (const std::string& part : parts) path += "\\" + emulator_name(part);
  return parts.empty() ? path + "\\" : path;
}

const MachineDrive* drive_holding(const std::vector<MachineDrive>& drives,
                                  const std::string& host_path, std::string& relative) {
  const MachineDrive* best = nullptr;
  for (const MachineDrive& drive : drives) {
    std::string root = drive.host_root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    bool inside = root == "/" ? host_path.starts_with("/")
                              : host_path.size() > root.size() &&
                                    host_path.compare(0, root.size(), root) == 0 &&
                                    host_path[root.size()] == '/';
    if (inside && (!best || root.size() > best->host_root.size())) {
      best = &drive;
      relative = host_path.substr(root == "/" ? 1 : root.size() + 1);
    }
  }
  return best;
}

// Variables of the host that mean nothing to a DOS program, or belong to the bridge.
bool host_only_variable(std::string_view name) {
  static const std::string_view kNames[] = {
      "HOME",    "PWD",       "OLDPWD",  "SHELL",           "SHLVL",  "TERM",
      "TERMCAP", "COLORTERM", "USER",    "LOGNAME",         "LANG",   "LANGUAGE",
      "MAIL",    "HOSTNAME",  "DISPLAY", "WAYLAND_DISPLAY", "TMPDIR", "PATH",
      "COMSPEC", "MAKEFLAGS", "EDITOR",  "BLASTER",
  };
  static const std::string_view kPrefixes[] = {"KEL_", "SDL_", "XDG_", "LC_", "DBUS_", "SSH_",
                                               "GTK_", "QT_",  "LS_",  "_",   "XAUTH", "CTEST"};
  for (std::string_view each : kNames) {
    if (name == each) return true;
  }
  for (std::string_view prefix : kPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// The sound card's variable, as the emulator's own shell sets it from the same settings.
std::optional<std::string> blaster_variable(const Settings& settings) {
  std::string type = upper_letters(settings.get("sblaster", "sbtype").value_or("sb16"));
  static const std::pair<std::string_view, int> kTypes[] = {
      {"SB1", 1}, {"SB2", 3}, {"SBPRO1", 2}, {"SBPRO2", 4}, {"SB16", 6}};
  std::optional<int> number;
  for (const auto& [name, value] : kTypes) {
    if (type == name) number = value;
  }
  if (!number) return std::nullopt;
  std::string text = "BLASTER=A" + settings.get("sblaster", "sbbase").value_or("220") + " I" +
                     settings.get("sblaster", "irq").value_or("7") + " D" +
                     settings.get("sblaster", "dma").value_or("1");
  if (*number == 6) text += " H" + settings.get("sblaster", "hdma").value_or("5");
  return text + " T" + std::to_string(*number);
}

// The environment block the program gets: the machine's own variables that DOS can hold, a PATH
// of the DOS directories in the machine's PATH with the emulator's own tools, and the emulator's
// shell as COMSPEC (ours is a host program, which DOS cannot start).
std::string environment_block(const std::vector<std::string>& environment,
                              const Settings& settings) {
  std::size_t room = 600;  // as much as the emulator's own shell would hold for them
  // The interpreter puts variables a batch file sets last: those are kept first when room runs
  // out, before the ones inherited from the host.
  std::vector<const std::string*> kept;
  // The machine's interpreter names DOS's own variables; only they reach a DOS program then.
  std::optional<std::string> dos_names = value_of(environment, "KEL_DOS_VARIABLES");
  std::vector<std::string> dos_only = split_path(dos_names.value_or(""), ';');
  for (auto each = environment.rbegin(); each != environment.rend(); ++each) {
    const std::string& entry = *each;
    std::size_t equals = entry.find('=');
    if (equals == 0 || equals == std::string::npos) continue;
    std::string name = entry.substr(0, equals), value = entry.substr(equals + 1);
    if (host_only_variable(name)) continue;
    if (dos_names &&
        std::find(dos_only.begin(), dos_only.end(), upper_letters(name)) == dos_only.end()) {
      continue;
    }
    bool plain_name =
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
    // A value that starts with "/" or ":" names a host file (TZ=:/etc/localtime).
    bool plain_value =
        !value.empty() && !value.starts_with("/") && !value.starts_with(":") &&
        value.size() <= 127 && value.find_first_of("<>|\"") == std::string::npos &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c <= '~'; });
    if (!plain_name || !plain_value || entry.size() + 1 > room) continue;
    room -= entry.size() + 1;
    kept.push_back(&entry);
  }
  std::string block;
  for (auto each = kept.rbegin(); each != kept.rend(); ++each) block += **each + '\0';
  std::string dos_path;
  // The machine's interpreter carries DOS's PATH in KEL_DOS_PATH beside the host's PATH.
  std::string machine_path =
      value_of(environment, "KEL_DOS_PATH").value_or(value_of(environment, "PATH").value_or(""));
  for (const std::string& part : split_path(machine_path, ';')) {
    bool dos_form = part.size() >= 2 && part[1] == ':' && part.find('/') == std::string::npos &&
                    std::all_of(part.begin(), part.end(), [](char c) { return c > ' '; });
    if (dos_form && dos_path.size() + part.size() < 120) dos_path += part + ";";
  }
  block += "PATH=" + dos_path + "Z:\\" + '\0';
  block += std::string("COMSPEC=Z:\\COMMAND.COM") + '\0';
  if (std::optional<std::string> blaster = blaster_variable(settings)) block += *blaster + '\0';
  return block + '\0';
}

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

// The environment of the emulator's own process. Without a window it draws nowhere, plays
// nothing and keeps its files in the scratch folder.
std::vector<std::string> emulator_environment(const std::vector<std::string>& environment,
                                              bool headless, const std::string& scratch) {
  std::vector<std::string> result;
  for (const std::string& entry : environment) {
    bool replaced = entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("SDL_AUDIODRIVER=");
    if (headless && entry.starts_with("HOME=")) replaced = true;
    if (!replaced) result.push_back(entry);
  }
  if (headless) {
    result.push_back("SDL_VIDEODRIVER=dummy");
    result.push_back("SDL_AUDIODRIVER=dummy");
    result.push_back("HOME=" + scratch + "/home");
  }
  return result;
}

// The last line in which the emulator said why it gave up, for the message.
std::string emulator_complaint(const std::string& log_path) {
  std::optional<std::string> log = read_host_file(log_path, 1 << 16);
  if (!log) return {};
  std::size_t at = log->rfind("Exit to error:");
  if (at == std::string::npos) return {};
  std::size_t end = log->find('\n', at);
  std::string line = log->substr(at, end == std::string::npos ? std::string::npos : end - at);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string describe_refusal(int error) {
  switch (error) {
    case 2:
      return "DOS cannot find the program file";
    case 3:
      return "DOS cannot find the path";
    case 5:
      return "DOS was refused access to the program file";
    case 8:
      return "the program does not fit into DOS's memory";
    case 11:
      return "the file is not a valid DOS program (damaged or cut short)";
    default:
      return "DOS refused to load it (error " + std::to_string(error) + ")";
  }
}

// A press of the interrupt key while a line waits for its program.
volatile sig_atomic_t break_pressed = 0;

void note_break(int) { break_pressed = 1; }

// While a line runs, the interrupt key stops its program: it is noted (and interrupts the wait)
// instead of ending or being ignored by this process; the handling before comes back after.
class BreakKeyStopsLine {
 public:
  BreakKeyStopsLine() {
    break_pressed = 0;
    struct sigaction noting {};
    noting.sa_handler = note_break;
    ::sigemptyset(&noting.sa_mask);
    ::sigaction(SIGINT, &noting, &old_interrupt_);
  }
  ~BreakKeyStopsLine() { ::sigaction(SIGINT, &old_interrupt_, nullptr); }
  BreakKeyStopsLine(const BreakKeyStopsLine&) = delete;
  BreakKeyStopsLine& operator=(const BreakKeyStopsLine&) = delete;

 private:
  struct sigaction old_interrupt_ {};
};

// Copies what the program has written so far, from where the last copy ended.
void pass_on_output(int from, int to) {
  if (from < 0) return;
  if (!copy_rest(from, to)) {
    // A full disk or a closed pipe: the program runs on all the same, as DOS would have it.
  }
}

void tell(const std::string& program, const std::string& message) {
  std::size_t slash = program.rfind('/');
  std::string text =
      program.substr(slash == std::string::npos ? 0 : slash + 1) + ": " + message + "\n";
  if (!write_all(2, text)) {
    // Standard error is gone: nothing else can be told.
  }
}

// The last letter from Y down that no drive of the machine has, for the scratch drive; 0 when
// none is left.
char free_drive_letter(const std::vector<MachineDrive>& drives) {
  for (char letter = 'Y'; letter >= 'A'; --letter) {
    bool taken = false;
    for (const MachineDrive& drive : drives) taken = taken || drive.letter == letter;
    if (!taken) return letter;
  }
  return 0;
}

// The files through which the terminal's keys reach a program without a window: the launcher
// says in the one that keys are wanted, the bridge appends them to the other.
constexpr std::string_view kKeysWantedName = "WANTKEYS";
constexpr std::string_view kKeysName = "KEYS";

// The terminal, while a program without a window takes its keys: each key as it is typed, not
// shown by the terminal (the program shows what it likes), the break key still the break key.
class KeysFromTerminal {
 public:
  KeysFromTerminal() = default;
  ~KeysFromTerminal() { stop(); }
  KeysFromTerminal(const KeysFromTerminal&) = delete;
  KeysFromTerminal& operator=(const KeysFromTerminal&) = delete;

  bool active() const { return active_; }
  void start() {
    if (active_ || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    struct termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    restore_terminal_on_ending_signal(saved_);
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    if (!active_) forget_terminal_on_ending_signal();
  }
  void stop() {
    if (active_) {
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
      forget_terminal_on_ending_signal();
    }
    active_ = false;
  }
  // Hands what has been typed on to the program, as the keyboard's pairs; a terminal that has
  // gone is given up.
  void pass_on(const std::string& keys_file) {
    char typed[256];
    ssize_t got = ::read(STDIN_FILENO, typed, sizeof typed);
    if (got <= 0) {
      if (got == 0 || errno != EINTR) stop();
      return;
    }
    std::string pairs = keyboard_pairs(std::string_view(typed, static_cast<std::size_t>(got)));
    OwnedFd file(::open(keys_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    // Each key is two bytes, written in one go, so the launcher never reads half of one.
    if (!file.valid() || !write_all(file.get(), pairs)) {
      // The scratch folder is gone with its session; the keys have nowhere to go.
    }
  }

 private:
  struct termios saved_ {};
  bool active_ = false;
};

// The whole milliseconds left until then, none when it is past: a wait that long ends at or
// after it.
int milliseconds_until(std::chrono::steady_clock::time_point then) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(then - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// What the change notices waiting on the scratch folder tell: whether the launcher took the
// request (it removes the file), and whether its report was written whole.
struct Noticed {
  bool taken = false;
  bool reported = false;
  bool keys_wanted = false;  // a program asked for a key and found none
};

Noticed read_notices(int notices) {
  Noticed noticed;
  alignas(struct inotify_event) char events[4096];
  ssize_t got;
  while ((got = ::read(notices, events, sizeof events)) > 0) {
    for (char* at = events; at < events + got;) {
      auto* event = reinterpret_cast<struct inotify_event*>(at);
      std::string_view name(event->len ? event->name : "");
      name = name.substr(0, name.find('\0'));
      if (name == kLauncherReportName && (event->mask & IN_CLOSE_WRITE)) noticed.reported = true;
      if (name == kLauncherRequestName && (event->mask & IN_DELETE)) noticed.taken = true;
      if (name == kKeysWantedName && (event->mask & IN_MODIFY)) noticed.keys_wanted = true;
      at += sizeof(struct inotify_event) + event->len;
    }
  }
  return noticed;
}

}  // namespace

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

// Once the program has ended, its screen is to be taken: says so in the screen folder, and waits
// with the launcher (which writes nothing on the screen while it waits) until the emulator is
// ended from outside, or the line's time limit is up.
static void hold_last_screen(const EmulatorProcess& process, const std::string& screen_folder,
                             std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!write_host_file(screen_folder + "/" + std::string(kScreenHeldName), "")) return;
  while (!process.ended()) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      wait_ms = static_cast<int>(left.count());
    }
    struct pollfd watch = {process.ended_fd(), POLLIN, 0};
    if (::poll(&watch, 1, wait_ms) < 0 && errno != EINTR) return;
  }
}

DosSession::DosSession() = default;

DosSession::~DosSession() { end(false); }

void DosSession::end(bool resident_lost) {
  if (!emulator_) return;
  if (resident_lost && emulator_->lines > 0) resident_lost_ = true;
  // The programs' files are closed by DOS when each ends: nothing in the emulator is kept.
  emulator_->process.reset();
  emulator_.reset();
}

DosProgramOutcome DosSession::run(const DosProgramRun& run) {
  // What was left out of the program's own settings is told however the line ends.
  std::vector<std::string> notes;
  DosProgramOutcome outcome = run_line(run, notes);
  outcome.notes = std::move(notes);
  return outcome;
}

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

DosProgramOutcome DosSession::run_line(const DosProgramRun& run, std::vector<std::string>& notes,
                                       bool retried) {
  LinePlan plan;
  if (std::optional<DosProgramOutcome> refusal = plan_line(run, plan, notes)) return *refusal;
  if (std::optional<DosProgramOutcome> refusal = take_session(run, plan)) return *refusal;
  OwnedFd output;
  if (std::optional<DosProgramOutcome> refusal = write_line_files(run, plan, output)) {
    return *refusal;
  }
  if (plan.starting) {
    if (std::optional<DosProgramOutcome> refusal = start_emulator(run, plan)) return *refusal;
  } else {
    emulator_->process->resume();
  }
  int to = run.output_fd >= 0 ? run.output_fd : 1;
  if (plan.timeout > 0) {
    plan.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(plan.timeout);
  }
  std::optional<DosProgramOutcome> stop = wait_for_report(output.get(), to, plan);
  if (plan.passed_over) notes.emplace_back(kPassedOver);
  if (stop) {
    // A setting the line before changed (one of [dosbox] starts the emulator's hardware anew
    // under its DOS) can leave the session's DOS stopped: the line runs again in a new one.
    if (plan.unanswered && !retried) {
      DosProgramOutcome again = run_line(run, notes, true);
      notes.insert(notes.begin(),
                   "the DOS session stopped answering after the line before (a setting a "
                   "program changed can stop it), so this line runs in a new one");
      if (plan.passed_over && std::find(notes.begin(), notes.end(), kPassedOver) == notes.end()) {
        notes.emplace_back(kPassedOver);
      }
      return again;
    }
    return *stop;
  }
  ++emulator_->lines;
  if (!plan.screen_folder.empty()) {
    hold_last_screen(*emulator_->process, plan.screen_folder, plan.deadline);
  }
  pass_on_output(output.get(), to);
  DosProgramOutcome outcome = read_report(run, plan);
  // Between lines the machine's files are the suite's: a program left resident is held still
  // until the next line, so the guard around each line sees every change the emulator makes.
  if (emulator_ && emulator_->process) emulator_->process->pause();
  return outcome;
}

// The emulator, the program and the drives in the emulator's names, and the settings.
std::optional<DosProgramOutcome> DosSession::plan_line(const DosProgramRun& run, LinePlan& plan,
                                                       std::vector<std::string>& notes) {
  EmulatorLookup lookup = find_emulator(run.environment);
  if (!lookup.path) return refused(2, lookup.message);
  plan.emulator = *lookup.path;

  std::string relative;
  const MachineDrive* program_drive = drive_holding(run.drives, run.program_host_path, relative);
  if (!program_drive) return refused(2, "the program lies on no drive of the machine");
  std::string program = emulator_path(program_drive->letter, split_path(relative, '/'));
  if (program.size() > kMostProgramPath) {
    return refused(3, "its DOS path is longer than DOS takes (" + std::to_string(kMostProgramPath) +
                          " characters)");
  }
  if (program_drive->letter == 'Z' || run.current_drive == 'Z') {
    return refused(15, "drive Z: is the emulator's own and cannot hold the machine's drive");
  }
  char scratch_letter = free_drive_letter(run.drives);
  if (!scratch_letter) return refused(15, "the machine leaves no drive letter for the emulator");

  plan.request.program = program;
  plan.request.tail = run.command_tail.substr(0, kMostTailBytes);
  plan.request.current_drive = run.current_drive;
  plan.request.token = fresh_token();
  for (const MachineDrive& drive : run.drives) {
    if (drive.letter == 'Z') continue;
    if (drive.host_root.find('"') != std::string::npos) {
      return refused(15, "the folder of drive " + std::string(1, drive.letter) +
                             ": holds a double quote, which the emulator cannot mount");
    }
    plan.autoexec.push_back("mount " + std::string(1, drive.letter) + " \"" +
                            batch_text(drive.host_root) + "\"");
    plan.request.directories.push_back(
        emulator_path(drive.letter, split_path(drive.current_directory, '\\')));
  }
  plan.drive = std::string(1, scratch_letter);
  plan.scratch_mount = plan.autoexec.size();
  plan_settings(run, plan, notes);
  return std::nullopt;
}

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

// The session's emulator: the one running when it was started the same way, else a new one.
std::optional<DosProgramOutcome> DosSession::take_session(const DosProgramRun& run,
                                                          LinePlan& plan) {
  // One whose start failed before the emulator ran is made anew as well.
  if (emulator_ && (!emulator_->process || emulator_->process->ended())) end(true);
  if (emulator_ && emulator_->key != plan.key) end(true);
  plan.starting = !emulator_;
  if (!plan.starting) return std::nullopt;
  ScratchFolder folder = ScratchFolder::make(run.machine_folder);
  if (folder.path().empty()) {
    return refused(8, std::string("cannot make a scratch folder: ") + std::strerror(errno));
  }
  emulator_ = std::make_unique<Emulator>(std::move(folder));
  emulator_->key = plan.key;
  emulator_->log_path = emulator_->file("emulator.log");
  return std::nullopt;
}

// This line's files: the input and the output when they are redirected, the environment, and
// the request last, which the launcher takes as the sign to start.
std::optional<DosProgramOutcome> DosSession::write_line_files(const DosProgramRun& run,
                                                              const LinePlan& plan,
                                                              OwnedFd& output) {
  Emulator& session = *emulator_;
  for (std::string_view name : {kLauncherReportName, kLauncherInputName, kLauncherOutputName}) {
    ::unlink(session.file(name).c_str());
  }
  if (run.input_fd >= 0) {
    OwnedFd input(::open(session.file(kLauncherInputName).c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!input.valid() || !copy_rest(run.input_fd, input.get())) {
      return refused(5, std::string("cannot hand the program its input: ") + std::strerror(errno));
    }
  }
  bool capture = plan.headless || run.output_fd >= 0;
  if (capture) {
    if (!write_host_file(session.file(kLauncherOutputName), "")) {
      return refused(61, std::string("cannot write the scratch folder: ") + std::strerror(errno));
    }
    output = OwnedFd(::open(session.file(kLauncherOutputName).c_str(), O_RDONLY | O_CLOEXEC));
  }
  if (!write_host_file(session.file(kLauncherEnvironmentName),
                       environment_block(run.environment, plan.settings)) ||
      !write_host_file(session.file(kRequestDraftName), format_launcher_request(plan.request)) ||
      ::rename(session.file(kRequestDraftName).c_str(),
               session.file(kLauncherRequestName).c_str()) != 0) {
    return refused(61, std::string("cannot write the scratch folder: ") + std::strerror(errno));
  }
  return std::nullopt;
}

// A new emulator starts with the launcher waiting for requests; the first is there.
std::optional<DosProgramOutcome> DosSession::start_emulator(const DosProgramRun& run,
                                                            LinePlan& plan) {
  Emulator& session = *emulator_;
  const std::string& folder = session.scratch.path();
  if (resident_lost_) {
    tell(run.program_host_path,
         "a new DOS session starts: programs left resident by earlier DOS lines are gone");
    resident_lost_ = false;
  }
  const std::string& drive = plan.drive;
  std::vector<std::string>& autoexec = plan.autoexec;
  std::string launch = drive + ":\\" + std::string(kLauncherName) + " " + drive + " S";
  // With no keyboard, a program that reads its input finds it ended at once, unless the keys
  // typed in our terminal are its keyboard.
  if (plan.feeds_keys) {
    launch += " K";
  } else if (plan.headless) {
    launch += " < NUL";
  }
  autoexec.insert(autoexec.begin() + static_cast<std::ptrdiff_t>(plan.scratch_mount),
                  "mount " + drive + " \"" + batch_text(folder) + "\"");
  if (!plan.headless) autoexec.push_back("cls");
  autoexec.push_back(launch);
  autoexec.push_back("exit");
  std::string conf = plan.settings.format() + "[autoexec]\n";
  for (const std::string& line : autoexec) conf += line + "\n";
  std::string launcher(reinterpret_cast<const char*>(kLauncherImage), sizeof kLauncherImage);
  if (!write_host_file(session.file(kLauncherName), launcher) ||
      !write_host_file(session.file("run.conf"), conf) ||
      (plan.feeds_keys && (!write_host_file(session.file(kKeysName), "") ||
                           !write_host_file(session.file(kKeysWantedName), ""))) ||
      (plan.headless && ::mkdir(session.file("home").c_str(), 0700) != 0)) {
    end(false);
    return refused(61, std::string("cannot write the scratch folder: ") + std::strerror(errno));
  }
  session.notices = OwnedFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!session.notices.valid() || ::inotify_add_watch(session.notices.get(), folder.c_str(),
                                                      IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE) < 0) {
    int error = errno;
    end(false);
    return refused(8, std::string("cannot watch the scratch folder: ") + std::strerror(error));
  }
  EmulatorStart start;
  start.program = plan.emulator;
  start.argv = {plan.emulator, "-conf", folder + "/run.conf"};
  start.environment = emulator_environment(run.environment, plan.headless, folder);
  start.working_folder = folder;
  start.log_path = session.log_path;
  if (plan.sandboxed) {
    std::vector<std::string> folders;
    for (const MachineDrive& drive : run.drives) folders.push_back(drive.host_root);
    folders.push_back(folder);
    if (!plan.screen_folder.empty()) folders.push_back(plan.screen_folder);
    // What the owner's own lines mount is the owner's to let programs write, as a drive is.
    folders.insert(folders.end(), plan.owner_paths.begin(), plan.owner_paths.end());
    bool sound = plan.settings.get("mixer", "nosound").value_or("false") != "true";
    if (std::optional<std::string> refusal = confine_start(start, folders, !plan.headless, sound)) {
      end(false);
      return refused(2, *refusal);
    }
  }
  session.process = std::make_unique<EmulatorProcess>(start);
  if (int error = session.process->start_error()) {
    end(false);
    if (error == ENOENT) {
      return refused(2, "the DOS emulator " + plan.emulator + " cannot be started: install the " +
                            "Debian package " + emulator_package());
    }
    return refused(
        8, "the DOS emulator " + plan.emulator + " cannot be started: " + std::strerror(error));
  }
  return std::nullopt;
}

// The wait: for the report, the emulator's end, the time limit or the break key. What the program
// writes is passed on as the emulator hands it over. Nothing when the report came.
std::optional<DosProgramOutcome> DosSession::wait_for_report(int output, int to, LinePlan& plan) {
  Emulator& session = *emulator_;
  const std::optional<std::chrono::steady_clock::time_point>& deadline = plan.deadline;
  int timeout = plan.timeout;
  BreakKeyStopsLine break_key;
  // A session's launcher takes a request at once; one that does not has lost its DOS.
  bool taken = plan.starting;
  // From the first time the program asks for a key, what is typed is its keyboard.
  KeysFromTerminal keys;
  auto take_by = std::chrono::steady_clock::now() + kLongestTake;
  while (true) {
    int wait_ms = deadline ? milliseconds_until(*deadline) : -1;
    if (!taken) {
      int take_ms = milliseconds_until(take_by);
      wait_ms = wait_ms < 0 ? take_ms : std::min(wait_ms, take_ms);
    }
    struct pollfd watch[3] = {{session.notices.get(), POLLIN, 0},
                              {session.process->ended_fd(), POLLIN, 0},
                              {keys.active() ? STDIN_FILENO : -1, POLLIN, 0}};
    int ready = ::poll(watch, 3, wait_ms);
    if (break_pressed) {
      pass_on_output(output, to);
      end(true);
      return stopped("stopped before it ended (the break key)");
    }
    if (ready < 0 && errno == EINTR) continue;
    auto now = std::chrono::steady_clock::now();
    if (ready == 0 && !taken && now >= take_by) {
      if (::access(session.file(kLauncherRequestName).c_str(), F_OK) != 0) {
        taken = true;
        continue;
      }
      plan.unanswered = true;
      end(true);
      return stopped("the DOS session stopped answering");
    }
    // Woken before either time was up: look again.
    if (ready == 0 && (!deadline || now < *deadline)) continue;
    if (ready == 0) {
      pass_on_output(output, to);
      end(true);
      return stopped("stopped after " + std::to_string(timeout) +
                     (timeout == 1 ? " second, its time limit" : " seconds, its time limit"));
    }
    if (watch[0].revents & POLLIN) {
      Noticed noticed = read_notices(session.notices.get());
      taken = taken || noticed.taken;
      if (noticed.keys_wanted && plan.feeds_keys) keys.start();
      pass_on_output(output, to);
      if (noticed.reported && take_report(plan)) return std::nullopt;
    }
    if (watch[2].revents & POLLIN) {
      keys.pass_on(session.file(kKeysName));
    } else if (watch[2].revents & (POLLHUP | POLLERR)) {
      keys.stop();
    }
    if (watch[1].revents & (POLLIN | POLLHUP)) {
      // The emulator ended before the program did; its report may still have come first.
      if (::access(session.file(kLauncherReportName).c_str(), F_OK) == 0 && take_report(plan)) {
        return std::nullopt;
      }
      pass_on_output(output, to);
      return emulator_ended();
    }
  }
}

// The report in the scratch folder, when it is the launcher's answer to this line's request.
// Anyone else's (the program's, written onto the scratch drive) is removed and the wait goes on.
bool DosSession::take_report(LinePlan& plan) {
  std::string path = emulator_->file(kLauncherReportName);
  std::optional<std::string> text = read_host_file(path, kMostReport);
  if (!text) return false;
  LauncherReport report = parse_launcher_report(*text);
  if (report_answers(report, plan.request)) {
    plan.report = std::move(report);
    return true;
  }
  ::unlink(path.c_str());
  plan.passed_over = true;
  return false;
}

// Why the line stopped when the emulator ended under it.
DosProgramOutcome DosSession::emulator_ended() {
  EmulatorEnd ended = emulator_->process->wait();
  std::string complaint = emulator_complaint(emulator_->log_path);
  std::optional<std::string> unconfined = sandbox_failure(emulator_->log_path);
  end(true);
  if (unconfined) return refused(2, *unconfined);
  if (ended.signal != 0) {
    return stopped("the DOS emulator was ended by signal " + std::to_string(ended.signal),
                   ended.signal);
  }
  return stopped(complaint.empty() ? "stopped before it ended (the break key, or its window closed)"
                                   : "the DOS emulator gave up: " + complaint);
}

// How the program ended, and where it left the machine: only what the request set up.
DosProgramOutcome DosSession::read_report(const DosProgramRun& run, const LinePlan& plan) {
  const LauncherReport& report = plan.report;
  if (report.damaged) {
    end(true);
    return stopped(
        "it freed or wrote over the memory of the launcher that runs it, so the DOS "
        "session ends");
  }
  DosProgramOutcome outcome;
  switch (report.kind) {
    case LauncherReport::Kind::exited:
      outcome.end = DosRunEnd::exited;
      outcome.exit_code = report.number & 0xff;
      break;
    case LauncherReport::Kind::load_refused:
    case LauncherReport::Kind::bad_program:
      outcome = refused(report.number, describe_refusal(report.number));
      break;
    case LauncherReport::Kind::setup_refused:
      outcome = refused(report.number == 0 ? 3 : report.number,
                        "DOS cannot make " +
                            refused_request_line(report, plan.request)
                                .value_or("the machine's drive and directories") +
                            " current");
      break;
    case LauncherReport::Kind::unreadable:
      end(true);
      return stopped("the launcher's report could not be read");
  }
  take_reported_places(report, plan.request, run.drives, outcome);
  return outcome;
}

}  // namespace kel::emulator
