// Comparing notes of files with each other and with an archive's members.
#include "saves/changes.h"

namespace kel::saves {

namespace {

bool same_note(FileCalls& platform, const std::string& directory, const FileNote& earlier,
               const FileNote& later) {
  if (earlier.size != later.size) return false;
  if (!earlier.crc) return earlier.modified == later.modified;
  Result<std::uint32_t> crc = later.crc ? Result<std::uint32_t>(*later.crc)
                                        : file_crc(platform, directory + "\\" + later.name);
  return crc && *crc == *earlier.crc;
}

}  // namespace

std::string_view kind_word(Change::Kind kind) {
  switch (kind) {
    case Change::Kind::added:
      return "new";
    case Change::Kind::changed:
      return "changed";
    case Change::Kind::deleted:
      return "deleted";
  }
  return "";
}

bool same_as_member(FileCalls& platform, const std::string& directory, const FileNote& file,
                    const ArchiveMember& member) {
  if (file.size != member.size) return false;
  // The extractor gives each file its member's time, which a program that writes it changes.
  if (file.modified == member.modified && !file.crc) return true;
  Result<std::uint32_t> crc = file.crc ? Result<std::uint32_t>(*file.crc)
                                       : file_crc(platform, directory + "\\" + file.name);
  return crc && *crc == member.crc;
}

std::vector<Change> run_changes(FileCalls& platform, const std::string& directory,
                                const FileNotes& before, const FileNotes& after,
                                const ArchiveMembers& members,
                                const std::set<std::string>& left_out) {
  std::vector<Change> changes;
  for (const auto& [key, file] : after) {
    if (left_out.count(key)) continue;
    auto member = members.find(key);
    if (member != members.end() && same_as_member(platform, directory, file, member->second)) {
      continue;
    }
    auto earlier = before.find(key);
    if (earlier != before.end() && same_note(platform, directory, earlier->second, file)) continue;
    bool existed = earlier != before.end() || member != members.end();
    changes.push_back({existed ? Change::Kind::changed : Change::Kind::added, file.name});
  }
  std::set<std::string> gone;
  for (const auto& [key, file] : before) {
    if (!after.count(key) && !left_out.count(key)) gone.insert(key);
  }
  for (const auto& [key, member] : members) {
    if (!after.count(key) && !left_out.count(key)) gone.insert(key);
  }
  for (const std::string& key : gone) {
    auto earlier = before.find(key);
    std::string name = earlier != before.end() ? earlier->second.name : members.at(key).name;
    changes.push_back({Change::Kind::deleted, name});
  }
  return changes;
}

std::vector<Change> differences_from(FileCalls& platform, const std::string& directory,
                                     const FileNotes& files, const ArchiveMembers& members,
                                     const std::set<std::string>& left_out) {
  std::vector<Change> changes;
  for (const auto& [key, file] : files) {
    if (left_out.count(key)) continue;
    auto member = members.find(key);
    if (member == members.end()) {
      changes.push_back({Change::Kind::added, file.name});
    } else if (!same_as_member(platform, directory, file, member->second)) {
      changes.push_back({Change::Kind::changed, file.name});
    }
  }
  for (const auto& [key, member] : members) {
    if (!files.count(key) && !left_out.count(key)) {
      changes.push_back({Change::Kind::deleted, member.name});
    }
  }
  return changes;
}

}  // namespace kel::saves
