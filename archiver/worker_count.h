// How many threads the archivers use, from the cores this process may run on.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace kel {

// The cores this process may run on (its affinity), at least 1.
unsigned usable_cores();

// How many threads an archiver spreads its members over: one per core it may run on, at most cap
// and never more than there are jobs. KEL_ARCHIVER_THREADS=N in the environment sets the number, so
// that one thread (N=1) can be had for comparing and for tests.
unsigned worker_count(Platform& platform, std::size_t jobs, unsigned cap);

// The most threads pkunzip spreads members over on this many cores: one a core up to eight,
// past which they wait on each other in the kernel more than they gain. Two cores take two
// beside the reporting thread, which mostly waits for them; one core takes one, and so do
// members of a few bytes in one folder, whose files the kernel makes one at a time.
unsigned unzip_worker_cap(unsigned cores, bool tiny_in_one_folder);

}  // namespace kel
