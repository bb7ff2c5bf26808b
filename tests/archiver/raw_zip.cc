// A minimal archive writer for the tests; see raw_zip.h.
#include "tests/archiver/raw_zip.h"

namespace kel::testing {

namespace {

std::string le(std::uint64_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xff);
  return text;
}

}  // namespace

std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string raw_zip(const std::vector<RawMember>& members) {
  std::string archive, directory;
  std::vector<std::size_t> offsets;
  for (const RawMember& member : members) {
    std::uint32_t size =
        member.size ? *member.size : static_cast<std::uint32_t>(member.data.size());
    std::string common =
        le(member.method == 6 || member.method <= 5 ? 10 : 20, 2) + le(member.flags, 2) +
        le(member.method, 2) + le(0x5a21, 2) + le(0x5a21, 2) + le(crc32_of(member.data), 4) +
        le(member.packed.size(), 4) + le(size, 4) + le(member.name.size(), 2) + le(0, 2);
    offsets.push_back(archive.size());
    archive += "PK\x03\x04" + common + member.name + member.packed;
    std::size_t header = member.header_of ? offsets[*member.header_of] : offsets.back();
    directory += "PK\x01\x02" + le(0x031e, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) +
                 le(static_cast<std::uint64_t>(member.unix_mode) << 16, 4) + le(header, 4) +
                 member.name;
  }
  std::size_t at = archive.size();
  archive += directory;
  archive += "PK\x05\x06" + le(0, 2) + le(0, 2) + le(members.size(), 2) + le(members.size(), 2) +
             le(directory.size(), 4) + le(at, 4) + le(0, 2);
  return archive;
}

}  // namespace kel::testing
