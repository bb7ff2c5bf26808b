// A picture of the DOS screen, pixel for pixel at the screen's own resolution, and its PNG form:
// the emulator's own screenshot read and ours written, both through libpng.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kel::shots {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, row after row from the top

  std::array<std::uint8_t, 3> pixel(std::uint32_t x, std::uint32_t y) const {
    std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// The largest screen a DOS program can set, and more: a file that claims more is refused.
inline constexpr std::uint32_t kLargestSide = 4096;

// Reads a PNG of any kind (palette, grey, with alpha or 16 bits a sample) into plain RGB;
// refused in words when the bytes are no PNG or a damaged one.
Result<Picture> read_png(std::string_view bytes);
// The picture as a PNG of 8-bit RGB.
Result<std::string> png_bytes(const Picture& picture);

}  // namespace kel::shots
