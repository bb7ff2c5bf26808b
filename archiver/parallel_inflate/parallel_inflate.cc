// The split inflation: first every thread looks for a block start near its nominal place in the
// stream, then the pieces between them are inflated a few ahead of the one handed on, each put
// right with the last 32 KiB of the one before it.
#include "archiver/parallel_inflate/parallel_inflate.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archiver/parallel_inflate/block_finder.h"
#include "archiver/parallel_inflate/chunk_inflate.h"

namespace kel {

namespace {

// Packed bytes between the nominal places of two pieces, how far a piece's start is looked for
// at a time, and what the trial inflation of a place found may read on beyond that.
constexpr std::uint64_t kPiece = 1024 * 1024;
constexpr std::uint64_t kSearched = 256 * 1024;
constexpr std::uint64_t kTrialBytes = 128 * 1024;
// A piece that inflates to more than this goes back to one thread: memory stays bounded, and
// such a stream inflates fastest on one thread anyway.
constexpr std::uint64_t kMostPieceOutput = 24 * 1024 * 1024;
// Pieces inflated ahead of the one handed on: three per thread and two, since a piece of text
// takes several times as long as one of stored bytes, and with fewer the threads wait for the
// slow one ahead of them to be handed on.
constexpr std::size_t kAheadPerThread = 3;
constexpr std::size_t kSpare = 2;

bool read_at(Platform& platform, Handle file, std::uint64_t offset, unsigned char* into,
             std::size_t size) {
  if (!platform.seek(file, static_cast<std::int64_t>(offset), Whence::begin)) return false;
  std::size_t done = 0;
  while (done < size) {
    Result<std::size_t> got = platform.read(file, into + done, size - done);
    if (!got || *got == 0) return false;
    done += *got;
  }
  return true;
}

struct Piece {
  bool sound = false;
  std::uint32_t crc = 0;  // of the piece's bytes alone
  ChunkOutput output;
};

class Split {
 public:
  Split(Platform& platform, const std::string& path, std::uint64_t offset, std::uint64_t packed,
        std::uint64_t most, unsigned threads)
      : platform_(platform),
        path_(path),
        offset_(offset),
        packed_(packed),
        most_(most),
        threads_(threads) {}

  ~Split() { stop_workers(); }
  Split(const Split&) = delete;
  Split& operator=(const Split&) = delete;

  SplitInflate run(const SplitPut& put) {
    find_starts();
    if (bounds_.size() < 2) return SplitInflate::not_split;
    for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { inflate_pieces(); });
    for (std::size_t at = 0; at < bounds_.size(); ++at) {
      std::unique_ptr<Piece> piece = take(at);
      if (!piece->sound) return SplitInflate::failed;
      if (!put(piece->output.bytes.data(), piece->output.bytes.size(), piece->crc)) {
        return SplitInflate::failed;
      }
      piece->output.bytes.clear();
      std::lock_guard<std::mutex> lock(mutex_);
      spare_.push_back(std::move(piece->output.bytes));
    }
    return SplitInflate::done;
  }

 private:
  // The last 32 KiB of the stream's bytes up to the end of a piece, put right, and how many
  // bytes those are.
  struct Window {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kDeflateWindow, 0);
    std::uint64_t total = 0;
    bool failed = false;
  };

  // The window after a piece: the one before it moved on by the piece's last bytes.
  static void move_window(const Window& before, const GrowingBytes& bytes, Window& after) {
    std::size_t kept = std::min(bytes.size(), kDeflateWindow);
    std::copy(before.bytes.begin() + static_cast<std::ptrdiff_t>(kept), before.bytes.end(),
              after.bytes.begin());
    std::copy(bytes.data() + bytes.size() - kept, bytes.data() + bytes.size(),
              after.bytes.end() - static_cast<std::ptrdiff_t>(kept));
    after.total = before.total + bytes.size();
  }

  // The window before a piece: none before the first. Under the lock.
  const Window& window_before(std::size_t at) const {
    static const Window kNone;
    return at > 0 ? windows_.at(at - 1) : kNone;
  }

