// Zstandard (method 93, and the 20 that early writers used) through libzstd.
#include <zstd.h>

#include <memory>

#include "archiver/decoders/stream_pump.h"

namespace kel {

DecodeResult decode_zstd(PackedInput& in, UnpackedOutput& out) {
  std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(),
                                                                    &ZSTD_freeDStream);
  if (!stream) return DecodeResult::damaged;
  bool frame_ended = false;
  return pump_stream(
      in, out,
      [&](const unsigned char* input, std::size_t in_size, std::size_t& in_used,
          unsigned char* output, std::size_t out_size, std::size_t& out_made, bool ended) {
        ZSTD_inBuffer from{input, in_size, 0};
        ZSTD_outBuffer to{output, out_size, 0};
        std::size_t status = ZSTD_decompressStream(stream.get(), &to, &from);
        in_used = from.pos;
        out_made = to.pos;
        if (ZSTD_isError(status)) return PumpStep::damaged;
        // Frames may follow one another; the member's bytes must end where a frame ends.
        if (from.pos > 0 || to.pos > 0) frame_ended = status == 0;
        if (frame_ended && ended && from.pos == in_size) return PumpStep::ended;
        return PumpStep::more;
      });
}

}  // namespace kel
