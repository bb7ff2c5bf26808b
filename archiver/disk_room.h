// What the members an unpack writes add to their disk, summed as they are planned, so that the
// room they need is known without a look at each replaced file again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kel {

class DiskRoom {
 public:
  // A file of the size, replacing one of old_size when one is there.
  void add(std::uint64_t size, std::optional<std::uint64_t> old_size) {
    std::uint64_t takes = on_disk(size);
    std::uint64_t gives = old_size ? on_disk(*old_size) : 0;
    grows_ += takes > gives ? takes - gives : 0;
    beside_old_ = std::max(beside_old_, std::min(takes, gives));
  }
  // What the files add once all are in place, and the most a replacing file takes while it
  // stands beside its old one.
  std::uint64_t needed() const { return grows_ + beside_old_; }

  // A file takes whole blocks, and its directory entry and inode some more.
  static std::uint64_t on_disk(std::uint64_t size) {
    constexpr std::uint64_t kBlock = 4096;
    return (size + kBlock - 1) / kBlock * kBlock + kBlock;
  }

 private:
  std::uint64_t grows_ = 0;
  std::uint64_t beside_old_ = 0;
};

}  // namespace kel
