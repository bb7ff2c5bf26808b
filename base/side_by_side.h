// Many small jobs spread over a few threads, each job done once, for work that mostly waits on
// the host's kernel (the listings of many folders): the threads take the next job as they come
// free, so a slow one holds up no other.
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace kel {

// Calls job(i) for every i below count on up to `threads` threads, the caller's among them, and
// returns once every call has returned. Where no thread can be had, the caller does the rest.
// Each job may touch only what no other job touches.
template <typename Job>
void side_by_side(std::size_t count, unsigned threads, const Job& job) {
  std::atomic<std::size_t> next{0};
  auto take_jobs = [&] {
    for (std::size_t at = next++; at < count; at = next++) job(at);
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads && i < count; ++i) {
    try {
      helpers.emplace_back(take_jobs);
    } catch (const std::system_error&) {
      break;
    }
  }
  take_jobs();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace kel
