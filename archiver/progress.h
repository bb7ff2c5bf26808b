// Progress of a long pack or unpack on standard error: files and bytes done of how many, shown
// once the run has lasted about a second, and only when standard error is a terminal, so that
// captured output stays byte for byte what it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kel {

class Progress {
 public:
  // Shown only when standard error is a terminal and beside_report: false when the report
  // itself goes to that terminal line by line as the work is done.
  // The things counted are named by unit ("files", "archives").
  Progress(Platform& platform, bool beside_report, std::uint64_t files, std::uint64_t bytes,
           std::string unit = "files");
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Counts work done; redraws the line a few times a second at most.
  void advance(std::uint64_t files, std::uint64_t bytes);
  // Takes the line off the screen, before the report is written there.
  void clear();

 private:
  void draw();

  Platform& platform_;
  bool terminal_;
  std::string unit_;
  std::uint64_t files_total_;
  std::uint64_t bytes_total_;
  std::uint64_t files_ = 0;
  std::uint64_t bytes_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_at_{};
  bool shown_ = false;
};

}  // namespace kel
