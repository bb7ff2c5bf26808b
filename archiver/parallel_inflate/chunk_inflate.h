// One piece of a deflate stream inflated without the 32 KiB that come before it: inflated twice
// over two made-up windows, where the bytes that differ are those that come from the window, and
// tell which byte of it. Once the real window is known, those bytes are put right.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "archiver/parallel_inflate/block_finder.h"

struct inflate_state;

namespace kel {

inline constexpr std::size_t kDeflateWindow = 32 * 1024;

// Bytes that grow without being cleared first: a piece's output is written over at once.
class GrowingBytes {
 public:
  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // Room for at least size more bytes after the end.
  void reserve_more(std::size_t more);
  void grow_by(std::size_t count) { size_ += count; }
  void cut_to(std::size_t size) { size_ = std::min(size_, size); }
  void clear() { size_ = 0; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// What a piece inflated to: its bytes as the first made-up window gave them, and, as far as any
// byte still came from the window, the same bytes as the second gave them.
struct ChunkOutput {
  GrowingBytes bytes;
  GrowingBytes second;  // as long as the part that may hold window bytes
  // Puts the window bytes among [from, to) right from the 32 KiB that came before the piece;
  // false when the two inflations disagree as no window could make them.
  bool resolve(const unsigned char* window, std::size_t from, std::size_t to);
};

// Where a piece lies: from its start to the next piece's start, or to the stream's end. Bits
// count from the stream's first byte; the bytes given hold the stream from first_byte on.
struct ChunkBounds {
  std::optional<BlockStart> start;  // none: the stream's own start
  std::optional<BlockStart> end;    // none: to the final block
};

class ChunkInflater {
 public:
  ChunkInflater();
  ~ChunkInflater();
  ChunkInflater(const ChunkInflater&) = delete;
  ChunkInflater& operator=(const ChunkInflater&) = delete;

  // The first byte of the stream a piece needs, and one past the last.
  static std::uint64_t first_byte(const ChunkBounds& bounds);
  static std::uint64_t end_byte(const ChunkBounds& bounds, std::uint64_t stream_size);
  // Inflates the piece from the stream's bytes [first_byte, end_byte); false where they do not
  // inflate, or to more than most bytes.
  bool inflate(const unsigned char* bytes, std::size_t size, const ChunkBounds& bounds,
               std::uint64_t most, ChunkOutput& out);
  // Whether the stream inflates from a block start found in bytes (which hold the stream from
  // bit 0 on) for a while: the check of a place the finder gave.
  bool inflates_from(const unsigned char* bytes, std::size_t size, const BlockStart& start);

 private:
  // The piece's input as the inflater reads it: a stored block's header made up in front, and
  // an end made up behind, so that it is a stream of its own.
  void prepare_input(const unsigned char* bytes, std::size_t size, const ChunkBounds& bounds);
  void start(::inflate_state& state, const std::vector<unsigned char>& window,
             const ChunkBounds& bounds);

  std::unique_ptr<::inflate_state> first_;
  std::unique_ptr<::inflate_state> second_;
  std::vector<unsigned char> window_a_;
  std::vector<unsigned char> window_b_;
  std::vector<unsigned char> input_;
  std::vector<unsigned char> scratch_;
};

}  // namespace kel
