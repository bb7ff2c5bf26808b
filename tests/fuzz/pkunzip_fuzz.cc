// Unpacks arbitrary bytes as an archive on a machine held in memory: whatever the bytes, the
// extractor ends, leaves no temporary file, and writes only inside its target directory.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archiver/pkunzip.h"
#include "tests/support/memory_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kel::testing::MemoryPlatform platform;
  platform.put_directory("C:\\OUT");
  platform.put_file("C:\\IN.ZIP", std::string(reinterpret_cast<const char*>(data), size));
  if (platform.change_directory("\\OUT") != kel::DosError::none) std::abort();
  kel::run_pkunzip(platform, {"pkunzip", "-d", "\\IN.ZIP"});
  if (platform.file("C:\\IN.ZIP")->size() != size) std::abort();  // the archive is only read
  auto root = platform.list_directory("\\", "*.*");
  if (!root) std::abort();
  for (const kel::DirEntry& entry : *root) {
    if (entry.name != "IN.ZIP" && entry.name != "OUT") std::abort();  // nothing outside OUT
  }
  auto written = platform.list_directory("\\OUT", "*.TMP");
  if (!written) std::abort();
  for (const kel::DirEntry& entry : *written) {
    if (entry.name.rfind("PKUZ", 0) == 0) std::abort();  // no half-written member left
  }
  return 0;
}
