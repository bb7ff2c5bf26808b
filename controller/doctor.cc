// kel doctor: says whether this host can run the machine and its DOS programs, and what to
// install or set where it cannot.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "controller/request_checks.h"
#include "controller/verbs.h"
#include "emulator/confined_start.h"
#include "emulator/emulator_settings.h"
#include "emulator/scratch_files.h"
#include "platform/dos_path.h"
#include "platform/host_platform.h"
#include "platform/machine_file_places.h"
#include "platform/machine_setup.h"
#include "platform/machine_state.h"
#include "platform/request_lock.h"
#include "platform/temporary_files.h"

namespace kel {

namespace {

void line(const char* what, const std::string& text) {
  std::printf("%-14s %s\n", what, text.c_str());
}

// The words of a request's line "PID<TAB>kel VERB ARGUMENTS...".
std::vector<std::string> request_words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = line.find('\t');
  at = at == std::string::npos ? 0 : at + 1;
  while (at < line.size()) {
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The directories where a run that was cut off may have left temporaries: each drive's root and
// current directory, \KEL and \KELSTAGE, and every directory the cut-off request named.
std::vector<std::string> places_to_look(HostPlatform& platform,
                                        const std::vector<std::string>& request) {
  std::vector<std::string> candidates;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    if (!platform.drive_exists(drive)) continue;
    std::string root = std::string(1, drive) + ":\\";
    candidates.push_back(root);
    if (Result<std::string> current = platform.current_directory(drive)) {
      candidates.push_back(root + current->substr(1));
    }
  }
  char current = platform.current_drive();
  candidates.push_back(std::string(1, current) + ":\\KEL");
  candidates.push_back(std::string(1, current) + ":\\KELSTAGE");
  for (const std::string& word : request) {
    candidates.push_back(word);
    candidates.push_back(std::string(1, current) + ":\\KEL\\" + word);
  }
  std::vector<std::string> places;
  for (const std::string& candidate : candidates) {
    Result<ResolvedPath> where = platform.resolve(candidate);
    if (!where || !where->exists || !where->is_directory) continue;
    std::string place = where->dos.back() == '\\' ? where->dos : where->dos + "\\";
    if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
  }
  return places;
}

// Names the archives a cut-off zip or add was making, left cut short under their names; gives
// how many.
std::size_t damaged_archives(HostPlatform& platform, const std::vector<std::string>& request) {
  std::size_t damaged = 0;
  std::vector<std::string> looked_at;
  for (const std::string& word : request) {
    for (const std::string& candidate :
         {word, std::string(1, platform.current_drive()) + ":\\" + word}) {
      Result<ResolvedPath> where = platform.resolve(candidate);
      if (!where || !where->exists || where->is_directory) continue;
      if (std::find(looked_at.begin(), looked_at.end(), where->dos) != looked_at.end()) continue;
      looked_at.push_back(where->dos);
      Status whole = looks_like_whole_zip(platform, where->dos);
      std::string why = whole.failed() ? whole.message() : std::string();
      if (why.find("truncated") == std::string::npos && why.find("damaged") == std::string::npos) {
        continue;
      }
      line("damaged:", where->dos + ", an archive the cut-off request was making, " + why);
      ++damaged;
    }
  }
  return damaged;
}

// Reports, and with clean removes, what killed runs left: the temporaries of the suite's tools
// whose owners are gone, and the files of a request that was cut off. \KELSTAGE's files are only
// named: they may be the one copy of what a zip was making. Gives how many are still there.
std::size_t leftovers(HostPlatform& platform, const std::string& folder, bool clean) {
  std::optional<std::string> cut_off = interrupted_request(folder);
  std::vector<std::string> request = cut_off ? request_words(*cut_off) : std::vector<std::string>{};
  if (cut_off) {
    std::size_t tab = cut_off->find('\t');
    line("request:", "\"" + cut_off->substr(tab == std::string::npos ? 0 : tab + 1) +
                         "\" was cut off before it ended" + (clean ? " (forgotten now)" : ""));
    if (clean) clear_interrupted_request(folder);
  }
  std::size_t left = cut_off && !clean ? 1 : 0;
  for (const std::string& place : places_to_look(platform, request)) {
    Result<std::vector<DirEntry>> entries = platform.list_directory(place, "*.*");
    if (!entries) continue;
    for (const DirEntry& entry : *entries) {
      std::string path = place + entry.name;
      bool stale = is_stale_temporary(platform, path);
      // The capture and the record of a request that was cut off are no one's now.
      bool cut_off_file = cut_off && (dos_upper(entry.name) == "KEL2ZIP.DAT" ||
                                      dos_upper(entry.name) == "KELEXIT.DAT");
      if (entry.info.is_directory || (!stale && !cut_off_file)) continue;
      bool removed = clean && platform.delete_file(path) == DosError::none;
      line(stale ? "temporary:" : "leftover:",
           path + (stale ? ", left by a run that was killed" : "") + (removed ? " (removed)" : ""));
      if (!removed) ++left;
    }
  }
  left += damaged_archives(platform, request);
  for (const std::string& scratch : emulator::abandoned_scratch_folders(folder)) {
    bool removed = clean && emulator::remove_abandoned_scratch_folder(scratch);
    line("scratch:", scratch + ", the DOS emulator's, left by a run that was killed" +
                         (removed ? " (removed)" : ""));
    if (!removed) ++left;
  }
  std::string staging = std::string(1, platform.current_drive()) + ":\\KELSTAGE";
  Result<std::vector<DirEntry>> staged = platform.list_directory(staging, "*.*");
  if (staged && !staged->empty()) {
    line("staging:", staging + " holds " + std::to_string(staged->size()) +
                         " entries of a zip that did not end; look at them (kel shell), keep what "
                         "you need, then erase them and remove " +
                         staging);
    ++left;
  }
  return left;
}

// The machine's own files are plain files or not there (the launcher's check below wants it
// there): a folder, a link, a FIFO or a device in the place of one is named, and with repair
// moved aside whole under a name beside it, since what it holds may be someone's work.
bool machine_files_are_files(const std::string& folder, bool repair) {
  Result<MachineState> state = MachineStore(folder).load();
  if (!state) return true;  // the machine's line names it
  FolderEntries folders;
  bool sound = true;
  for (const MachineFilePlace& place : machine_file_places(*state, folders)) {
    if (!place.entry) continue;
    HostEntryKind kind = host_entry_kind(place.folder + "/" + *place.entry);
    if (kind == HostEntryKind::none || kind == HostEntryKind::file) continue;
    std::string what = place.dos_path + ", a file of the machine's own, is " +
                       entry_kind_words(kind) + ", not a file";
    if (!repair) {
      line("machine file:", what + " (kel doctor --repair moves it aside)");
      sound = false;
      continue;
    }
    Result<std::string> aside = move_aside(place.folder, *place.entry);
    if (!aside) {
      line("machine file:", what + "; it cannot be moved aside: " + aside.error().message());
      sound = false;
      continue;
    }
    line("machine file:", what + "; moved aside to " + dos_path_beside(place.dos_path, *aside));
  }
  return sound;
}

// C:\COMMAND.COM as the machine wrote it: one that was changed is never run (the interpreter
// starts in its place), but it is named, and with repair written back.
bool launcher_is_sound(const std::string& folder, bool repair) {
  if (launcher_is_intact(folder)) return true;
  if (!machine_interpreter(folder)) {
    line("launcher:",
         "C:\\COMMAND.COM is not the machine's launcher, and the machine records no "
         "interpreter to write it back for");
    return false;
  }
  if (repair) {
    Status written = repair_launcher(folder);
    line("launcher:", written.failed()
                          ? "C:\\COMMAND.COM cannot be written back: " + written.message()
                          : "C:\\COMMAND.COM was changed; written back");
    return !written.failed();
  }
  line("launcher:",
       "C:\\COMMAND.COM has been changed; it is never run, the interpreter starts in its place "
       "(kel doctor --repair writes it back)");
  return false;
}

const SwitchTable kDoctorSwitches = {
    {{"--clean", nullptr, "removes what killed runs left"},
     {"--repair", nullptr, "writes the launcher back and moves aside what is no file"}}};

int doctor(const Arguments& arguments) {
  Result<SwitchesRead> read = read_switches("doctor", arguments, kDoctorSwitches);
  if (!read) return fail(read.error());
  if (!read->operands.empty()) return fail("usage: kel doctor [--clean] [--repair]");
  bool clean = read->has("--clean"), repair = read->has("--repair");
  bool sound = true;

  std::string folder = machine_folder_from_environment();
  Result<std::unique_ptr<HostPlatform>> opened = HostPlatform::open(folder);
  line("machine:", opened ? folder : opened.error().message());
  std::unique_ptr<HostPlatform> platform = opened ? std::move(*opened) : nullptr;
  sound = sound && platform != nullptr;

  std::string interpreter = host_program_directory() + "/" + kInterpreterProgram;
  bool has_interpreter = ::access(interpreter.c_str(), X_OK) == 0;
  line("interpreter:", has_interpreter ? interpreter : interpreter + " is missing");
  sound = sound && has_interpreter;

  DosEmulatorStatus emulator = dos_emulator_status(host_environment());
  line("DOS emulator:",
       emulator.emulator ? *emulator.emulator : emulator.emulator.error().message());
  sound = sound && emulator.emulator.ok();
  line("DOS programs:", emulator.headless ? "run without a window (KEL_HEADLESS=1, or no display)"
                                          : "run in the emulator's window");
  emulator::SandboxStatus sandbox = emulator::sandbox_status(host_environment(), folder);
  if (!sandbox.wanted) {
    line("sandbox:", "none: the machine lets DOS programs run without one (sandbox=no)");
  } else {
    line("sandbox:",
         sandbox.program ? *sandbox.program + ", which holds only the machine" : sandbox.message);
    sound = sound && sandbox.program.has_value();
  }

  if (platform) {
    std::string settings = folder + "/" + std::string(emulator::kMachineSettingsName);
    bool has_settings = ::access(settings.c_str(), R_OK) == 0;
    line("settings:", has_settings ? settings : settings + " is missing: built-in settings hold");
    sound = machine_files_are_files(folder, repair) && sound;
    sound = launcher_is_sound(folder, repair) && sound;
    std::size_t left = leftovers(*platform, folder, clean);
    if (left > 0 && !clean) {
      std::printf(
          "Runs that were cut off left what is named above: kel doctor --clean removes "
          "the temporaries and forgets the request.\n");
    }
  }
  std::printf("%s\n", sound ? "Everything needed is here." : "Something is missing: see above.");
  // The verb's verdict, as check's: something needed is missing.
  return sound ? 0 : 1;
}

}  // namespace

const std::vector<Verb>& doctor_verbs() {
  static const std::vector<Verb> verbs = {
      {"doctor", "kel doctor [--clean] [--repair]",
       "Says whether the machine opens, the interpreter is built beside kel, the DOS emulator\n"
       "is installed (KEL_DOS_EMULATOR names another), whether DOS programs get a window, and\n"
       "where the emulator's settings are. Exits 1 when something needed is missing.\n"
       "It also names what runs that were killed left: a request that was cut off, temporaries\n"
       "of the archivers and of copy whose owners are gone, the capture of a cut-off unpack,\n"
       "and files in \\KELSTAGE, an archive a cut-off zip left cut short, and the DOS\n"
       "emulator's scratch folders that this machine's killed runs left; with --clean it\n"
       "removes the temporaries, those scratch folders and the cut-off request's files and\n"
       "forgets the request, and never touches \\KELSTAGE. It names a C:\\COMMAND.COM that was\n"
       "changed (it is never run), and any of the machine's own files that is a folder, a link\n"
       "or a device, not a file; --repair writes the machine's launcher back and moves such a\n"
       "one aside, whole, to NAME.KEL-SAVED-N beside it.\n",
       doctor, &kDoctorSwitches},
  };
  return verbs;
}

}  // namespace kel
