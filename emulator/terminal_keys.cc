// The terminal's bytes and escape sequences read as the PC keyboard's keys (US layout).
#include "emulator/terminal_keys.h"

#include <cstdint>

namespace kel::emulator {

namespace {

// The scan code of the key that gives the character, on a US keyboard; 0 where none does.
std::uint8_t scan_code_of(unsigned char c) {
  static constexpr std::string_view kRows[] = {
      "1234567890-=",  // 02..0D
      "qwertyuiop[]",  // 10..1B
      "asdfghjkl;'`",  // 1E..29
      "\\zxcvbnm,./",  // 2B..35
  };
  static constexpr std::uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  static constexpr std::string_view kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                                  "|ZXCVBNM<>?"};
  for (std::size_t row = 0; row < 4; ++row) {
    std::size_t at = kRows[row].find(static_cast<char>(c));
    if (at == std::string_view::npos) at = kShifted[row].find(static_cast<char>(c));
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(kFirst[row] + at);
  }
  if (c == ' ') return 0x39;
  return 0;
}

void add(std::string& pairs, unsigned char character, std::uint8_t scan) {
  pairs += static_cast<char>(character);
  pairs += static_cast<char>(scan);
}

// The scan code an escape sequence's body stands for ("[A" the up arrow), 0 for none.
std::uint8_t extended_key(std::string_view body) {
  struct Sequence {
    std::string_view body;
    std::uint8_t scan;
  };
  static constexpr Sequence kSequences[] = {
      {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},   {"[D", 0x4B},   {"[H", 0x47},
      {"[F", 0x4F},   {"OH", 0x47},   {"OF", 0x4F},   {"[1~", 0x47},  {"[4~", 0x4F},
      {"[2~", 0x52},  {"[3~", 0x53},  {"[5~", 0x49},  {"[6~", 0x51},  {"OP", 0x3B},
      {"OQ", 0x3C},   {"OR", 0x3D},   {"OS", 0x3E},   {"[15~", 0x3F}, {"[17~", 0x40},
      {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44},
  };
  for (const Sequence& each : kSequences) {
    if (each.body == body) return each.scan;
  }
  return 0;
}

}  // namespace

std::string keyboard_pairs(std::string_view typed) {
  std::string pairs;
  std::size_t at = 0;
  while (at < typed.size()) {
    auto c = static_cast<unsigned char>(typed[at++]);
    if (c == 0x1B && at < typed.size() && (typed[at] == '[' || typed[at] == 'O')) {
      // A sequence runs to its final letter or tilde.
      std::size_t end = at + 1;
      while (end < typed.size() && (typed[end] < '@' || typed[end] > '~')) ++end;
      std::string_view body = typed.substr(at, end < typed.size() ? end - at + 1 : end - at);
      at = end < typed.size() ? end + 1 : end;
      if (std::uint8_t scan = extended_key(body)) add(pairs, 0, scan);
      continue;
    }
    if (c == '\r' || c == '\n') {
      add(pairs, '\r', 0x1C);
    } else if (c == 0x7F || c == 0x08) {
      add(pairs, 0x08, 0x0E);
    } else if (c == '\t') {
      add(pairs, '\t', 0x0F);
    } else if (c == 0x1B) {
      add(pairs, 0x1B, 0x01);
    } else if (c >= 1 && c <= 26) {
      add(pairs, c, scan_code_of(static_cast<unsigned char>('a' + c - 1)));  // Ctrl and a letter
    } else {
      add(pairs, c, scan_code_of(c));
    }
  }
  return pairs;
}

}  // namespace kel::emulator
