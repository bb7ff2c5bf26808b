// A reference list of games (a DAT file): one entry a game, with each of its files' name, size
// and CRC-32, as collectors publish them to check their archives against. Both of its forms are
// read: the XML one and the older text one of parenthesised blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kel::dat {

// One file of an entry, or one member of an archive matched against the entries.
struct Rom {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;

  bool operator==(const Rom&) const = default;
};

struct Game {
  std::string name;
  std::vector<Rom> roms;  // files without a CRC (not dumped) are left out, as nothing matches them
};

struct DatFile {
  std::vector<Game> games;
};

// Reads either form, told apart by the text's first sign ('<' for XML); where names the file in
// the refusal's words, which say the line and what is wrong.
Result<DatFile> read_dat(std::string_view text, const std::string& where);
Result<DatFile> read_xml_dat(std::string_view text, const std::string& where);
Result<DatFile> read_text_dat(std::string_view text, const std::string& where);

// A file's size and CRC as a DAT gives them: decimal digits, and up to 8 hexadecimal ones (an
// optional 0x before either). False for anything else.
bool size_from(std::string_view text, std::uint64_t& size);
bool crc_from(std::string_view text, std::uint32_t& crc);

}  // namespace kel::dat
