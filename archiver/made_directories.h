// The member directories one unpack has made or found, shared by its threads, so that a folder
// of many members is looked up and made once rather than once per member.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "archiver/unzip_plan.h"
#include "platform/platform.h"

namespace kel {

class MadeDirectories {
 public:
  // Makes the member's directories below the target where they are missing; gives the full DOS
  // path of its directory as the machine spells it.
  [[nodiscard]] Result<std::string> ensure(Platform& platform, const std::string& target,
                                           const MemberPlan& plan);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> spelt_;  // upper-case DOS path -> as it stands
};

}  // namespace kel
