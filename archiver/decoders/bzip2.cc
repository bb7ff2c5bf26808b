// BZip2 (method 12) through libbz2.
#include <bzlib.h>

#include "archiver/decoders/stream_pump.h"

namespace kel {

// Runs libbz2 as a step function under pump_stream: each call hands it one piece of input and one
// output space, and reports the bytes taken, the bytes made and whether the stream goes on.
DecodeResult decode_bzip2(PackedInput& in, UnpackedOutput& out) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return DecodeResult::damaged;
  // Declared only once init has succeeded, so every later return releases the decompressor.
  struct End {
    bz_stream& stream;
    ~End() { BZ2_bzDecompressEnd(&stream); }
  } end{stream};
  return pump_stream(in, out,
                     [&](const unsigned char* input, std::size_t in_size, std::size_t& in_used,
                         unsigned char* output, std::size_t out_size, std::size_t& out_made, bool) {
                       stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
                       stream.avail_in = static_cast<unsigned>(in_size);
                       stream.next_out = reinterpret_cast<char*>(output);
                       stream.avail_out = static_cast<unsigned>(out_size);
                       int status = BZ2_bzDecompress(&stream);
                       // avail_in now holds what is left: 1000 bytes given and 200 left means 800
                       // used.
                       in_used = in_size - stream.avail_in;
                       out_made = out_size - stream.avail_out;
                       if (status == BZ_STREAM_END) return PumpStep::ended;
                       return status == BZ_OK ? PumpStep::more : PumpStep::damaged;
                     });
}

}  // namespace kel
