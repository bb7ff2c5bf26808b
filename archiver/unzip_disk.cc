// The extractor's checks of free space and its sweep of leftover temporaries.
#include "archiver/unzip_disk.h"

#include <algorithm>
#include <set>

#include "platform/temporary_files.h"

namespace kel {

namespace {

// A file takes whole blocks, and its directory entry and inode some more.
constexpr std::uint64_t kBlock = 4096;

std::uint64_t on_disk(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock + kBlock; }

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

Status room_for_members(Platform& platform, const std::vector<MemberPlan>& plans,
                        const std::string& target) {
  Result<std::uint64_t> free = platform.free_space(target.empty() ? "." : target);
  if (!free) return Error::none();
  std::uint64_t grows = 0;       // what the files written add up to, once all are in place
  std::uint64_t beside_old = 0;  // the most a replacing temporary takes beside its old file
  for (const MemberPlan& plan : plans) {
    if (!plan.refusal.empty() || plan.path.is_directory) continue;
    std::uint64_t takes = on_disk(plan.size);
    std::uint64_t gives = 0;
    if (plan.exists) {
      Result<FileInfo> old = platform.file_info(target + plan.relative());
      if (old && !old->is_directory) gives = on_disk(old->size);
    }
    grows += takes > gives ? takes - gives : 0;
    beside_old = std::max(beside_old, std::min(takes, gives));
  }
  std::uint64_t needed = grows + beside_old;
  if (needed <= *free) return Error::none();
  Result<ResolvedPath> where = platform.resolve(target.empty() ? "." : target);
  std::string disk = where ? where->dos : target;
  return Error::in_words("its members need " + grouped(needed) + " bytes and the disk of " + disk +
                             " has " + grouped(*free) + " free",
                         DosError::disk_full, 0, disk);
}

unsigned threads_for_free_space(Platform& platform, const std::vector<MemberPlan>& plans,
                                const std::string& target, unsigned threads) {
  if (threads <= 1) return threads;
  Result<std::uint64_t> free = platform.free_space(target.empty() ? "." : target);
  if (!free) return threads;  // a disk that does not say is taken at its word when it fills
  std::uint64_t needed = 0;
  for (const MemberPlan& plan : plans) {
    if (!plan.refusal.empty() || plan.path.is_directory) continue;
    needed += on_disk(plan.size);
  }
  return needed <= *free ? threads : 1;
}

void remove_stale_unzip_temporaries(Platform& platform, const std::vector<MemberPlan>& plans,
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
