// The deflate jobs' threads: small files whole by libdeflate, large ones in primed pieces by zlib,
// handed over in order and freed once written.
#include "archiver/deflate_jobs.h"

#include <isa-l/crc.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kel {

namespace {

constexpr std::uint64_t kWindow = 32 * 1024;  // deflate's window, the priming of a piece
// Pieces in flight besides one per thread, so that no thread waits while one is written.
constexpr std::size_t kSpareJobs = 4;

// Reads exactly size bytes at offset; refused when the file is shorter or cannot be read.
Status read_exactly(Platform& platform, const std::string& path, std::uint64_t offset,
                    unsigned char* into, std::uint64_t size) {
  Result<OwnedHandle> opened = owned(platform, platform.open_file(path, Access::read));
  if (!opened) return opened.error().about(path);
  bool whole = true;
  Handle file = opened->get();
  if (offset > 0 && !platform.seek(file, static_cast<std::int64_t>(offset), Whence::begin)) {
    whole = false;
  }
  std::uint64_t done = 0;
  while (whole && done < size) {
    Result<std::size_t> got = platform.read(file, into + done, size - done);
    if (!got || *got == 0) whole = false;
    if (got) done += *got;
  }
  opened->reset();  // only read: a failed close loses nothing
  if (whole) return Error::none();
  return Error::in_words(path + " changed or could not be read while it was packed",
                         DosError::device_error, 0, path);
}

// Bytes whose spread over the 256 values leaves less than this to gain look packed already (as
// sounds and pictures packed by their own formats, or encrypted data), and a sample of them is
// tried: deflating them would cost the most time per byte for nothing.
constexpr double kRandomBits = 7.9;
constexpr std::size_t kSample = 16 * 1024;
// The sample must shrink by at least a fiftieth for the bytes to be deflated.
constexpr std::size_t kSampleGain = 50;

double bits_per_byte(const unsigned char* bytes, std::size_t size) {
  std::uint32_t counts[256] = {};
  for (std::size_t i = 0; i < size; ++i) ++counts[bytes[i]];
  double sum = 0;
  for (std::uint32_t count : counts) {
    if (count != 0) sum += count * std::log2(static_cast<double>(count));
  }
  return std::log2(static_cast<double>(size)) - sum / static_cast<double>(size);
}

}  // namespace

