// Runs arbitrary bytes as a batch file on a machine in memory: every statement of the batch
// language must end without a crash, and a batch that loops (GOTO, CALL) ends when its reads
// run out.
#include <cstdint>
#include <string>

#include "command/interpreter.h"
#include "tests/support/forwarding_platform.h"
#include "tests/support/memory_platform.h"

namespace {

// Refuses to open files after a number of opens, so a batch file that jumps back for ever ends:
// each of its lines is one open of the file.
class BoundedPlatform : public kel::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  kel::Result<kel::Handle> open_file(std::string_view path, kel::Access access) override {
    if (++opens_ > 2000) return kel::DosError::device_error;
    return ForwardingPlatform::open_file(path, access);
  }

 private:
  int opens_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kel::testing::MemoryPlatform memory;
  memory.put_directory("C:\\SUB");
  memory.put_file("C:\\A.TXT", "alpha\r\n");
  memory.put_file("C:\\T.BAT", std::string(reinterpret_cast<const char*>(data), size));
  BoundedPlatform platform(memory);
  kel::Interpreter interpreter(platform);
  (void)interpreter.run_line("T first second");
  return 0;
}
