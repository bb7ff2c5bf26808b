// Noting the machine's own files before a DOS program runs and putting them back afterwards.
#include "platform/machine_file_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/owned_fd.h"
#include "emulator/scratch_files.h"
#include "platform/machine_file_places.h"

namespace kel {

namespace {

// The files of \KEL are small; one that has grown past this is named, not kept.
constexpr std::size_t kMostKept = 4 << 20;

std::optional<std::string> read_whole(const std::string& path, bool& too_large) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > kMostKept) {
      too_large = true;
      return std::nullopt;
    }
  }
  return bytes;
}

// Writes the file whole beside its place and renames it there, so it is never seen half put back.
bool write_back(const std::string& path, const std::string& bytes, unsigned mode) {
  std::string temporary = path + ".kel-restore";
  OwnedFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                    mode & 07777));
  bool written = fd.valid() && emulator::write_all(fd.get(), bytes);
  if (fd.valid()) ::fchmod(fd.get(), mode & 0777);
  if (fd.valid() && !fd.close()) written = false;
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

MachineFileGuard MachineFileGuard::note(const MachineState& state) {
  MachineFileGuard guard;
  FolderEntries folders;
  for (MachineFilePlace& place : machine_file_places(state, folders)) {
    Kept kept;
    kept.dos_path = std::move(place.dos_path);
    kept.folder = std::move(place.folder);
    kept.name = std::move(place.name);
    // What is not a plain file there already is no file to put back (and a FIFO is never
    // opened, for that would wait for a writer): it is moved aside when the program ends.
    std::string path = place.entry ? kept.folder + "/" + *place.entry : std::string();
    if (place.entry && host_entry_kind(path) == HostEntryKind::file) {
      struct stat info;
      if (::lstat(path.c_str(), &info) == 0) kept.mode = info.st_mode;
      kept.bytes = read_whole(path, kept.too_large);
      if (!kept.bytes && !kept.too_large) kept.bytes = std::string();
    } else if (place.entry) {
      kept.not_plain = true;
    }
    guard.kept_.push_back(std::move(kept));
  }
  return guard;
}

std::vector<std::string> MachineFileGuard::put_back() const {
  std::vector<std::string> lines;
  FolderEntries folders;
  for (const Kept& kept : kept_) {
    std::optional<std::string> entry = folders.entry_in(kept.folder, kept.name);
    bool was_there = kept.bytes.has_value() || kept.too_large;
    std::string said = kept.dos_path + ", a file of the machine's own, was ";
    // A folder, a link or a FIFO in a file's place is moved aside whole, never deleted: what it
    // holds may be the program's work. The file it was is then put back below, as if removed.
    HostEntryKind kind = entry ? host_entry_kind(kept.folder + "/" + *entry) : HostEntryKind::none;
    if (kind != HostEntryKind::none && kind != HostEntryKind::file) {
      said += kept.not_plain ? std::string(entry_kind_words(kind))
                             : "made " + std::string(entry_kind_words(kind)) + " by the program";
      Result<std::string> aside = move_aside(kept.folder, *entry);
      if (!aside) {
        lines.push_back(said + ": it could not be moved aside (" + aside.error().message() + ")");
        continue;
      }
      said += ": moved aside to " + dos_path_beside(kept.dos_path, *aside);
      if (kept.too_large) {
        lines.push_back(said + "; what the file held was too large to keep");
      } else if (kept.bytes) {
        bool restored = write_back(kept.folder + "/" + *entry, *kept.bytes, kept.mode);
        lines.push_back(said + (restored ? ", and the file put back as it was"
                                         : ", and the file could not be put back"));
      } else {
        lines.push_back(said);
      }
      continue;
    }
    if (!entry && !was_there) continue;
    std::string path = kept.folder + "/" + (entry ? *entry : kept.name);
    bool too_large = false;
    std::optional<std::string> now = entry ? read_whole(path, too_large) : std::nullopt;
    if (kept.too_large) {
      if (!entry) lines.push_back(said + "removed");
      continue;
    }
    if (entry && !was_there) {
      bool removed = ::unlink(path.c_str()) == 0;
      lines.push_back(said + "made by the program" +
                      (removed ? ": removed again" : ": it could not be removed"));
    } else if (!entry || !now || *now != *kept.bytes) {
      bool restored = write_back(path, *kept.bytes, kept.mode);
      lines.push_back(said + (entry ? "changed" : "removed") + " by the program" +
                      (restored ? ": put back as it was" : ": it could not be put back"));
    }
  }
  return lines;
}

}  // namespace kel
