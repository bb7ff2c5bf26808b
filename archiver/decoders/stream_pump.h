// The loop that the library codecs share: packed bytes in, unpacked bytes out, one step of the
// library at a time, until it says the stream ended, goes wrong, or stops making progress.
#pragma once

#include <functional>
#include <vector>

#include "archiver/decoders/method_decoder.h"

namespace kel {

enum class PumpStep { more, ended, damaged };

// step(in, in_size, in_used, out, out_size, out_made, input_ended) runs the library once.
using PumpFunction = std::function<PumpStep(
    const unsigned char* in, std::size_t in_size, std::size_t& in_used, unsigned char* out,
    std::size_t out_size, std::size_t& out_made, bool input_ended)>;

DecodeResult pump_stream(PackedInput& in, UnpackedOutput& out, const PumpFunction& step);

}  // namespace kel
