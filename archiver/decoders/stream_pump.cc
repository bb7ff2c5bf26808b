// The shared loop of the library codecs; see stream_pump.h.
#include "archiver/decoders/stream_pump.h"

namespace kel {

DecodeResult pump_stream(PackedInput& in, UnpackedOutput& out, const PumpFunction& step) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<unsigned char> input(kChunk), output(kChunk);
  std::size_t held = 0, at = 0;
  bool ended = false;
  while (true) {
    if (at == held && !ended) {
      long got = in.read(input.data(), input.size());
      if (got < 0) return DecodeResult::unreadable;
      ended = got == 0;
      held = static_cast<std::size_t>(got > 0 ? got : 0);
      at = 0;
    }
    std::size_t used = 0, made = 0;
    PumpStep result =
        step(input.data() + at, held - at, used, output.data(), output.size(), made, ended);
    at += used;
    if (made > 0 && !out.write(output.data(), made)) return DecodeResult::refused;
    if (result == PumpStep::damaged) return DecodeResult::damaged;
    if (result == PumpStep::ended) return DecodeResult::done;
    // All input given and nothing more to come out: the stream stops before its end.
    if (ended && at == held && used == 0 && made == 0) return DecodeResult::truncated;
  }
}

}  // namespace kel
