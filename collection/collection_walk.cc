// Walking the collection's folders a listing at a time, deepest folders as they come.
#include "collection/collection_walk.h"

#include <map>
#include <set>

#include "platform/dos_path.h"
#include "saves/changes_archive.h"

namespace kel::collection {

namespace {

std::string joined(const std::string& folder, const std::string& name) {
  return folder.ends_with('\\') ? folder + name : folder + "\\" + name;
}

class Walk {
 public:
  explicit Walk(Platform& platform) : platform_(platform) {}

  void folder(const std::string& path) {
    if (!walked_.insert(dos_upper(path)).second) return;
    Result<std::vector<DirEntry>> entries = platform_.list_directory(path, "*.*");
    if (!entries) {
      refused(path, entries.error().message());
      return;
    }
    // The changes archive of a file stands beside it under the file's name with SAV.
    std::map<std::string, const DirEntry*> files;
    for (const DirEntry& entry : *entries) {
      if (!entry.is_link && !entry.info.is_directory) files.emplace(dos_upper(entry.name), &entry);
    }
    std::set<std::string> saves;
    for (const auto& [upper, entry] : files) {
      std::string save = dos_upper(saves::changes_archive_name(entry->name));
      if (save != upper && files.count(save)) saves.insert(save);
    }
    for (const DirEntry& entry : *entries) {
      std::string path_of = joined(path, entry.name);
      if (entry.is_link) {
        ++found_.links;
      } else if (entry.info.is_directory) {
        folder(path_of);
      } else if (!saves.count(dos_upper(entry.name))) {
        FoundFile file{path_of, {entry.info.size, entry.info.modified}, std::nullopt};
        auto save = files.find(dos_upper(saves::changes_archive_name(entry.name)));
        if (save != files.end() && save->first != dos_upper(entry.name)) {
          SaveCheck check;
          check.path = joined(path, save->second->name);
          check.stamp = {save->second->info.size, save->second->info.modified};
          file.save = std::move(check);
        }
        found_.files.push_back(std::move(file));
      }
    }
  }

  void refused(const std::string& path, std::string why) {
    found_.unreadable.push_back({path, std::move(why)});
  }

  FoundFiles take() { return std::move(found_); }

 private:
  Platform& platform_;
  FoundFiles found_;
  std::set<std::string> walked_;
};

}  // namespace

FoundFiles find_files(Platform& platform, const std::vector<std::string>& folders) {
  Walk walk(platform);
  std::vector<std::string> roots;
  for (const std::string& given : folders) {
    Result<ResolvedPath> where = platform.resolve(given);
    if (!where || !where->exists || !where->is_directory) {
      std::string why = !where ? where.error().message() : "no such folder";
      walk.refused(given, why);
      continue;
    }
    walk.folder(where->dos);
    roots.push_back(dos_upper(where->dos.ends_with('\\') ? where->dos : where->dos + "\\"));
  }
  FoundFiles found = walk.take();
  found.roots = std::move(roots);
  return found;
}

}  // namespace kel::collection
