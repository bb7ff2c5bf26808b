// Decodes arbitrary bytes by every method the extractor reads: the first byte picks the method,
// the second the flags, the next two the declared size, the rest is the packed stream. Whatever
// the bytes, the decoder ends, and no byte is written past the declared size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "archiver/decoders/method_decoder.h"

namespace {

constexpr std::uint16_t kMethods[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 12, 14, 93, 95};

class BytesInput : public kel::PackedInput {
 public:
  BytesInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  long read(unsigned char* buffer, std::size_t size) override {
    // Small reads, so that streams meet the ends of their input buffers often.
    std::size_t count = std::min<std::size_t>({size, size_ - at_, std::size_t{7}});
    for (std::size_t i = 0; i < count; ++i) buffer[i] = data_[at_ + i];
    at_ += count;
    return static_cast<long>(count);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class BoundedOutput : public kel::UnpackedOutput {
 public:
  explicit BoundedOutput(std::uint64_t declared) : declared_(declared) {}
  bool write(const unsigned char*, std::size_t size) override {
    if (refused_) std::abort();  // a decoder goes on after the output said no
    total_ += size;
    if (total_ > declared_) refused_ = true;
    return !refused_;
  }

 private:
  std::uint64_t declared_;
  std::uint64_t total_ = 0;
  bool refused_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  kel::PackedMember member;
  member.method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
  member.flags = data[1];
  member.size = static_cast<std::uint64_t>(data[2]) | static_cast<std::uint64_t>(data[3]) << 8;
  BytesInput in(data + 4, size - 4);
  BoundedOutput out(member.size);
  kel::decode_member(member, in, out);
  return 0;
}
