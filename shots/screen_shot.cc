// The road of one shot: a private machine holding a copy of the archive's place, a display of
// the shot's own, kel run started there, the emulator's window watched until the time is up or
// the program has ended, the emulator's screenshot keys pressed, and everything ended again.
#include "shots/screen_shot.h"

#include <time.h>

#include <chrono>
#include <cmath>

#include "emulator/dos_program.h"
#include "emulator/emulator_settings.h"
#include "emulator/launcher_files.h"
#include "emulator/scratch_files.h"
#include "platform/background_process.h"
#include "platform/host_folders.h"
#include "platform/host_platform.h"
#include "platform/machine_setup.h"
#include "saves/changes_archive.h"
#include "shots/emulator_window.h"
#include "shots/virtual_display.h"

namespace kel::shots {

namespace {

using Clock = std::chrono::steady_clock;

// How long the run may take to bring the emulator's window up: the unpack comes first.
constexpr std::chrono::seconds kLongestToWindow{120};
// How long the emulator may take to write its screenshot once asked, the keys pressed again at
// each third of it; on a machine busy on every core it has taken over five seconds.
constexpr std::chrono::seconds kLongestToPicture{15};
constexpr std::size_t kLongestLog = 1 << 16;

void pause_milliseconds(int milliseconds) {
  struct timespec pause {
    0, milliseconds * 1000000L
  };
  ::nanosleep(&pause, nullptr);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Error refused(std::string words) { return Error::in_words(std::move(words)); }

// Copies one file of the user's machine into the private one, in pieces.
Status copy_file(FileCalls& from, const std::string& from_path, FileCalls& to,
                 const std::string& to_path) {
  Result<OwnedHandle> source = owned(from, from.open_file(from_path, Access::read));  // only read
  if (!source) return source.error();
  Result<OwnedHandle> target = owned(to, to.create_file(to_path));
  if (!target) return target.error();
  std::vector<char> buffer(1 << 20);
  Status copied = Error::none();
  while (!copied.failed()) {
    Result<std::size_t> got = from.read(source->get(), buffer.data(), buffer.size());
    if (!got) copied = got.error();
    if (!got || *got == 0) break;
    Result<std::size_t> put = to.write(target->get(), buffer.data(), *got);
    if (!put) copied = put.error();
    if (put && *put != *got) copied = Error(DosError::disk_full).about(to_path);
  }
  source->reset();
  Status closed = target->close();
  return copied.failed() ? copied : closed;
}

// The parts of a directory with drive: "C:\GAMES\X" gives "C:\GAMES", "C:\GAMES\X".
std::vector<std::string> directories_down_to(const std::string& directory) {
  std::vector<std::string> made;
  for (std::size_t at = directory.find('\\', 3); at != std::string::npos;
       at = directory.find('\\', at + 1)) {
    made.push_back(directory.substr(0, at));
  }
  if (directory.size() > 3) made.push_back(directory);
  return made;
}

// The private machine: its own drive at the program directory's letter, \KEL there, the
// directory at the same DOS path holding copies of the archive and of what its run reads beside
// it; the user's emulator settings.
Result<std::unique_ptr<HostPlatform>> private_machine(Platform& machine, const ShotRequest& request,
                                                      const std::string& folder) {
  std::string machine_folder = folder + "/machine";
  char drive = request.directory[0];
  if (Status made = create_machine(machine_folder, request.program_folder + "/kelcmd");
      made.failed()) {
    return made;
  }
  // The machine's emulator settings, but no host program out of an archive runs unattended,
  // whatever the machine allows its user.
  std::string settings_name = "/" + std::string(emulator::kMachineSettingsName);
  std::string settings =
      emulator::read_host_file(request.machine_folder + settings_name, 1 << 20).value_or("");
  if (!emulator::write_host_file(machine_folder + settings_name,
                                 settings + "\n[kel]\nhost-programs=no\n")) {
    return refused("cannot write the emulator settings of the shot's machine");
  }
  if (drive != 'C') {
    std::string drive_folder = folder + "/drive";
    if (Status made = make_host_folder(drive_folder); made.failed()) return made;
    if (Status mounted = mount_drive(machine_folder, drive, drive_folder); mounted.failed()) {
      return mounted;
    }
  }
  Result<std::unique_ptr<HostPlatform>> opened = HostPlatform::open(machine_folder);
  if (!opened) return opened;
  HostPlatform& copy = **opened;
  if (drive != 'C') {
    if (Status made = copy.make_directory(std::string(1, drive) + ":\\KEL"); made.failed()) {
      return made;
    }
    if (Status current = copy.set_current_drive(drive); current.failed()) return current;
  }
  for (const std::string& directory : directories_down_to(request.directory)) {
    if (Status made = copy.make_directory(directory); made.failed()) return made;
  }
  std::string base = request.archive.substr(0, request.archive.rfind('.'));
  std::vector<std::string> names = {request.archive, saves::changes_archive_name(request.archive),
                                    base + std::string(emulator::kProgramSettingsExtension)};
  std::string place = request.directory.size() > 3 ? request.directory + "\\" : request.directory;
  for (const std::string& name : names) {
    Result<ResolvedPath> found = machine.resolve(place + name);
    if (name != request.archive && (!found || !found->exists)) continue;
    if (!found || !found->exists || found->is_directory) {
      return refused("no archive " + place + name);
    }
    if (Status copied = copy_file(machine, found->dos, copy, place + name); copied.failed()) {
      return refused("cannot copy " + found->dos + " for the shot: " + copied.message());
    }
  }
  return opened;
}

// The run's environment: the private machine, the private display with the emulator's window on
// it, and the emulator's screenshots into the shot's folder; no sound, none of the user's own
// emulator settings, and a time limit standing behind the shot.
std::vector<std::string> run_environment(const ShotRequest& request, const std::string& folder,
                                         const std::string& display) {
  std::vector<std::string> environment;
  static const std::vector<std::string_view> kReplaced = {
      "KEL_MACHINE=",     "DISPLAY=",         "WAYLAND_DISPLAY=", "KEL_HEADLESS=",
      "KEL_DOS_TIMEOUT=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "HOME=",
      "XAUTHORITY=",      "KEL_DOS_SCREEN=",  "COMSPEC="};
  for (const std::string& entry : request.environment) {
    bool replaced = false;
    for (std::string_view name : kReplaced) replaced = replaced || entry.starts_with(name);
    if (!replaced) environment.push_back(entry);
  }
  int limit = static_cast<int>(std::ceil(request.after_seconds)) + 60;
  environment.push_back("KEL_MACHINE=" + folder + "/machine");
  environment.push_back("DISPLAY=" + display);
  environment.push_back("XAUTHORITY=" + folder + "/authority");
  environment.push_back("KEL_HEADLESS=0");
  // The machine's interpreter stands on C: whichever drive the program is on.
  environment.push_back("COMSPEC=C:\\COMMAND.COM");
  environment.push_back("KEL_DOS_TIMEOUT=" + std::to_string(limit));
  environment.push_back("SDL_AUDIODRIVER=dummy");
  environment.push_back("HOME=" + folder + "/home");
  environment.push_back(std::string(emulator::kScreenFolderVariable) + "=" + folder + "/screen");
  return environment;
}

// What the run said, for a shot that found no window: kel's own lines, else its last one.
std::string run_said(const std::string& log_path) {
  std::string log = emulator::read_host_file(log_path, kLongestLog).value_or("");
  std::string said, last;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    last = line;
    if (line.starts_with("kel: ")) said += (said.empty() ? "" : "; ") + line.substr(5);
  }
  return said.empty() ? last : said;
}

// The emulator's screenshot, once it is written whole.
std::optional<Picture> written_picture(const std::string& folder) {
  for (const std::string& name : host_folder_file_names(folder)) {
    if (!name.ends_with(".png")) continue;
    std::optional<std::string> bytes = emulator::read_host_file(folder + "/" + name, 64 << 20);
    if (!bytes) continue;
    Result<Picture> picture = read_png(*bytes);
    if (picture) return *picture;
  }
  return std::nullopt;
}

// Whether the program has ended, its last screen standing: the bridge says so in the folder.
bool program_has_ended(const std::string& screen_folder) {
  return host_file_exists(screen_folder + "/" + std::string(emulator::kScreenHeldName));
}

// Whether the emulator's title names a program of the archive's as the one DOS runs, rather than
// its own shell or the bridge's launcher: the emulator's start is over then. A title of another
// form never does, and the time counts from the window's coming.
bool names_the_program(const std::string& title) {
  std::size_t at = title.rfind("Program:");
  if (at == std::string::npos) return false;
  std::string name = title.substr(at + 8);
  name.erase(0, name.find_first_not_of(' '));
  std::string launcher(emulator::kLauncherName.substr(0, emulator::kLauncherName.find('.')));
  return !name.empty() && name != "DOSBOX" && name != launcher;
}

// The moment a shot's screen is due: the emulator's window, when the time began, and whether
// the program had ended by then.
struct ScreenDue {
  unsigned long window = 0;
  Clock::time_point started;
  bool program_ended = false;
};

// Watches the shot's display until its screen is due: the emulator's window, then the program
// named in its title, then the time asked for or the program's end. A run that ends first is
// refused with what it said.
Result<ScreenDue> wait_for_screen(DisplayConnection& connection, BackgroundProcess& run,
                                  const ShotRequest& request, const std::string& folder,
                                  const std::string& run_log) {
  Clock::time_point started = Clock::now();
  std::optional<unsigned long> window;
  bool program_runs = false;
  while (true) {
    if (!window) {
      window = connection.emulator_window();
      if (window) started = Clock::now();
    }
    if (window && !program_runs && names_the_program(connection.title(*window))) {
      // The time counts from the program's start, once the emulator's own start is over.
      program_runs = true;
      started = Clock::now();
    }
    if (window) {
      bool ended = program_has_ended(folder + "/screen");
      if (ended || seconds_since(started) >= request.after_seconds) {
        return ScreenDue{*window, started, ended};
      }
      if (!run.running()) {
        // The emulator went before its time (the program's own time limit, a crash).
        std::string said = run_said(run_log);
        return refused("the run ended before its screen could be taken" +
                       (said.empty() ? std::string() : ": " + said));
      }
    } else if (!run.running() || seconds_since(started) > kLongestToWindow.count()) {
      std::string said = run_said(run_log);
      return refused("the run showed no program's screen" +
                     (said.empty() ? std::string() : ": " + said));
    }
    pause_milliseconds(10);
  }
}

// The emulator's screenshot keys pressed, up to three times, until its picture is written.
std::optional<Picture> screenshot(DisplayConnection& connection, unsigned long window,
                                  const std::string& screen_folder) {
  std::optional<Picture> picture;
  Clock::time_point asked = Clock::now();
  for (int press = 0; press < 3 && !picture; ++press) {
    if (!connection.press_screenshot_keys(window)) break;
    while (!picture && seconds_since(asked) < (press + 1) * kLongestToPicture.count() / 3.0) {
      pause_milliseconds(10);
      picture = written_picture(screen_folder);
    }
  }
  return picture;
}

}  // namespace

Result<Shot> take_shot(Platform& machine, const ShotRequest& request) {
  if (request.directory.size() < 3 || request.directory[1] != ':') {
    return refused("the program directory " + request.directory + " names no drive");
  }
  emulator::ScratchFolder scratch = emulator::ScratchFolder::make(request.machine_folder);
  if (scratch.path().empty()) return refused("cannot make a scratch folder for the shot");
  const std::string& folder = scratch.path();
  for (const char* sub : {"/screen", "/home"}) {
    if (Status made = make_host_folder(folder + sub); made.failed()) return made;
  }
  Result<std::unique_ptr<HostPlatform>> copy = private_machine(machine, request, folder);
  if (!copy) return copy.error();

  Result<VirtualDisplay> display =
      VirtualDisplay::start(request.display_server, request.environment, folder + "/authority");
  if (!display) return display.error();
  BackgroundStart start;
  start.argv = {request.program_folder + "/kel", "run", request.directory, request.archive};
  start.environment = run_environment(request, folder, display->name());
  start.output_path = folder + "/run.log";
  Result<BackgroundProcess> run = BackgroundProcess::start(start);
  if (!run) return refused("cannot start kel run for the shot: " + run.error().message());

  // The window, then the time or the program's end.
  std::optional<DisplayConnection> connection;
  for (int attempt = 0; attempt < 100 && !connection; ++attempt) {
    connection = DisplayConnection::open(display->name());
    if (!connection) pause_milliseconds(20);
  }
  if (!connection) return refused("cannot reach the shot's own display " + display->name());
  Result<ScreenDue> due = wait_for_screen(*connection, *run, request, folder, start.output_path);
  if (!due) return due.error();
  Shot shot;
  shot.program_ended = due->program_ended;
  shot.taken_after = seconds_since(due->started);
  std::optional<Picture> picture = screenshot(*connection, due->window, folder + "/screen");
  // The display goes, and with it the emulator's window: the emulator ends, and the run with it.
  connection.reset();
  display->end();
  if (!run->wait_for(10000)) run->end();
  if (!picture) return refused("the emulator wrote no picture of its screen");
  shot.picture = std::move(*picture);
  return shot;
}

}  // namespace kel::shots
