// Reading an archive's directory through libzip and the machine.
#include "saves/archive_members.h"

#include "archiver/archive_handle.h"
#include "archiver/member_names.h"
#include "saves/file_notes.h"

namespace kel::saves {

Result<ArchiveMembers> read_members(FileCalls& platform, const std::string& archive_path,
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
      return Error::in_words("a member of " + archive_path + " cannot be read",
                             DosError::bad_format, 0, archive_path);
    }
    MemberPath path = safe_member_path(stat.name, keep_folders);
    if (!path.refusal.empty()) {
      return Error::in_words(
          archive_path +
              " holds a member that would lead out of the directory: " + std::string(stat.name),
          DosError::bad_name, 0, archive_path);
    }
    ArchiveMember member;
    for (const std::string& folder : path.directories) member.name += folder + "\\";
    member.name += path.file;
    member.is_directory = path.is_directory;
    if (member.is_directory) continue;
    member.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    member.crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
    member.modified = (stat.valid & ZIP_STAT_MTIME) ? static_cast<std::int64_t>(stat.mtime) : 0;
    members[note_key(member.name)] = member;
  }
  return members;
}

}  // namespace kel::saves
