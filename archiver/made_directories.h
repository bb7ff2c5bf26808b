// The member directories one unpack has made or found, shared by its threads, so that a folder
// of many members is looked up and made once rather than once per member, and its files are made
// through a handle on it rather than by their whole paths.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archiver/unzip_plan.h"
#include "platform/platform.h"

namespace kel {

class MadeDirectories {
 public:
  // Makes the member's directories below the target where they are missing; gives a handle on
  // its directory, which names the directory as the machine spells it.
  [[nodiscard]] Result<std::shared_ptr<DirectoryHandle>> ensure(Platform& platform,
                                                                const std::string& target,
                                                                const MemberPlan& plan);
  // Gives each directory member's folder that this unpack made the member's time, once every
  // file is in it (making a file there would move the time on again); folders that were there
  // already keep theirs.
  void restore_times(Platform& platform, const std::string& target, const MemberPlans& plans);

  // Directories held open at once; the least lately used is let go past that, so an archive of
  // thousands of folders holds no more host descriptors than this.
  static constexpr std::size_t kMostOpen = 64;

 private:
  struct Known;
  using Use = std::list<Known*>;  // the open ones, the least lately used first
  struct Known {
    std::string spelt;  // the full DOS path as it stands
    std::shared_ptr<DirectoryHandle> open;
    Use::iterator used;  // where it stands in the use, while open
  };
  void keep_open(Known& known, std::shared_ptr<DirectoryHandle> handle);

  std::mutex mutex_;
  std::unordered_map<std::string, Known> known_;  // by upper-case DOS path
  std::unordered_set<std::string> made_;          // upper-case DOS paths, no closing separator
  Use use_;
};

}  // namespace kel
