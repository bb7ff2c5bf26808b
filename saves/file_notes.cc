// Walking a directory of the machine for its files' sizes, times and, where needed, CRCs.
#include "saves/file_notes.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "archiver/worker_count.h"
#include "base/side_by_side.h"
#include "platform/dos_path.h"
#include "platform/owned_handle.h"
#include "platform/temporary_files.h"

namespace kel::saves {

namespace {

constexpr int kDeepest = 16;
// Folders listed at once: the listing is mostly the kernel's look at each file, which several
// threads make side by side, and a program's tree holds hundreds of folders.
constexpr unsigned kListingThreads = 4;
constexpr std::size_t kFoldersPerThread = 8;

// The folders of one depth, each listed, side by side where there are enough of them.
std::vector<Result<std::vector<DirEntry>>> list_folders(FileCalls& platform,
                                                        const std::vector<std::string>& folders) {
  // Each place is given its folder's listing or refusal before anyone reads it.
  std::vector<Result<std::vector<DirEntry>>> listed(folders.size(), std::vector<DirEntry>{});
  unsigned threads =
      std::min<unsigned>({kListingThreads, usable_cores(),
                          static_cast<unsigned>(folders.size() / kFoldersPerThread + 1)});
  side_by_side(folders.size(), threads,
               [&](std::size_t at) { listed[at] = platform.list_directory(folders[at], "*.*"); });
  return listed;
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
  // Walked a depth at a time, each depth's folders listed together.
  std::vector<std::string> relatives = {""};
  for (int depth = 0; depth <= kDeepest && !relatives.empty(); ++depth) {
    std::vector<std::string> folders;
    for (const std::string& relative : relatives) {
      folders.push_back(relative.empty() ? directory : directory + "\\" + relative);
    }
    std::vector<Result<std::vector<DirEntry>>> listed = list_folders(platform, folders);
    std::vector<std::string> below;
    for (std::size_t at = 0; at < folders.size(); ++at) {
      if (!listed[at]) return listed[at].error();
      for (const DirEntry& entry : *listed[at]) {
        // The suite's own temporaries, live or left by a killed run, are nobody's changes.
        if (!entry.info.is_directory && is_any_temporary_name(entry.name)) continue;
        std::string name = relatives[at].empty() ? entry.name : relatives[at] + "\\" + entry.name;
        if (entry.info.is_directory) {
          below.push_back(std::move(name));
          continue;
        }
        FileNote note{name, entry.info.size, entry.info.modified, std::nullopt};
        if (entry.info.modified >= untrusted_after) {
          Result<std::uint32_t> crc = file_crc(platform, folders[at] + "\\" + entry.name);
          if (crc) note.crc = *crc;
        }
        notes[note_key(name)] = std::move(note);
      }
    }
    relatives = std::move(below);
  }
  return notes;
}

}  // namespace kel::saves
