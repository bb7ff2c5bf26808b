// The progress line: one line of standard error, rewritten in place and taken off at the end.
#include "archiver/progress.h"

#include <cstdio>

namespace kel {

namespace {

constexpr auto kQuietFor = std::chrono::milliseconds(1000);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

std::string mib(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

Progress::Progress(Platform& platform, bool beside_report, std::uint64_t files, std::uint64_t bytes,
                   std::string unit)
    : platform_(platform),
      terminal_(beside_report && platform.is_device(kStderr)),
      unit_(std::move(unit)),
      files_total_(files),
      bytes_total_(bytes),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { clear(); }

void Progress::advance(std::uint64_t files, std::uint64_t bytes) {
  files_ += files;
  bytes_ += bytes;
  if (!terminal_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuietFor || now - drawn_at_ < kRedrawEvery) return;
  drawn_at_ = now;
  draw();
}

void Progress::draw() {
  std::string line = "\r  " + std::to_string(files_) + " of " + std::to_string(files_total_) + " " +
                     unit_ + ", " + mib(bytes_) + " of " + mib(bytes_total_) + " MiB\x1b[K";
  (void)platform_.write(kStderr, line.data(), line.size());
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  const std::string erase = "\r\x1b[K";
  (void)platform_.write(kStderr, erase.data(), erase.size());
  shown_ = false;
}

}  // namespace kel
