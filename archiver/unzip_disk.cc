// The extractor's checks of free space and its sweep of leftover temporaries.
#include "archiver/unzip_disk.h"

#include <algorithm>
#include <set>

#include "platform/temporary_files.h"

namespace kel {

namespace {

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

Status room_for_members(Platform& platform, const DiskRoom& room, const std::string& target) {
  Result<std::uint64_t> free = platform.free_space(target.empty() ? "." : target);
  if (!free) return Error::none();
  std::uint64_t needed = room.needed();
  if (needed <= *free) return Error::none();
  Result<ResolvedPath> where = platform.resolve(target.empty() ? "." : target);
  std::string disk = where ? where->dos : target;
  return Error::in_words("its members need " + grouped(needed) + " bytes and the disk of " + disk +
                             " has " + grouped(*free) + " free",
                         DosError::disk_full, 0, disk);
}

unsigned threads_for_free_space(Platform& platform, const MemberPlans& plans,
                                const std::string& target, unsigned threads) {
  if (threads <= 1) return threads;
  Result<std::uint64_t> free = platform.free_space(target.empty() ? "." : target);
  if (!free) return threads;  // a disk that does not say is taken at its word when it fills
  std::uint64_t needed = 0;
  for (const MemberPlan& plan : plans) {
    if (!plan.refusal.empty() || plan.path.is_directory) continue;
    needed += DiskRoom::on_disk(plan.size);
  }
  return needed <= *free ? threads : 1;
}

void remove_stale_unzip_temporaries(Platform& platform, const MemberPlans& plans,
                                    const std::string& target) {
  std::set<std::string> directories = {target};
  for (const MemberPlan& plan : plans) {
    if (plan.refusal.empty()) directories.insert(plan.directory(target));
  }
  for (const std::string& directory : directories) {
    remove_stale_temporaries(platform, directory, kPkunzipTemporary);
  }
}

}  // namespace kel
