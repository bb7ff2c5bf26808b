// Walking the collection's folders a listing at a time, deepest folders as they come.
#include "collection/collection_walk.h"

#include <algorithm>
#include <map>
#include <set>

#include "collection/start_rule.h"
#include "platform/dos_path.h"
#include "saves/changes_archive.h"

namespace kel::collection {

namespace {

// Whether the name ends as a changes archive's does, in any case.
bool is_sav_name(std::string_view name) {
  std::string_view extension = saves::kChangesArchiveExtension;
  if (name.size() <= extension.size()) return false;
  name.remove_prefix(name.size() - extension.size());
  return std::equal(name.begin(), name.end(), extension.begin(),
                    [](char a, char b) { return dos_upper(a) == b; });
}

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
    // The changes archive of a file stands beside it under the file's name with SAV, so only
    // the files named so can be one; most folders hold none, and cost no look-up a file.
    std::map<std::string, const DirEntry*> sav_files, conf_files;
    for (const DirEntry& entry : *entries) {
      if (!entry.is_link && !entry.info.is_directory && is_sav_name(entry.name)) {
        sav_files.emplace(dos_upper(entry.name), &entry);
      }
      if (!entry.is_link && !entry.info.is_directory && dos_upper(entry.name).ends_with(".CONF")) {
        conf_files.emplace(dos_upper(entry.name), &entry);
      }
    }
    // The changes archive of the file, when it stands beside it.
    auto save_of = [&](const DirEntry& entry) -> const DirEntry* {
      if (sav_files.empty()) return nullptr;
      std::string upper = dos_upper(entry.name);
      auto save = sav_files.find(dos_upper(saves::changes_archive_name(entry.name)));
      return save == sav_files.end() || save->first == upper ? nullptr : save->second;
    };
    std::set<const DirEntry*> saves;
    for (const DirEntry& entry : *entries) {
      if (entry.is_link || entry.info.is_directory) continue;
      if (const DirEntry* save = save_of(entry)) saves.insert(save);
    }
    // Room for the folder's files at once, but growing by half again at least, as a walk of
    // many folders adds to the list as many times.
    std::vector<FoundFile>& files = found_.files;
    if (files.size() + entries->size() > files.capacity()) {
      files.reserve(std::max(files.size() + entries->size(), files.capacity() * 3 / 2));
    }
    for (const DirEntry& entry : *entries) {
      if (entry.is_link) {
        ++found_.links;
      } else if (entry.info.is_directory) {
        folder(joined(path, entry.name));
      } else if (!saves.count(&entry)) {
        FoundFile file{
            joined(path, entry.name), {entry.info.size, entry.info.modified}, std::nullopt};
        if (const DirEntry* save = save_of(entry)) {
          SaveCheck check;
          check.path = joined(path, save->name);
          check.stamp = {save->info.size, save->info.modified};
          file.save = std::move(check);
        }
        if (!conf_files.empty()) {
          auto settings = conf_files.find(dos_upper(start_settings_name(entry.name)));
          if (settings != conf_files.end() && settings->second != &entry) {
            file.settings = FileStamp{settings->second->info.size, settings->second->info.modified};
          }
        }
        files.push_back(std::move(file));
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
