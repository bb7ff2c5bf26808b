// The session's life: a line planned, the session that serves it taken or a new emulator started
// with the launcher, the wait handed over, and the emulator ended when the session ends. The
// launcher's protocol, the settings, the wait and the output have files of their own.
#include "emulator/dos_session.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "emulator/confined_start.h"
#include "emulator/emulator_names.h"
#include "emulator/line_output.h"
#include "emulator/session_line.h"
#include "kel_launcher_image.h"

namespace kel::emulator {

DosProgramOutcome refused(int dos_error, std::string message) {
  DosProgramOutcome outcome;
  outcome.end = DosRunEnd::refused;
  outcome.dos_error = dos_error;
  outcome.message = std::move(message);
  return outcome;
}

DosProgramOutcome stopped(std::string message, int signal) {
  DosProgramOutcome outcome;
  outcome.end = DosRunEnd::stopped;
  outcome.signal = signal;
  outcome.message = std::move(message);
  return outcome;
}

namespace {

constexpr std::string_view kPassedOver =
    "a report that was not the launcher's was written and passed over";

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

// The host folders the sandbox binds: the drives, the scratch folder, the screen folder and what
// the owner's own lines mount, which is the owner's to let programs write, as a drive is.
std::vector<std::string> bound_folders(const std::vector<MachineDrive>& drives,
                                       const std::string& scratch, const std::string& screen_folder,
                                       const std::vector<std::string>& owner_paths) {
  std::vector<std::string> folders;
  for (const MachineDrive& drive : drives) folders.push_back(drive.host_root);
  folders.push_back(scratch);
  if (!screen_folder.empty()) folders.push_back(screen_folder);
  folders.insert(folders.end(), owner_paths.begin(), owner_paths.end());
  return folders;
}

}  // namespace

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
  if (!write_start_files(plan)) {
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
    std::vector<std::string> folders =
        bound_folders(run.drives, folder, plan.screen_folder, plan.owner_paths);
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

// The scratch folder's files for a new emulator: the launcher, the settings whose start-up lines
// mount the scratch drive and start the launcher, and the files the keys pass through. False
// with errno set when the folder refused one.
bool DosSession::write_start_files(LinePlan& plan) {
  Emulator& session = *emulator_;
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
                  "mount " + drive + " \"" + batch_text(session.scratch.path()) + "\"");
  if (!plan.headless) autoexec.push_back("cls");
  autoexec.push_back(launch);
  autoexec.push_back("exit");
  std::string conf = plan.settings.format() + "[autoexec]\n";
  for (const std::string& line : autoexec) conf += line + "\n";
  std::string launcher(reinterpret_cast<const char*>(kLauncherImage), sizeof kLauncherImage);
  return write_host_file(session.file(kLauncherName), launcher) &&
         write_host_file(session.file("run.conf"), conf) &&
         (!plan.feeds_keys || (write_host_file(session.file(kKeysName), "") &&
                               write_host_file(session.file(kKeysWantedName), ""))) &&
         (!plan.headless || ::mkdir(session.file("home").c_str(), 0700) == 0);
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

}  // namespace kel::emulator
