// Reads arbitrary bytes as an exchange file, mixing field reads, line reads and end-of-file tests
// as the first byte chooses, and checks what every read may give.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/failure.h"
#include "shared/text_files.h"
#include "tests/support/memory_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  unsigned choices = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  kel::testing::MemoryPlatform platform;
  platform.put_file("C:\\F.DAT", bytes);
  kel::TextFiles files(platform);
  files.open_text_file("f.dat", 1, kel::FileMode::read);
  // Each read takes at least one byte, so the reads end before the bytes do.
  for (std::size_t reads = 0; reads <= bytes.size() + 1; ++reads) {
    unsigned choice = (choices >> (reads % 8)) & 1;
    try {
      if (files.end_of_file(1)) break;
      kel::Text value = choice ? files.read_line(1) : files.read_field(1);
      if (value.size() > kel::kMaxText) std::abort();
      if (value.find('\0') != std::string::npos) std::abort();  // null bytes are dropped
    } catch (const kel::Failure& failure) {
      // Only the failures a read may give: a text too long, or nothing left but blanks.
      if (failure.number() != 5 && failure.number() != 62) std::abort();
    }
  }
  files.close_all_files();
  return 0;
}
