// Finding the files a run left that are the archive's members, and erasing them.
#include "controller/run_leftovers.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archiver/archive_handle.h"
#include "archiver/member_names.h"
#include "platform/dos_path.h"
#include "platform/machine_files.h"

namespace kel {

namespace {

struct MemberCloser {
  void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using OpenMember = std::unique_ptr<zip_file_t, MemberCloser>;

// Reads up to size bytes, as many as the file holds.
std::size_t read_fully(Platform& platform, Handle file, char* into, std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    Result<std::size_t> got = platform.read(file, into + have, size - have);
    if (!got || *got == 0) break;
    have += *got;
  }
  return have;
}

// Whether the file holds exactly the member's bytes; the library checks the member's CRC at its
// end, so a damaged member is never taken for the file.
bool holds_member(Platform& platform, zip_t* archive, zip_uint64_t index,
                  const std::string& dos_path) {
  OpenMember member(zip_fopen_index_encrypted(archive, index, 0, nullptr));
  if (!member) return false;
  Result<OwnedHandle> file = owned(platform, platform.open_file(dos_path, Access::read));
  if (!file) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<char> packed(kChunk), held(kChunk);
  while (true) {
    zip_int64_t got = zip_fread(member.get(), packed.data(), kChunk);
    if (got < 0) return false;
    auto size = static_cast<std::size_t>(got);
    std::size_t have = read_fully(platform, file->get(), held.data(), size == 0 ? 1 : size);
    if (size == 0) return have == 0;
    if (have != size || std::memcmp(packed.data(), held.data(), size) != 0) return false;
  }
}

// Where an unpack with folders puts the member, below the directory; empty for none.
std::string landing_of(const char* stored) {
  MemberPath path = stored ? safe_member_path(stored, true) : MemberPath{};
  if (!path.refusal.empty() || path.is_directory || path.file.empty()) return {};
  std::string relative;
  for (const std::string& folder : path.directories) relative += folder + "\\";
  return relative + path.file;
}

}  // namespace

std::vector<std::string> clear_members_left(Platform& platform, const std::string& directory,
                                            const std::string& archive_path,
                                            const saves::FileNotes& noted,
                                            const std::set<std::string>& passed_over) {
  std::vector<std::string> cleared;
  // A directory that holds only the archive and its saves, as before a first run, has nothing
  // of a run's.
  bool any = std::any_of(noted.begin(), noted.end(),
                         [&](const auto& note) { return !passed_over.count(note.first); });
  if (!any) return cleared;
  Result<ArchiveHandle> archive = open_archive(platform, archive_path);
  if (!archive) return cleared;
  zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    std::string key =
        saves::note_key(landing_of(zip_get_name(archive->get(), index, ZIP_FL_ENC_RAW)));
    auto note = noted.find(key);
    zip_stat_t stat;
    if (key.empty() || note == noted.end() || passed_over.count(key) ||
        zip_stat_index(archive->get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size != note->second.size) {
      continue;
    }
    Result<ResolvedPath> at = platform.resolve(directory + "\\" + note->second.name);
    if (!at || !at->exists || at->is_directory || at->device || is_machine_file(at->dos)) continue;
    Result<FileInfo> info = platform.file_info(at->dos);
    if (!info || info->read_only || info->size != stat.size) continue;
    if (!holds_member(platform, archive->get(), index, at->dos)) continue;
    if (platform.delete_file(at->dos) == DosError::none) cleared.push_back(key);
  }
  return cleared;
}

}  // namespace kel
