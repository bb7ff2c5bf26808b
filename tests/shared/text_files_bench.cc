// Reads a 100 MB exchange file by fields and by lines and prints the speed and how many system
// reads each 512 bytes cost. Not part of the test run.
#include <chrono>
#include <cstdio>
#include <string>

#include "shared/text_files.h"
#include "tests/support/forwarding_platform.h"
#include "tests/support/temp_machine.h"

namespace {

class CountingPlatform : public kel::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  long reads = 0;
  kel::Result<std::size_t> read(kel::Handle handle, void* buffer, std::size_t size) override {
    ++reads;
    return ForwardingPlatform::read(handle, buffer, size);
  }
};

std::string exchange_text(std::size_t size) {
  const std::string lines[] = {
      "C:\\GAMES\\ARCHIVE.ZIP,\"C:\\GAMES\\TARGET DIR\"\r\n",
      "  readme.txt , C:\\DOCS\r\n",
      "\"a, quoted value\",plain,,last\r\n",
      std::string(120, 'x') + "\r\n",
  };
  std::string text;
  text.reserve(size + 256);
  for (std::size_t i = 0; text.size() < size; ++i) text += lines[i % 4];
  return text;
}

void measure(const char* what, kel::HostPlatform& host, std::size_t bytes, bool by_fields) {
  CountingPlatform platform(host);
  kel::TextFiles files(platform);
  files.open_text_file("BENCH.DAT", 1, kel::FileMode::read);
  auto start = std::chrono::steady_clock::now();
  long values = 0;
  while (!files.end_of_file(1)) {
    if (by_fields) {
      files.read_field(1);
    } else {
      files.read_line(1);
    }
    ++values;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  files.close_all_files();
  double megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("%-7s %10ld values  %8.1f MB/s  %.4f system reads per 512 bytes\n", what, values,
              megabytes / seconds, static_cast<double>(platform.reads) / (bytes / 512.0));
}

}  // namespace

int main() {
  kel::testing::TempMachine machine;
  std::size_t bytes = 100u * 1024 * 1024;
  std::string text = exchange_text(bytes);
  kel::testing::write_file(machine.drive_c() + "/BENCH.DAT", text);
  auto host = machine.open();
  measure("fields", *host, text.size(), true);
  measure("lines", *host, text.size(), false);
  return 0;
}
