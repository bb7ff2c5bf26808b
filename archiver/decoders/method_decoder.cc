// Which decoder reads which method, and the stored method, which needs none.
#include "archiver/decoders/method_decoder.h"

#include <vector>

namespace kel {

// Maps a member's method number to its listing name and to the decoder that unpacks it, and copies
// stored members through unchanged. The switches keep separate lists, so a new method must be
// added to each; decoder_knows accepts exactly the numbers that decode_member dispatches.
bool decoder_knows(std::uint16_t method) {
  switch (method) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 12:
    case 14:
    case 20:
    case 93:
    case 95:
      return true;
    default:
      return false;
  }
}

std::string method_name(std::uint16_t method) {
  switch (method) {
    case 0:
      return "Stored";
    case 1:
      return "Shrunk";
    case 2:
    case 3:
    case 4:
    case 5:
      // Shows the compression factor: method 2 gives Reduced1, method 5 gives Reduced4.
      return "Reduced" + std::to_string(method - 1);
    case 6:
      return "Imploded";
    case 8:
      return "Deflated";
    case 9:
      return "Defl64";
    case 12:
      return "BZip2";
    case 14:
      return "LZMA";
    case 20:
    case 93:
      return "Zstd";
    case 95:
      return "XZ";
    // Has a name only: decoder_knows answers false for 98.
    case 98:
      return "PPMd";
    default:
      return "Method" + std::to_string(method);
  }
}

DecodeResult decode_stored(PackedInput& in, UnpackedOutput& out) {
  std::vector<unsigned char> buffer(64 * 1024);
  while (true) {
    long got = in.read(buffer.data(), buffer.size());
    // Tested before the cast below, which would turn -1 into a huge length.
    if (got < 0) return DecodeResult::unreadable;
    if (got == 0) return DecodeResult::done;
    if (!out.write(buffer.data(), static_cast<std::size_t>(got))) return DecodeResult::refused;
  }
}

// The member goes only to decoders that need its fields: Reduce derives its factor from the
// method, Shrink stops at the declared size, LZMA reads a flag bit.
DecodeResult decode_member(const PackedMember& member, PackedInput& in, UnpackedOutput& out) {
  switch (member.method) {
    case 0:
      return decode_stored(in, out);
    case 1:
      return decode_shrunk(member, in, out);
    case 2:
    case 3:
    case 4:
    case 5:
      return decode_reduced(member, in, out);
    case 6:
      return decode_imploded(member, in, out);
    case 8:
      return decode_inflate(false, in, out);
    case 9:
      return decode_inflate(true, in, out);
    case 12:
      return decode_bzip2(in, out);
    case 14:
      return decode_lzma(member, in, out);
    case 20:
    case 93:
      return decode_zstd(in, out);
    case 95:
      return decode_xz(in, out);
    // Numbers without a decoder, such as 7 or 98, end here before any input is read.
    default:
      return DecodeResult::damaged;
  }
}

}  // namespace kel
