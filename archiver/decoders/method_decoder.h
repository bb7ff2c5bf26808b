// The decoders of every packing method the extractor reads besides its fast deflate road: one
// interface, so that the extractor, the test switch and the fuzzer drive them all alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kel {

// A member's packed bytes, already decrypted.
class PackedInput {
 public:
  virtual ~PackedInput() = default;
  // Up to size bytes; 0 at the end of the member's bytes; -1 when they cannot be read.
  virtual long read(unsigned char* buffer, std::size_t size) = 0;
};

// Where the unpacked bytes go. It refuses bytes past the member's declared size, which is how no
// decoder can write more than an archive declares.
class UnpackedOutput {
 public:
  virtual ~UnpackedOutput() = default;
  // False: take no more; the output knows why.
  virtual bool write(const unsigned char* bytes, std::size_t size) = 0;
};

enum class DecodeResult {
  done,
  damaged,    // the packed bytes make no sense
  truncated,  // they end before the member does
  refused,    // the output took no more
  unreadable  // the packed bytes could not be read
};

struct PackedMember {
  std::uint16_t method = 0;
  std::uint16_t flags = 0;  // general-purpose flags: Implode and LZMA read them
  std::uint64_t size = 0;   // declared unpacked size; the old methods stop there
};

// Whether decode_member reads this method.
bool decoder_knows(std::uint16_t method);
// The method's name for the listing.
std::string method_name(std::uint16_t method);

DecodeResult decode_member(const PackedMember& member, PackedInput& in, UnpackedOutput& out);

// One decoder per method, each in its own file.
DecodeResult decode_stored(PackedInput& in, UnpackedOutput& out);
DecodeResult decode_shrunk(const PackedMember& member, PackedInput& in, UnpackedOutput& out);
DecodeResult decode_reduced(const PackedMember& member, PackedInput& in, UnpackedOutput& out);
DecodeResult decode_imploded(const PackedMember& member, PackedInput& in, UnpackedOutput& out);
// Deflate (8) and its 64 KiB variant (9) share one decoder.
DecodeResult decode_inflate(bool deflate64, PackedInput& in, UnpackedOutput& out);
DecodeResult decode_bzip2(PackedInput& in, UnpackedOutput& out);
DecodeResult decode_lzma(const PackedMember& member, PackedInput& in, UnpackedOutput& out);
DecodeResult decode_xz(PackedInput& in, UnpackedOutput& out);
DecodeResult decode_zstd(PackedInput& in, UnpackedOutput& out);

}  // namespace kel
