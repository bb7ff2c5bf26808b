// The archivers' thread count: the cores this process may run on, not the machine's, since a
// process held to two cores gains nothing from a thread per core of the host.
#include "archiver/worker_count.h"

#include <sched.h>

#include <algorithm>
#include <string>
#include <thread>

namespace kel {

namespace {

constexpr unsigned kMostUnzipWorkers = 8;
constexpr unsigned kMostReplacingWorkers = 4;

}  // namespace

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// The default count, unless KEL_ARCHIVER_THREADS gives one, never more than there are jobs.
unsigned given_or(Platform& platform, unsigned count, std::size_t jobs) {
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

}  // namespace

unsigned worker_count(Platform& platform, std::size_t jobs, unsigned cap) {
  return given_or(platform, std::min(usable_cores(), cap), jobs);
}

unsigned unzip_worker_count(Platform& platform, std::size_t jobs, bool one_at_a_time,
                            bool replacing) {
  unsigned cores = usable_cores();
  unsigned count = std::min(cores + 1, kMostUnzipWorkers);
  if (replacing) count = cores <= 2 ? 1 : std::min(cores, kMostReplacingWorkers);
  if (cores <= 1 || one_at_a_time) count = 1;
  return given_or(platform, count, jobs);
}

}  // namespace kel
