// Reading an archive's directory through the machine: by hand where the archivers' reader takes
// the archive, else through libzip, which then also says what is wrong with it.
#include "saves/archive_members.h"

#include "archiver/archive_handle.h"
#include "archiver/central_directory.h"
#include "archiver/member_names.h"
#include "saves/file_notes.h"

namespace kel::saves {

namespace {

// One member as the directory records it, named as the unpack puts it; false for a name that
// would lead out of the directory. Folders are passed over.
bool add_member(const std::string& stored, std::uint64_t size, std::uint32_t crc,
                std::int64_t modified, bool keep_folders, ArchiveMembers& members) {
  MemberPath path = safe_member_path(stored, keep_folders);
  if (!path.refusal.empty()) return false;
  if (path.is_directory) return true;
  ArchiveMember member;
  for (const std::string& folder : path.directories) member.name += folder + "\\";
  member.name += path.file;
  member.size = size;
  member.crc = crc;
  member.modified = modified;
  std::string key = note_key(member.name);
  members.insert_or_assign(std::move(key), std::move(member));
  return true;
}

Error leads_out(const std::string& archive_path, const std::string& stored) {
  return Error::in_words(
      archive_path + " holds a member that would lead out of the directory: " + stored,
      DosError::bad_name, 0, archive_path);
}

Error unreadable_member(const std::string& archive_path) {
  return Error::in_words("a member of " + archive_path + " cannot be read", DosError::bad_format, 0,
                         archive_path);
}

// The directory read through the library, which holds all of it in memory at once.
Result<ArchiveMembers> read_by_library(FileCalls& platform, const std::string& archive_path,
                                       bool keep_folders) {
  Result<ArchiveHandle> opened = open_archive(platform, archive_path);
  if (!opened) {
    std::string why = opened.error().message();
    std::size_t start = why.find_first_not_of(' ');
    return Error::in_words(why.substr(start == std::string::npos ? 0 : start), DosError::bad_format,
                           0, archive_path);
  }
  ArchiveHandle archive = std::move(*opened);
  ArchiveMembers members;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME)) {
      return unreadable_member(archive_path);
    }
    std::uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    std::uint32_t crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
    std::int64_t modified =
        (stat.valid & ZIP_STAT_MTIME) ? static_cast<std::int64_t>(stat.mtime) : 0;
    if (!add_member(stat.name, size, crc, modified, keep_folders, members)) {
      return leads_out(archive_path, stat.name);
    }
  }
  return members;
}

}  // namespace

Result<ArchiveMembers> read_members(FileCalls& platform, const std::string& archive_path,
                                    bool keep_folders) {
  std::unique_ptr<CentralDirectory> directory = CentralDirectory::open(platform, archive_path);
  if (!directory) return read_by_library(platform, archive_path, keep_folders);
  ArchiveMembers members;
  std::string refused;
  bool read = directory->each([&](const CentralEntry& entry) {
    if (add_member(entry.name, entry.size, entry.crc,
                   dos_to_unix_time(entry.dos_time, entry.dos_date), keep_folders, members)) {
      return true;
    }
    refused = entry.name;
    return false;
  });
  if (!refused.empty()) return leads_out(archive_path, refused);
  if (!read) return unreadable_member(archive_path);
  return members;
}

}  // namespace kel::saves
