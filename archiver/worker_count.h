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

// How many threads pkunzip spreads its members over, KEL_ARCHIVER_THREADS aside: one more than
// the cores, up to eight. A worker spends most of its time in the kernel making files, where it
// often waits on a lock of the folder or of the disk's journal rather than on a core, so one
// more keeps the cores busy (three workers on two cores unpack a tree of small files about a
// quarter faster than two); past eight they wait on each other more than they gain. One core
// takes one, and so do members that go best one at a time (a few bytes each in one folder, whose
// files the kernel makes one at a time, or replacing files). Replacing files, where every member
// swaps and deletes beside its making, takes at most four, and none beside the reporting thread on
// two cores, where more only take turns.
unsigned unzip_worker_count(Platform& platform, std::size_t jobs, bool one_at_a_time,
                            bool replacing);

}  // namespace kel
