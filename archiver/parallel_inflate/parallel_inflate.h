// One large deflated member inflated on several threads: its stream split at block starts found
// ahead, each piece inflated without the window before it, and the pieces put right and handed
// on in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace kel {

// Below this many packed bytes one thread inflates as fast, and the caller should not split:
// splitting costs a search per piece and a second inflation of what depends on the window
// (measured: text of 34 MiB packed gains a tenth, 69 MiB a third; half stored bytes, 49 MiB
// packed, lose a quarter, 675 MiB gain a fifth).
inline constexpr std::uint64_t kSplitInflateFrom = 64 * 1024 * 1024;

enum class SplitInflate {
  done,       // every byte was handed on, in order
  not_split,  // nothing was handed on: no place to split was found, or fewer than two threads
  failed,     // the pieces did not inflate as one stream; some bytes may have been handed on
};

// A piece of the stream's bytes handed on, with its own CRC-32 (taken on the thread that made it,
// for the caller to join to what came before); false to stop.
using SplitPut =
    std::function<bool(const unsigned char* bytes, std::size_t size, std::uint32_t crc)>;

// Inflates the raw deflate stream of packed bytes at offset in the archive file on threads,
// handing its bytes to put in order, no more than most of them. A stream
// that is damaged, or that the split misread, fails: the caller inflates it again on one thread,
// which names the fault, and the CRC over what put was given is the caller's check of it.
SplitInflate inflate_split(Platform& platform, const std::string& archive_path,
                           std::uint64_t offset, std::uint64_t packed, std::uint64_t most,
                           unsigned threads, const SplitPut& put);

}  // namespace kel
