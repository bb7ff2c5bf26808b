// Parses arbitrary bytes as a captured unpacker report and checks every name it records.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/failure.h"
#include "shared/text_files.h"
#include "tests/support/memory_platform.h"
#include "unpack/report_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  kel::testing::MemoryPlatform platform;
  platform.put_file("C:\\KEL2ZIP.DAT", bytes);
  kel::TextFiles files(platform);
  try {
    kel::UnpackList names = kel::collect_unpack_list(files);
    std::size_t lines = 1;
    for (char c : bytes) lines += c == '\r';
    if (names.size() > 2 * lines) std::abort();  // at most two names a line
    for (const kel::Text& name : names) {
      if (name.find(' ') != std::string::npos) std::abort();  // a blank ends a name
    }
  } catch (const kel::Failure& failure) {
    if (failure.number() != 5) std::abort();  // only a line too long to hold
  }
  if (files.any_open()) std::abort();
  return 0;
}