struct DeflateJobs::Compressors {
  using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;
  Compressor whole{libdeflate_alloc_compressor(kWholeLevel), &libdeflate_free_compressor};
  z_stream stream{};
  int stream_level = kPieceLevel;
  bool stream_ready =
      deflateInit2(&stream, kPieceLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  Compressors() = default;
  Compressors(const Compressors&) = delete;
  Compressors& operator=(const Compressors&) = delete;
  ~Compressors() {
    if (stream_ready) deflateEnd(&stream);
  }
  bool ready() const { return whole && stream_ready; }

  // Whether the bytes look packed already: spread evenly, and a sample of them deflated does not
  // shrink.
  bool incompressible(const unsigned char* bytes, std::size_t size, Scratch& scratch) {
    if (size < 1024 || bits_per_byte(bytes, size) < kRandomBits) return false;
    std::size_t sample = std::min(size, kSample);
    std::size_t bound = libdeflate_deflate_compress_bound(whole.get(), sample);
    if (scratch.packed.size() < bound) scratch.packed.resize(bound);
    std::size_t packed = libdeflate_deflate_compress(whole.get(), bytes, sample,
                                                     scratch.packed.data(), scratch.packed.size());
    return packed == 0 || packed > sample - sample / kSampleGain;
  }
};

DeflateJobs::DeflateJobs(Platform& platform, const PackInputs& inputs, unsigned threads)
    : platform_(platform),
      inputs_(inputs),
      ahead_((kJobsAheadPerThread * threads + kSpareJobs) * kMostInBatch),
      bytes_ahead_limit_(std::max(kLeastBytesAhead, kBytesAheadPerThread * threads)) {
  std::size_t count = inputs_.count();
  first_.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    first_.push_back(job_count_);
    std::uint64_t size = inputs_.size(i);
    job_count_ += whole(size) ? 1 : static_cast<std::size_t>((size + kPiece - 1) / kPiece);
  }
  first_.push_back(job_count_);
  // A window of ahead_ jobs is all that is ever in flight; fewer jobs need fewer slots.
  slots_ = std::max<std::size_t>(1, std::min(ahead_, job_count_));
  jobs_.resize(slots_);
  done_ = std::make_unique<std::atomic<std::size_t>[]>(slots_);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

std::size_t DeflateJobs::input_of(std::size_t index) const {
  return static_cast<std::size_t>(std::upper_bound(first_.begin(), first_.end(), index) -
                                  first_.begin()) -
         1;
}

bool DeflateJobs::whole_job(std::size_t index) const {
  return whole(inputs_.size(input_of(index)));
}

std::uint64_t DeflateJobs::length_of(std::size_t index) const {
  std::size_t input = input_of(index);
  std::uint64_t size = inputs_.size(input);
  if (whole(size)) return size;
  std::uint64_t offset = (index - first_[input]) * kPiece;
  return std::min(kPiece, size - offset);
}

void DeflateJobs::describe(std::size_t index, DeflateJob& job) const {
  std::size_t input = input_of(index);
  std::uint64_t size = inputs_.size(input);
  job = DeflateJob{};
  job.input = input;
  if (whole(size)) {
    job.length = size;
    job.whole = job.last = true;
    return;
  }
  job.offset = (index - first_[input]) * kPiece;
  job.length = std::min(kPiece, size - job.offset);
  job.last = job.offset + job.length == size;
}

bool DeflateJobs::is_done(std::size_t index, std::memory_order order) const {
  return done_[index % slots_].load(order) == index + 1;
}

DeflateJobs::~DeflateJobs() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

const DeflateJob& DeflateJobs::wait(std::size_t index) {
  if (is_done(index, std::memory_order_acquire)) return slot(index);
  std::unique_lock<std::mutex> lock(mutex_);
  // Room held back while the writer waits could be what the threads wait for.
  hand_over_room();
  if (idle_ > 0 && batch_end() > next_) work_ready_.notify_one();
  job_done_.wait(lock, [&] { return is_done(index, std::memory_order_relaxed); });
  return slot(index);
}

void DeflateJobs::release(std::size_t index) {
  // A job once done is the writer's alone.
  std::vector<unsigned char>().swap(slot(index).data);
  freed_ = std::max(freed_, index + 1);
  freed_bytes_ += slot(index).length;
  if (freed_ - released_ < kMostInBatch && freed_bytes_ < kBatchBytes && freed_ < job_count_) {
    return;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hand_over_room();
    // A waiting thread is woken for a whole batch of room, or when the writer has caught up.
    std::size_t room = released_ + ahead_ - next_;
    wake = idle_ > 0 && batch_end() > next_ &&
           (room >= kMostInBatch || released_ == next_ || job_count_ - next_ <= room);
  }
  if (wake) work_ready_.notify_one();
}

void DeflateJobs::hand_over_room() {
  bytes_ahead_ -= freed_bytes_;
  freed_bytes_ = 0;
  released_ = std::max(released_, freed_);
}

std::size_t DeflateJobs::batch_end() const {
  if (next_ >= job_count_ || next_ >= released_ + ahead_) return next_;
  if (bytes_ahead_ >= bytes_ahead_limit_ && next_ != released_) return next_;
  std::size_t end = next_ + 1;
  std::size_t input = input_of(next_);
  std::uint64_t bytes = inputs_.size(input);
  if (!whole(bytes)) return end;
  // A whole file is one job, so the jobs after it are the files after it.
  while (end < job_count_ && end < released_ + ahead_ && end - next_ < kMostInBatch) {
    std::uint64_t size = inputs_.size(++input);
    if (!whole(size) || bytes + size > kBatchBytes) break;
    bytes += size;
    ++end;
  }
  return end;
}

void DeflateJobs::work() {
  Compressors compressors;
  Scratch scratch;
  while (true) {
    std::size_t first = 0;
    std::size_t end = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      work_ready_.wait(lock, [&] { return closing_ || batch_end() > next_; });
      --idle_;
      if (closing_) break;
      first = next_;
      end = next_ = batch_end();
      for (std::size_t at = first; at < end; ++at) {
        describe(at, slot(at));  // the slot's last job is released: it is this thread's now
        bytes_ahead_ += slot(at).length;
      }
      // Room is left for another thread: hand it on rather than wait for the next release.
      if (idle_ > 0 && batch_end() > next_) work_ready_.notify_one();
    }
    for (std::size_t at = first; at < end; ++at) {
      DeflateJob& job = slot(at);  // this thread's alone until it is marked done
      if (!compressors.ready()) {
        job.problem = DosError::out_of_memory;
      } else if (job.whole) {
        compress_whole(job, compressors, scratch);
      } else {
        compress_piece(job, compressors, scratch);
      }
      // The writer waits for the first of a batch; the rest are told at its end.
      if (at == first || at + 1 == end) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // The first was told on its own: its slot may hold a later job by now.
          for (std::size_t done = at == first ? first : first + 1; done <= at; ++done) {
            done_[done % slots_].store(done + 1, std::memory_order_release);
          }
        }
        job_done_.notify_all();
      }
    }
  }
}

