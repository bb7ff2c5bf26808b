// Confining a program's own settings: the keys that reach the host left out, and mounts let
// through only onto the machine's drives.
#include "emulator/program_settings.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <string_view>

#include "emulator/emulator_names.h"

namespace kel::emulator {

namespace {

// Sections that reach host devices or the network as a whole.
constexpr std::string_view kHostSections[] = {"serial", "ipx",      "printer", "parallel",
                                              "ne2000", "ethernet", "modem"};

// Keys that name host files or devices.
struct HostKey {
  std::string_view section, name;
};
constexpr HostKey kHostKeys[] = {
    {"dosbox", "captures"}, {"dosbox", "language"}, {"sdl", "mapperfile"}, {"midi", "midiconfig"},
    {"midi", "mididevice"}, {"render", "glshader"}, {"render", "shader"},
};

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    std::size_t end = at;
    if (line[at] == '"') {
      end = line.find('"', at + 1);
      end = end == std::string_view::npos ? line.size() : end + 1;
    } else {
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    }
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// The command a line runs, as the emulator's shell finds it: "@Z:\MOUNT.COM" is "mount".
std::string command_of(std::string_view word) {
  if (!word.empty() && word.front() == '@') word.remove_prefix(1);
  std::size_t cut = word.find_last_of("\\:/");
  if (cut != std::string_view::npos) word.remove_prefix(cut + 1);
  std::string name = lower_letters(word);
  for (std::string_view extension : {".com", ".exe", ".bat"}) {
    if (name.ends_with(extension)) name.resize(name.size() - extension.size());
  }
  return name;
}

// Whether a value names something on the host: a path with a slash, or one of the home folder.
bool names_host_path(std::string_view value) {
  return value.find('/') != std::string_view::npos || value.starts_with("~");
}

bool is_host_key(const std::string& section, const std::string& name) {
  for (std::string_view each : kHostSections) {
    if (section == each) return true;
  }
  for (const HostKey& key : kHostKeys) {
    if (section == key.section && name == key.name) return true;
  }
  return false;
}

std::string unquoted(std::string word) {
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
    word = word.substr(1, word.size() - 2);
  }
  return word;
}

// Options that reach a real device of the host, or take a drive away.
bool is_host_option(const std::string& option) {
  std::string name = lower_letters(option);
  return name == "-u" || name.starts_with("-ioctl") || name == "-usecd" || name == "-aspi" ||
         name == "-noioctl";
}

// Options followed by a value.
bool takes_value(const std::string& option) {
  static const std::string_view kWithValue[] = {"-t",  "-label", "-freesize", "-size",
                                                "-fs", "-ide",   "-el",       "-chs"};
  std::string name = lower_letters(option);
  return std::any_of(std::begin(kWithValue), std::end(kWithValue),
                     [&](std::string_view each) { return name == each; });
}

MountLine confined_mount(const std::string& command, const std::vector<std::string>& words,
                         const std::vector<MachineDrive>& drives, const std::string& taken) {
  if (words.size() < 3) return {{}, "it names no drive letter and no DOS path"};
  std::string letter = words[1];
  if (letter.size() == 2 && letter[1] == ':') letter.resize(1);
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
    return {{}, "it names no drive letter"};
  }
  char upper = upper_letter(letter[0]);
  if (taken.find(upper) != std::string::npos) {
    return {{}, std::string("drive ") + upper + ": is the machine's"};
  }
  std::string line = command + " " + std::string(1, upper);
  std::size_t paths = 0;
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.starts_with("-")) {
      if (is_host_option(word)) return {{}, "the option " + word + " reaches the host"};
      line += " " + word;
      if (takes_value(word) && i + 1 < words.size()) {
        if (names_host_path(words[i + 1]) || words[i + 1].find('"') != std::string::npos) {
          return {{}, "the value " + words[i + 1] + " names a host path"};
        }
        line += " " + words[++i];
      }
      continue;
    }
    std::string host = host_path_inside_drive(drives, unquoted(word));
    if (host.empty())
      return {{}, word + " is not a DOS path of a file inside the machine's drives"};
    line += " \"" + batch_text(host) + "\"";
    ++paths;
  }
  if (paths == 0) return {{}, "it names nothing to mount"};
  return {line, {}};
}

}  // namespace

