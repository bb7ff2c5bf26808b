// The machine's state file: read, checked line by line, and written whole to a temporary and
// renamed under the machine's lock, so no reader ever sees half a state.
#include "platform/machine_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_error.h"
#include "platform/host_text_files.h"
#include "platform/owned_fd.h"

namespace kel {

namespace {

constexpr const char* kStateFile = "state";
constexpr const char* kLockFile = "state.lock";
constexpr const char* kHeader = "kel-machine\t1";

// A current directory as a change of directory leaves it: "\\" or "\\A\\B", each part a name DOS
// allows (no "." or "..", no empty part, no slash, no control byte), so that no state file can
// lead a drive out of its folder.
bool is_sound_directory(const std::string& directory) {
  if (directory == "\\") return true;
  if (directory.size() < 2 || directory[0] != '\\' || directory.back() == '\\') return false;
  std::size_t start = 1;
  while (start <= directory.size()) {
    std::size_t end = directory.find('\\', start);
    if (end == std::string::npos) end = directory.size();
    std::string_view part(directory.data() + start, end - start);
    if (!is_valid_dos_name(part) || part.find('/') != std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

Result<std::string> read_whole_file(const std::string& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return host_error(errno, path);
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return host_error(errno, path);
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kLongestStateFile) break;  // damaged; no need to read it all
  }
  return text;
}

// Holds the machine's lock for as long as it lives.
class StateLock {
 public:
  explicit StateLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_.valid()) {
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  bool held() const { return fd_.valid(); }

 private:
  OwnedFd fd_;
};

}  // namespace

std::string default_machine_folder() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.kel/machine";
}

std::string machine_folder_from_environment() {
  const char* named = std::getenv("KEL_MACHINE");
  return named && *named ? std::string(named) : default_machine_folder();
}

std::string format_machine_state(const MachineState& state, const std::string& folder) {
  std::ostringstream out;
  out << kHeader << '\n';
  out << "current\t" << state.current_drive << '\n';
  for (const auto& [letter, drive] : state.drives) {
    std::string root = drive.host_root;
    // Drives inside the machine folder are kept relative, so the machine can be moved.
    if (root.size() > folder.size() && root.compare(0, folder.size(), folder) == 0 &&
        root[folder.size()] == '/') {
      root = root.substr(folder.size() + 1);
    }
    out << "drive\t" << letter << '\t' << drive.current_directory << '\t' << root << '\n';
  }
  return out.str();
}

Result<MachineState> parse_machine_state(const std::string& text, const std::string& folder) {
  MachineState parsed;
  parsed.current_drive = 0;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> fields = split_tabs(line);
    auto fail = [&](const std::string& what) {
      return Error::in_words("line " + std::to_string(number) + ": " + what, DosError::bad_format);
    };
    if (number == 1) {
      if (line != kHeader) return fail("not a machine state file");
      continue;
    }
    if (line.empty()) continue;
    auto is_letter = [](const std::string& s) {
      return s.size() == 1 && s[0] >= 'A' && s[0] <= 'Z';
    };
    if (fields[0] == "current" && fields.size() == 2 && is_letter(fields[1])) {
      parsed.current_drive = fields[1][0];
    } else if (fields[0] == "drive" && fields.size() == 4 && is_letter(fields[1]) &&
               !fields[2].empty() && fields[2][0] == '\\' && !fields[3].empty()) {
      if (fields[2].size() > kLongestCurrentDirectory) {
        return fail("the current directory of " + fields[1] + ": is " +
                    std::to_string(fields[2].size()) + " characters long; at most " +
                    std::to_string(kLongestCurrentDirectory) + " can be");
      }
      if (!is_sound_directory(fields[2])) {
        return fail("the current directory of " + fields[1] +
                    ": is not a directory the machine could make");
      }
      Drive drive;
      drive.current_directory = fields[2];
      drive.host_root = fields[3][0] == '/' ? fields[3] : folder + "/" + fields[3];
      if (!parsed.drives.emplace(fields[1][0], drive).second) return fail("drive given twice");
    } else {
      return fail("cannot read \"" + line + "\"");
    }
  }
  if (number == 0) return Error::in_words("the file is empty", DosError::bad_format);
  if (parsed.current_drive == 0) return Error::in_words("no current drive", DosError::bad_format);
  if (!parsed.drives.count(parsed.current_drive)) {
    return Error::in_words(
        std::string("the current drive ") + parsed.current_drive + ": is not mapped",
        DosError::bad_format);
  }
  return parsed;
}

MachineStore::MachineStore(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

std::string MachineStore::state_path() const { return folder_ + "/" + kStateFile; }

bool MachineStore::exists() const {
  struct stat info;
  return ::stat(state_path().c_str(), &info) == 0;
}

Result<MachineState> MachineStore::load() const {
  Result<std::string> read = read_whole_file(state_path());
  if (!read) {
    int error = read.error().host_errno();
    if (error == ENOENT) {
      return Error::in_words("no machine at " + folder_ + " (make one with: kel init)",
                             DosError::device_error, error, state_path());
    }
    return host_refusal("cannot read the machine state file ", state_path(), error);
  }
  const std::string& text = *read;
  if (text.size() > kLongestStateFile) {
    return Error::in_words("the machine state file " + state_path() + " is damaged (it is " +
                               std::to_string(text.size()) +
                               " bytes long; no machine's state is over " +
                               std::to_string(kLongestStateFile) + ")",
                           DosError::device_error, 0, state_path());
  }
  Result<MachineState> state = parse_machine_state(text, folder_);
  if (!state) {
    return Error::in_words(
        "the machine state file " + state_path() + " is damaged (" + state.error().message() + ")",
        DosError::device_error, 0, state_path());
  }
  return state;
}

Status MachineStore::write(const MachineState& state) const {
  return replace_host_text(state_path(), format_machine_state(state, folder_));
}

Error MachineStore::lock_refused() const {
  return host_refusal("cannot lock the machine at ", folder_, errno);
}

Status MachineStore::create(const MachineState& state) const {
  StateLock lock(folder_ + "/" + kLockFile);
  if (!lock.held()) return lock_refused();
  if (exists()) {
    return Error::in_words("a machine exists already at " + folder_, DosError::already_exists, 0,
                           folder_);
  }
  return write(state);
}

namespace {

bool same_state(const MachineState& a, const MachineState& b) {
  if (a.current_drive != b.current_drive || a.drives.size() != b.drives.size()) return false;
  for (const auto& [letter, drive] : a.drives) {
    auto other = b.drives.find(letter);
    if (other == b.drives.end() || other->second.host_root != drive.host_root ||
        other->second.current_directory != drive.current_directory) {
      return false;
    }
  }
  return true;
}

}  // namespace

Status MachineStore::update(const std::function<Status(MachineState&)>& change,
                            MachineState& state) const {
  StateLock lock(folder_ + "/" + kLockFile);
  if (!lock.held()) return lock_refused();
  Result<MachineState> loaded = load();
  if (!loaded) return loaded.error();
  MachineState newest = std::move(*loaded);
  MachineState before = newest;
  Status refusal = change(newest);
  if (refusal != DosError::none) {
    state = newest;
    return refusal;
  }
  // A change that changes nothing (a cd to where the drive is already, as a list of copies from
  // one folder makes for every file) leaves the file alone: writing it waits for the disk.
  if (!same_state(before, newest)) {
    Status written = write(newest);
    if (written.failed()) return written;
  }
  state = newest;
  return DosError::none;
}

}  // namespace kel
