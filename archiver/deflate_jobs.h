// pkzip's compressing, done on several threads ahead of the writer, which then only copies the
// packed bytes: the files in archive order, the pieces in flight bounded so memory stays the same.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

struct libdeflate_compressor;

namespace kel {

// The files to pack, in the order the archive will be written; asked for a file's path only when
// a thread reads it, so that no list of paths is held for the whole run.
class PackInputs {
 public:
  virtual ~PackInputs() = default;
  virtual std::size_t count() const = 0;
  virtual std::uint64_t size(std::size_t input) const = 0;
  virtual std::string dos_path(std::size_t input) const = 0;
};

// A piece of compressed data: a whole small file, or one piece of a large one.
struct DeflateJob {
  std::size_t input = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool whole = false;  // a small file in one piece, which may end up stored
  bool last = false;   // the last piece of its file

  Status problem;       // why the piece could not be made, none when it was
  bool stored = false;  // data holds the file's own bytes, smaller than deflated
  std::uint32_t crc = 0;
  std::vector<unsigned char> data;
};

// Compresses the files on several threads, in archive order and at most a bounded number of
// pieces ahead of the one being written, so that memory stays the same whatever the files'
// sizes. A small file is deflated whole by libdeflate; a large one in pieces by zlib, each piece
// primed with the end of the one before and ended by a flush to a byte boundary, so that the
// pieces joined are one deflate stream.
class DeflateJobs {
 public:
  // Small pieces keep each thread's buffers small, so that memory stays within a few dozen MiB on
  // every core; priming each with the window before it keeps the stream as small as whole.
  static constexpr std::uint64_t kPiece = 128 * 1024;
  static constexpr int kWholeLevel = 7;
  static constexpr int kPieceLevel = 6;
  // Jobs run ahead of the one being written: at most four batches per thread, and so many file
  // bytes per thread (at least the least): a finished job holds only its packed bytes, which the
  // writer writes about as fast as the threads make them.
  static constexpr std::size_t kJobsAheadPerThread = 4;
  static constexpr std::uint64_t kBytesAheadPerThread = kPiece;
  static constexpr std::uint64_t kLeastBytesAhead = 4 * 1024 * 1024;
  // A thread takes a run of small files at once, up to so many or so many bytes, so that packing
  // thousands of tiny files is not a handing over per file.
  static constexpr std::size_t kMostInBatch = 64;
  static constexpr std::uint64_t kBatchBytes = 256 * 1024;

  // The inputs are read by the threads and must outlive this.
  DeflateJobs(Platform& platform, const PackInputs& inputs, unsigned threads);
  ~DeflateJobs();
  DeflateJobs(const DeflateJobs&) = delete;
  DeflateJobs& operator=(const DeflateJobs&) = delete;

  std::size_t first_job(std::size_t input) const { return first_[input]; }
  std::uint64_t input_size(std::size_t input) const { return inputs_.size(input); }
  // Whether the file goes in one piece, which may end up stored.
  static bool whole(std::uint64_t size) { return size <= kPiece; }
  // Waits until the job is compressed. Only the writer's thread waits and releases; it waits for
  // a job only once every job before it is released.
  const DeflateJob& wait(std::size_t index);
  // Frees a job's data once it has been written; jobs are released in order. The room it leaves
  // is handed to the threads a run of jobs at a time, or before the writer waits.
  void release(std::size_t index);

 private:
  // What a thread reads a job's bytes into and packs them into, kept from job to job.
  struct Scratch {
    std::vector<unsigned char> raw;
    std::vector<unsigned char> packed;
  };
  // A thread's compressors: libdeflate's for whole files (and samples), zlib's stream for pieces.
  struct Compressors;
  void work();
  void compress_whole(DeflateJob& job, Compressors& compressors, Scratch& scratch);
  void compress_piece(DeflateJob& job, Compressors& compressors, Scratch& scratch);

  // The job's place among those in flight: jobs are held for a window of ahead_ jobs only.
  DeflateJob& slot(std::size_t index) { return jobs_[index % slots_]; }
  bool is_done(std::size_t index, std::memory_order order) const;
  // What the job is made of, from its file and its place in it.
  void describe(std::size_t index, DeflateJob& job) const;
  std::uint64_t length_of(std::size_t index) const;
  bool whole_job(std::size_t index) const;
  std::size_t input_of(std::size_t index) const;

  Platform& platform_;
  const PackInputs& inputs_;
  std::vector<std::size_t> first_;  // each input's first job, and past the last the job count
  std::size_t job_count_ = 0;
  std::size_t ahead_;
  std::uint64_t bytes_ahead_limit_;
  std::size_t slots_ = 1;
  std::vector<DeflateJob> jobs_;  // slots_ of them
  // The number one past the job a slot last held, set under mutex_ once the job is compressed;
  // read without it, so the writer takes a finished job without meeting the threads on the lock,
  // which costs more than a small job itself.
  std::unique_ptr<std::atomic<std::size_t>[]> done_;
  // The writer's own count of jobs released, and of their bytes not yet handed over.
  std::size_t freed_ = 0;
  std::uint64_t freed_bytes_ = 0;

  // The jobs a thread takes next, from next_ on; none when it must wait.
  std::size_t batch_end() const;
  // Hands the room of the jobs released since the last time to the threads; mutex_ held.
  void hand_over_room();

  std::mutex mutex_;
  std::condition_variable work_ready_;  // the workers wait on it
  std::condition_variable job_done_;    // the writer waits on it
  std::size_t idle_ = 0;                // workers waiting for room ahead
  std::size_t next_ = 0;                // the first job no thread has taken
  std::size_t released_ = 0;            // jobs written and freed; changed by the writer alone
  std::uint64_t bytes_ahead_ = 0;       // file bytes of the jobs taken and not yet released
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kel