  // A piece's last 32 KiB put right with the window before it, which gives the window after it;
  // false where the piece cannot be put right. Sound pieces only.
  bool resolve_tail(std::size_t at, const Window& before, Piece& piece, Window& after) const {
    ChunkOutput& output = piece.output;
    std::size_t size = output.bytes.size();
    std::size_t tail = size > kDeflateWindow ? size - kDeflateWindow : 0;
    // A window reached before the stream's start, or past what the member may hold, is damage.
    bool sound = piece.sound && !before.failed && (at == 0 || before.total >= kDeflateWindow) &&
                 before.total + size <= most_ && output.resolve(before.bytes.data(), tail, size);
    after.failed = !sound;
    if (sound) move_window(before, output.bytes, after);
    return sound;
  }

  // Puts the pieces' last 32 KiB right one after the other, from the next one whose window is
  // known, as long as the next piece is inflated: the thread that inflated the piece they waited
  // for walks on through those inflated meanwhile, so the chain costs no waking of a thread per
  // piece. Called with the lock held; it is let go while a piece is put right.
  void walk_tails(std::unique_lock<std::mutex>& lock) {
    if (walking_) return;
    walking_ = true;
    while (inflated_.count(tails_done_) > 0) {
      std::size_t at = tails_done_;
      Piece& piece = *inflated_.at(at);
      // The maps change under the lock only; the entries themselves stay where they are.
      const Window& before = window_before(at);
      lock.unlock();
      Window after;
      piece.sound = resolve_tail(at, before, piece, after);
      lock.lock();
      windows_.emplace(at, std::move(after));
      inflated_.erase(at);
      ++tails_done_;
      windowed_.notify_all();
    }
    walking_ = false;
  }

