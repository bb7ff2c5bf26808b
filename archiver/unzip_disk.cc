// The extractor's checks of free space and its sweep of leftover temporaries.
#include "archiver/unzip_disk.h"

#include <set>

#include "platform/temporary_files.h"

namespace kel {

namespace {

// A file takes whole blocks, and its directory entry and inode some more.
constexpr std::uint64_t kBlock = 4096;

}  // namespace

unsigned threads_for_free_space(Platform& platform, const std::vector<MemberPlan>& plans,
                                const std::string& target, unsigned threads) {
  if (threads <= 1) return threads;
  Result<std::uint64_t> free = platform.free_space(target.empty() ? "." : target);
  if (!free) return threads;  // a disk that does not say is taken at its word when it fills
  std::uint64_t needed = 0;
  for (const MemberPlan& plan : plans) {
    if (!plan.refusal.empty() || plan.path.is_directory) continue;
    needed += (plan.size + kBlock - 1) / kBlock * kBlock + kBlock;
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
