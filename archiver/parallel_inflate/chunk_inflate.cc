// A piece of a deflate stream inflated by ISA-L over two made-up windows: the first window's byte
// at i is i's low byte, the second's that plus one plus i's high byte, so a byte that comes from
// the window differs between the two and the pair names its place; a literal is the same in both.
// Once the last 32 KiB of the two agree, nothing later can come from the window, and the second
// inflation stops.
#include "archiver/parallel_inflate/chunk_inflate.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

namespace kel {

namespace {

constexpr std::size_t kStep = 256 * 1024;
// A place the finder gave is taken once the stream inflates from it this far without a fault.
constexpr std::size_t kTrialOutput = 64 * 1024;
constexpr std::size_t kTrialInput = kTrialOutput + 1024;
// The end made up after a stored block's length: that block empty, then an empty final one.
constexpr unsigned char kStoredEnd[] = {0x00, 0x00, 0xff, 0xff, 0x01, 0x00, 0x00, 0xff, 0xff};
// After an empty final stored block's header, its padding and length.
constexpr unsigned char kFinalStoredLength[] = {0x00, 0x00, 0xff, 0xff};

}  // namespace

void GrowingBytes::reserve_more(std::size_t more) {
  if (size_ + more <= capacity_) return;
  std::size_t capacity = std::max(size_ + more, capacity_ * 2);
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[capacity]);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

bool ChunkOutput::resolve(const unsigned char* window, std::size_t from, std::size_t to) {
  to = std::min(to, second.size());
  unsigned char* first = bytes.data();
  const unsigned char* other = second.data();
  for (std::size_t at = from; at < to; ++at) {
    // Most bytes are the same in both: eight of them are compared at once.
    if (at % 8 == 0 && at + 8 <= to && std::memcmp(first + at, other + at, 8) == 0) {
      at += 7;
      continue;
    }
    if (first[at] == other[at]) continue;
    unsigned low = first[at];
    unsigned high = (other[at] - low - 1) & 0xff;
    if (high >= kDeflateWindow >> 8) return false;
    first[at] = window[high << 8 | low];
  }
  return true;
}

ChunkInflater::ChunkInflater()
    : first_(std::make_unique<inflate_state>()),
      second_(std::make_unique<inflate_state>()),
      window_a_(kDeflateWindow),
      window_b_(kDeflateWindow),
      scratch_(kTrialOutput) {
  for (std::size_t i = 0; i < kDeflateWindow; ++i) {
    window_a_[i] = static_cast<unsigned char>(i);
    window_b_[i] = static_cast<unsigned char>((i & 0xff) + 1 + (i >> 8));
  }
}

ChunkInflater::~ChunkInflater() = default;

std::uint64_t ChunkInflater::first_byte(const ChunkBounds& bounds) {
  return bounds.start ? bounds.start->bit / 8 : 0;
}

std::uint64_t ChunkInflater::end_byte(const ChunkBounds& bounds, std::uint64_t stream_size) {
  if (!bounds.end) return stream_size;
  return bounds.end->bit / 8 + (bounds.end->stored ? 0 : 1);
}

void ChunkInflater::prepare_input(const unsigned char* bytes, std::size_t size,
                                  const ChunkBounds& bounds) {
  input_.clear();
  // A stored block's header and padding are all zeros: one byte of them stands for the bits.
  if (bounds.start && bounds.start->stored) input_.push_back(0x00);
  if (!bounds.end) {
    input_.insert(input_.end(), bytes, bytes + size);
  } else if (bounds.end->stored) {
    // The stored block the next piece starts with is made empty, and a final one ends this.
    input_.insert(input_.end(), bytes, bytes + size);
    input_.insert(input_.end(), std::begin(kStoredEnd), std::end(kStoredEnd));
  } else if (size > 0) {
    // The bits up to the next piece's header, then a final empty stored block in its place.
    input_.insert(input_.end(), bytes, bytes + size - 1);
    unsigned used = bounds.end->bit % 8;
    input_.push_back(
        static_cast<unsigned char>((bytes[size - 1] & ((1u << used) - 1)) | (1u << used)));
    if (used + 3 > 8) input_.push_back(0x00);
    input_.insert(input_.end(), std::begin(kFinalStoredLength), std::end(kFinalStoredLength));
  }
}

void ChunkInflater::start(inflate_state& state, const std::vector<unsigned char>& window,
                          const ChunkBounds& bounds) {
  isal_inflate_init(&state);
  state.crc_flag = ISAL_DEFLATE;
  if (bounds.start) {
    (void)isal_inflate_set_dict(&state, const_cast<unsigned char*>(window.data()),
                                static_cast<std::uint32_t>(window.size()));
  }
  state.next_in = input_.data();
  state.avail_in = static_cast<std::uint32_t>(input_.size());
  unsigned skipped = bounds.start && !bounds.start->stored ? bounds.start->bit % 8 : 0;
  if (skipped > 0 && !input_.empty()) {
    // The header starts inside the first byte: its bits from there on are what the inflater
    // holds already.
    state.read_in = input_[0] >> skipped;
    state.read_in_length = static_cast<std::int32_t>(8 - skipped);
    ++state.next_in;
    --state.avail_in;
  }
}

bool ChunkInflater::inflate(const unsigned char* bytes, std::size_t size, const ChunkBounds& bounds,
                            std::uint64_t most, ChunkOutput& out) {
  prepare_input(bytes, size, bounds);
  bool following = bounds.start.has_value();
  start(*first_, window_a_, bounds);
  if (following) start(*second_, window_b_, bounds);
  out.bytes.clear();
  out.second.clear();
  // Room for what text packs from at first; more as it comes.
  out.bytes.reserve_more(std::min<std::size_t>(4 * size + kStep, most + kStep));
  std::size_t differs_until = 0;  // one past the last byte that came from the window
  while (first_->block_state != ISAL_BLOCK_FINISH) {
    std::size_t at = out.bytes.size();
    if (at > most) return false;
    out.bytes.reserve_more(kStep);
    first_->next_out = out.bytes.data() + at;
    first_->avail_out = static_cast<std::uint32_t>(kStep);
    int status = isal_inflate(first_.get());
    std::size_t produced = kStep - first_->avail_out;
    out.bytes.grow_by(produced);
    if (status < 0) return false;
    if (produced == 0 && first_->avail_in == 0 && first_->block_state != ISAL_BLOCK_FINISH) {
      return false;  // the input ended inside a block
    }
    if (!following || produced == 0) continue;
    out.second.reserve_more(produced);
    second_->next_out = out.second.data() + at;
    second_->avail_out = static_cast<std::uint32_t>(produced);
    if (isal_inflate(second_.get()) < 0 || second_->avail_out != 0) return false;
    out.second.grow_by(produced);
    const unsigned char* one = out.bytes.data();
    const unsigned char* other = out.second.data();
    for (std::size_t i = at + produced; i > at; --i) {
      if (one[i - 1] != other[i - 1]) {
        differs_until = i;
        break;
      }
    }
    // 32 KiB that hold nothing of the window: no later byte can reach past them into it.
    if (out.bytes.size() >= kDeflateWindow && out.bytes.size() - differs_until >= kDeflateWindow) {
      following = false;
    }
  }
  if (out.bytes.size() > most) return false;
  out.second.cut_to(differs_until);
  return true;
}

bool ChunkInflater::inflates_from(const unsigned char* bytes, std::size_t size,
                                  const BlockStart& start_at) {
  ChunkBounds bounds{start_at, std::nullopt};
  std::uint64_t first = first_byte(bounds);
  if (first >= size) return false;
  // Enough input for the trial's output, whatever the ratio, and no more to copy.
  std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(size - first, kTrialInput));
  prepare_input(bytes + first, taken, bounds);
  start(*first_, window_a_, bounds);
  std::size_t produced = 0;
  while (produced < kTrialOutput && first_->block_state != ISAL_BLOCK_FINISH) {
    first_->next_out = scratch_.data();
    first_->avail_out = static_cast<std::uint32_t>(scratch_.size());
    int status = isal_inflate(first_.get());
    std::size_t made = scratch_.size() - first_->avail_out;
    if (status < 0) return false;
    if (made == 0) break;  // the bytes given end
    produced += made;
  }
  return produced > 0;
}

}  // namespace kel