  // Puts a piece right once the window before it is known: its last 32 KiB first, in the chain
  // of tails, then the rest on this thread while the next pieces go on.
  void resolve(std::size_t at, Piece& piece) {
    const Window* before = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      inflated_.emplace(at, &piece);
      walk_tails(lock);
      windowed_.wait(lock, [&] { return stopping_ || tails_done_ > at; });
      if (stopping_) {
        piece.sound = false;
        return;
      }
      before = &window_before(at);
    }
    ChunkOutput& output = piece.output;
    std::size_t size = output.bytes.size();
    std::size_t tail = size > kDeflateWindow ? size - kDeflateWindow : 0;
    if (piece.sound) piece.sound = output.resolve(before->bytes.data(), 0, tail);
    if (piece.sound) piece.crc = crc32_gzip_refl(0, output.bytes.data(), size);
    output.second.clear();
    if (at > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      windows_.erase(at - 1);  // only this piece needed it
    }
  }

  // Every nominal place looked at on the threads; the pieces are those found, in order.
  void find_starts() {
    std::size_t places = static_cast<std::size_t>(packed_ / kPiece);
    std::vector<std::optional<BlockStart>> found(places);
    std::atomic<std::size_t> next{1};
    auto look = [&] {
      std::optional<OwnedHandle> file = open_archive();
      if (!file) return;
      ChunkInflater inflater;
      std::vector<unsigned char> bytes;
      for (std::size_t at = next++; at < places; at = next++) {
        // Blocks are seldom longer than some dozen KiB: the bytes are read a stretch at a time.
        for (std::uint64_t from = at * kPiece; from < (at + 1) * kPiece && !found[at];
             from += kSearched) {
          bytes.resize(static_cast<std::size_t>(std::min(kSearched + kTrialBytes, packed_ - from)));
          if (!read_at(platform_, file->get(), offset_ + from, bytes.data(), bytes.size())) return;
          found[at] = first_sound_start(inflater, bytes, from);
        }
      }
    };
    std::vector<std::thread> lookers;
    for (unsigned i = 0; i < threads_; ++i) lookers.emplace_back(look);
    for (std::thread& looker : lookers) looker.join();
    bounds_.push_back(ChunkBounds{});
    for (const std::optional<BlockStart>& start : found) {
      if (!start) continue;
      bounds_.back().end = start;
      bounds_.push_back(ChunkBounds{start, std::nullopt});
    }
  }

  static std::optional<BlockStart> first_sound_start(ChunkInflater& inflater,
                                                     const std::vector<unsigned char>& bytes,
                                                     std::uint64_t from) {
    std::uint64_t bit = 0;
    std::uint64_t until = std::min<std::uint64_t>(kSearched, bytes.size()) * 8;
    while (std::optional<BlockStart> start =
               find_block_start(bytes.data(), bytes.size(), bit, until)) {
      if (inflater.inflates_from(bytes.data(), bytes.size(), *start)) {
        return BlockStart{start->bit + from * 8, start->stored};
      }
      bit = start->bit + 1;
    }
    return std::nullopt;
  }

  std::optional<OwnedHandle> open_archive() {
    Result<Handle> opened = platform_.open_file(path_, Access::read);
    if (!opened) return std::nullopt;
    return OwnedHandle(platform_, *opened);
  }

  void inflate_pieces() {
    std::optional<OwnedHandle> file = open_archive();
    ChunkInflater inflater;
    std::vector<unsigned char> bytes;
    GrowingBytes second;
    while (true) {
      std::size_t at = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] {
          return stopping_ || next_ >= bounds_.size() ||
                 next_ < handed_ + kAheadPerThread * threads_ + kSpare;
        });
        if (stopping_ || next_ >= bounds_.size()) return;
        at = next_++;
      }
      // Buffers that served before, whose pages are the process's already: a new one costs a
      // fault of the kernel for every page written.
      auto piece = std::make_unique<Piece>();
      piece->output.second = std::move(second);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
          piece->output.bytes = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      const ChunkBounds& bounds = bounds_[at];
      std::uint64_t first = ChunkInflater::first_byte(bounds);
      bytes.resize(static_cast<std::size_t>(ChunkInflater::end_byte(bounds, packed_) - first));
      piece->sound = file &&
                     read_at(platform_, file->get(), offset_ + first, bytes.data(), bytes.size()) &&
                     inflater.inflate(bytes.data(), bytes.size(), bounds,
                                      std::min(most_, kMostPieceOutput), piece->output);
      resolve(at, *piece);
      second = std::move(piece->output.second);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pieces_[at] = std::move(piece);
      }
      done_.notify_all();
    }
  }

  std::unique_ptr<Piece> take(std::size_t at) {
    std::unique_ptr<Piece> piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return pieces_.count(at) > 0; });
      piece = std::move(pieces_[at]);
      pieces_.erase(at);
      handed_ = at + 1;
    }
    room_.notify_all();
    return piece;
  }

  void stop_workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    windowed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  Platform& platform_;
  const std::string& path_;
  const std::uint64_t offset_;
  const std::uint64_t packed_;
  const std::uint64_t most_;
  const unsigned threads_;
  std::vector<ChunkBounds> bounds_;

  std::mutex mutex_;
  std::condition_variable room_;      // the workers wait on it for room ahead
  std::condition_variable done_;      // the handing thread waits on it for its piece
  std::condition_variable windowed_;  // a worker waits on it for the window before its piece
  std::map<std::size_t, std::unique_ptr<Piece>> pieces_;
  std::map<std::size_t, Window> windows_;   // after each piece, until the next is put right
  std::map<std::size_t, Piece*> inflated_;  // inflated, their last 32 KiB not yet put right
  std::size_t tails_done_ = 0;              // pieces whose last 32 KiB are put right
  bool walking_ = false;                    // a thread walks the chain of tails
  std::vector<GrowingBytes> spare_;         // the bytes of pieces handed on, to serve again
  std::size_t next_ = 0;                    // the first piece no worker has taken
  std::size_t handed_ = 0;                  // pieces handed on
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

SplitInflate inflate_split(Platform& platform, const std::string& archive_path,
                           std::uint64_t offset, std::uint64_t packed, std::uint64_t most,
                           unsigned threads, const SplitPut& put) {
  if (threads < 2) return SplitInflate::not_split;
  return Split(platform, archive_path, offset, packed, most, threads).run(put);
}

}  // namespace kel
