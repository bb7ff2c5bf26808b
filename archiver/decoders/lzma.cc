// LZMA (method 14) and XZ (method 95) through liblzma. An LZMA member starts with a version, the
// size of the properties and the properties; with flag bit 1 its stream ends in an end marker,
// else at the declared size. Both are given to the library's own LZMA reader with a header made
// from them.
#include <lzma.h>

#include "archiver/decoders/stream_pump.h"

namespace kel {

namespace {

// Enough for every dictionary a real archive uses; a forged one of gigabytes is refused.
constexpr std::uint64_t kMemoryLimit = 512u * 1024 * 1024;

DecodeResult run_lzma(lzma_stream& stream, PackedInput& in, UnpackedOutput& out) {
  struct End {
    lzma_stream& stream;
    ~End() { lzma_end(&stream); }
  } end{stream};
  return pump_stream(
      in, out,
      [&](const unsigned char* input, std::size_t in_size, std::size_t& in_used,
          unsigned char* output, std::size_t out_size, std::size_t& out_made, bool ended) {
        stream.next_in = input;
        stream.avail_in = in_size;
        stream.next_out = output;
        stream.avail_out = out_size;
        lzma_ret status = lzma_code(&stream, ended ? LZMA_FINISH : LZMA_RUN);
        in_used = in_size - stream.avail_in;
        out_made = out_size - stream.avail_out;
        if (status == LZMA_STREAM_END) return PumpStep::ended;
        return status == LZMA_OK || status == LZMA_BUF_ERROR ? PumpStep::more : PumpStep::damaged;
      });
}

// Hands the header first, then the member's bytes.
class PrefixedInput : public PackedInput {
 public:
  PrefixedInput(std::vector<unsigned char> prefix, PackedInput& rest)
      : prefix_(std::move(prefix)), rest_(rest) {}
  long read(unsigned char* buffer, std::size_t size) override {
    if (at_ == prefix_.size()) return rest_.read(buffer, size);
    std::size_t count = std::min(size, prefix_.size() - at_);
    std::copy(prefix_.begin() + at_, prefix_.begin() + at_ + count, buffer);
    at_ += count;
    return static_cast<long>(count);
  }

 private:
  std::vector<unsigned char> prefix_;
  std::size_t at_ = 0;
  PackedInput& rest_;
};

// Exactly count bytes, or fewer at the end of the member.
std::size_t read_exactly(PackedInput& in, unsigned char* buffer, std::size_t count, bool& failed) {
  std::size_t got = 0;
  while (got < count) {
    long read = in.read(buffer + got, count - got);
    if (read < 0) failed = true;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  return got;
}

}  // namespace

DecodeResult decode_lzma(const PackedMember& member, PackedInput& in, UnpackedOutput& out) {
  unsigned char head[9];
  bool failed = false;
  if (read_exactly(in, head, sizeof head, failed) != sizeof head) {
    return failed ? DecodeResult::unreadable : DecodeResult::truncated;
  }
  if (head[2] != 5 || head[3] != 0) return DecodeResult::damaged;  // five bytes of properties
  std::vector<unsigned char> header(head + 4, head + 9);
  bool end_marker = (member.flags & 0x02) != 0;
  for (int i = 0; i < 8; ++i) {
    header.push_back(end_marker ? 0xff : static_cast<unsigned char>(member.size >> (8 * i)));
  }
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, kMemoryLimit) != LZMA_OK) return DecodeResult::damaged;
  PrefixedInput whole(std::move(header), in);
  return run_lzma(stream, whole, out);
}

DecodeResult decode_xz(PackedInput& in, UnpackedOutput& out) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, kMemoryLimit, 0) != LZMA_OK) return DecodeResult::damaged;
  return run_lzma(stream, in, out);
}

}  // namespace kel
