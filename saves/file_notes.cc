// Walking a directory of the machine for its files' sizes, times and, where needed, CRCs.
#include "saves/file_notes.h"

#include <zlib.h>

#include <vector>

#include "platform/dos_path.h"
#include "platform/owned_handle.h"
#include "platform/temporary_files.h"

namespace kel::saves {

namespace {

constexpr int kDeepest = 16;

Status note_folder(FileCalls& platform, const std::string& root, const std::string& relative,
                   std::int64_t untrusted_after, int depth, FileNotes& notes) {
  if (depth > kDeepest) return DosError::none;
  std::string folder = relative.empty() ? root : root + "\\" + relative;
  Result<std::vector<DirEntry>> entries = platform.list_directory(folder, "*.*");
  if (!entries) return entries.error();
  for (const DirEntry& entry : *entries) {
    // The suite's own temporaries, live or left by a killed run, are nobody's changes.
    if (!entry.info.is_directory && is_any_temporary_name(entry.name)) continue;
    std::string name = relative.empty() ? entry.name : relative + "\\" + entry.name;
    if (entry.info.is_directory) {
      Status inner = note_folder(platform, root, name, untrusted_after, depth + 1, notes);
      if (inner != DosError::none) return inner;
      continue;
    }
    FileNote note{name, entry.info.size, entry.info.modified, std::nullopt};
    if (entry.info.modified >= untrusted_after) {
      Result<std::uint32_t> crc = file_crc(platform, folder + "\\" + entry.name);
      if (crc) note.crc = *crc;
    }
    notes[note_key(name)] = note;
  }
  return DosError::none;
}

}  // namespace

std::string note_key(std::string_view name) { return dos_upper(name); }

Result<std::uint32_t> file_crc(FileCalls& platform, const std::string& dos_path) {
  Result<OwnedHandle> file = owned(platform, platform.open_file(dos_path, Access::read));
  if (!file) return file.error();
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<unsigned char> buffer(1 << 16);
  Status failed = DosError::none;
  while (true) {
    Result<std::size_t> got = platform.read(file->get(), buffer.data(), buffer.size());
    if (!got) {
      failed = got.error();
      break;
    }
    if (*got == 0) break;
    crc = crc32(crc, buffer.data(), static_cast<uInt>(*got));
  }
  Status closed = file->close();
  if (failed != DosError::none) return failed;
  if (closed != DosError::none) return closed;
  return static_cast<std::uint32_t>(crc);
}

Result<FileNotes> note_files(FileCalls& platform, const std::string& directory,
                             std::int64_t untrusted_after) {
  FileNotes notes;
  Status done = note_folder(platform, directory, "", untrusted_after, 0, notes);
  if (done != DosError::none) return done;
  return notes;
}

}  // namespace kel::saves