void DeflateJobs::compress_whole(DeflateJob& job, Compressors& compressors, Scratch& scratch) {
  std::vector<unsigned char>& raw = scratch.raw;
  if (raw.size() < job.length) raw.resize(job.length);
  job.problem = read_exactly(platform_, inputs_.dos_path(job.input), 0, raw.data(), job.length);
  if (job.problem.failed()) return;
  job.crc = crc32_gzip_refl(0, raw.data(), job.length);
  std::size_t size = 0;
  if (!compressors.incompressible(raw.data(), job.length, scratch)) {
    libdeflate_compressor* compressor = compressors.whole.get();
    std::size_t bound = libdeflate_deflate_compress_bound(compressor, job.length);
    if (scratch.packed.size() < bound) scratch.packed.resize(bound);
    size = libdeflate_deflate_compress(compressor, raw.data(), job.length, scratch.packed.data(),
                                       scratch.packed.size());
  }
  // Stored when deflating does not make it smaller. The job keeps only the bytes it is made of.
  job.stored = size == 0 || size >= job.length;
  const unsigned char* kept = job.stored ? raw.data() : scratch.packed.data();
  job.data.assign(kept, kept + (job.stored ? job.length : size));
}

void DeflateJobs::compress_piece(DeflateJob& job, Compressors& compressors, Scratch& scratch) {
  z_stream& stream = compressors.stream;
  std::uint64_t primed = std::min(job.offset, kWindow);
  std::vector<unsigned char>& raw = scratch.raw;
  if (raw.size() < primed + job.length) raw.resize(primed + job.length);
  job.problem = read_exactly(platform_, inputs_.dos_path(job.input), job.offset - primed,
                             raw.data(), primed + job.length);
  if (job.problem.failed()) return;
  job.crc = crc32_gzip_refl(0, raw.data() + primed, job.length);
  deflateReset(&stream);
  // A piece that looks packed already goes into stored blocks, still one stream with the rest.
  int level =
      compressors.incompressible(raw.data() + primed, job.length, scratch) ? 0 : kPieceLevel;
  if (level != compressors.stream_level &&
      deflateParams(&stream, level, Z_DEFAULT_STRATEGY) == Z_OK) {
    compressors.stream_level = level;
  }
  if (primed > 0) deflateSetDictionary(&stream, raw.data(), static_cast<uInt>(primed));
  // Room for the worst case and the flush marker; grown if ever short.
  std::vector<unsigned char>& packed = scratch.packed;
  std::size_t bound = deflateBound(&stream, static_cast<uLong>(job.length)) + 64;
  if (packed.size() < bound) packed.resize(bound);
  stream.next_in = raw.data() + primed;
  stream.avail_in = static_cast<uInt>(job.length);
  std::size_t produced = 0;
  int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
  while (true) {
    stream.next_out = packed.data() + produced;
    stream.avail_out = static_cast<uInt>(packed.size() - produced);
    int status = deflate(&stream, flush);
    produced = packed.size() - stream.avail_out;
    if (status == Z_STREAM_END || (flush == Z_SYNC_FLUSH && stream.avail_out > 0)) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      job.problem = Error::in_words("compression failed", DosError::device_error);
      return;
    }
    packed.resize(packed.size() * 2);
  }
  job.data.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(produced));
}

}  // namespace kel