MountLine confine_mount_line(const std::string& line, const std::vector<MachineDrive>& drives,
                             const std::string& taken) {
  std::vector<std::string> words = words_of(line);
  std::string command = words.empty() ? "" : command_of(words[0]);
  if (command != "mount" && command != "imgmount") return {{}, "it is no mount line"};
  return confined_mount(command, words, drives, taken);
}

std::string host_path_inside_drive(const std::vector<MachineDrive>& drives,
                                   const std::string& dos_path) {
  if (dos_path.size() < 3 || dos_path[1] != ':' || dos_path[2] != '\\') return {};
  char letter = upper_letter(dos_path[0]);
  const MachineDrive* drive = nullptr;
  for (const MachineDrive& each : drives) {
    if (each.letter == letter) drive = &each;
  }
  if (!drive || dos_path.find('/') != std::string::npos) return {};
  std::string folder = drive->host_root;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::size_t start = 3;
  while (start < dos_path.size()) {
    std::size_t end = dos_path.find('\\', start);
    if (end == std::string::npos) end = dos_path.size();
    std::string_view part(dos_path.data() + start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part.find_first_not_of('.') == std::string_view::npos) return {};
    std::optional<std::string> entry = host_entry_for(folder, part);
    if (!entry) return {};
    folder += "/" + *entry;
  }
  // A link inside the drive may lead out of it: what is mounted must lie inside for real.
  char real_root[PATH_MAX], real_file[PATH_MAX];
  if (!::realpath(drive->host_root.c_str(), real_root) || !::realpath(folder.c_str(), real_file)) {
    return {};
  }
  std::string root = real_root, file = real_file;
  bool inside = root == "/" || file == root ||
                (file.size() > root.size() && file.compare(0, root.size(), root) == 0 &&
                 file[root.size()] == '/');
  return inside ? file : std::string();
}

constexpr std::size_t kLongestStartLine = 127;
constexpr std::size_t kStartLinesRoom = 2048;

ConfinedSettings confine_program_settings(const Settings& program,
                                          const std::vector<MachineDrive>& drives,
                                          const std::string& taken) {
  ConfinedSettings confined;
  for (const Settings::Entry& entry : program.entries()) {
    if (entry.section == "autoexec") continue;
    if (is_host_key(entry.section, entry.name) || names_host_path(entry.value)) {
      confined.notes.push_back("ignored [" + entry.section + "] " + entry.name +
                               ": a program's own settings may not name host files or devices");
      continue;
    }
    confined.settings.set(entry.section, entry.name, entry.value);
  }
  std::size_t held = 0;
  for (const std::string& line : program.autoexec()) {
    // The emulator's DOS reads a command line of 127 characters, and its start-up lines all
    // together fill a buffer of 4 KiB, the bridge's own lines among them: past either it fails.
    if (line.size() > kLongestStartLine) {
      confined.notes.push_back("ignored a start-up line of " + std::to_string(line.size()) +
                               " characters: the emulator's DOS takes at most " +
                               std::to_string(kLongestStartLine));
      continue;
    }
    if (held + line.size() + 2 > kStartLinesRoom) {
      confined.notes.push_back("ignored \"" + line +
                               "\": a program's own start-up lines hold at most " +
                               std::to_string(kStartLinesRoom) + " bytes");
      continue;
    }
    held += line.size() + 2;
    std::vector<std::string> words = words_of(line);
    std::string command = words.empty() ? "" : command_of(words[0]);
    if (command == "mount" || command == "imgmount") {
      MountLine mount = confined_mount(command, words, drives, taken);
      if (mount.refusal.empty()) {
        confined.mounts.push_back(mount.line);
      } else {
        confined.notes.push_back("ignored \"" + line + "\": " + mount.refusal);
      }
    } else if (command == "boot" || command == "config") {
      confined.notes.push_back("ignored \"" + line +
                               "\": a program's own settings may not boot or change the "
                               "emulator's settings");
    } else {
      confined.autoexec.push_back(line);
    }
  }
  return confined;
}

}  // namespace kel::emulator
