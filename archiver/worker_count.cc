#include "archiver/worker_count.h"

#include <algorithm>
#include <string>
#include <thread>

namespace kel {

unsigned worker_count(Platform& platform, std::size_t jobs, unsigned cap) {
  unsigned count = std::max(1u, std::thread::hardware_concurrency());
  count = std::min(count, cap);
  const std::string name = "KEL_ARCHIVER_THREADS=";
  for (const std::string& entry : platform.environment()) {
    if (entry.compare(0, name.size(), name) != 0) continue;
    try {
      int given = std::stoi(entry.substr(name.size()));
      if (given >= 1) count = static_cast<unsigned>(std::min(given, 64));
    } catch (const std::exception&) {
      // A value that is no number leaves the default.
    }
  }
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(count, jobs)));
}

}  // namespace kel
