// The source of a member the jobs packed: the jobs' blocks handed on in order, with the CRC and
// sizes libzip asks of it.
#include "archiver/packed_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "archiver/readable_source.h"

namespace kel {

namespace {

class PackedSource : public ReadableSource<PackedSource> {
 public:
  explicit PackedSource(PackedMember* member) : member_(member) {}
  ~PackedSource() { delete member_; }
  PackedSource(const PackedSource&) = delete;
  PackedSource& operator=(const PackedSource&) = delete;

 private:
  friend class ReadableSource<PackedSource>;

  zip_int64_t open() {
    job_ = member_->jobs->first_job(member_->input);
    at_ = 0;
    total_ = 0;
    crc_ = 0;
    finished_ = false;
    return 0;
  }
  void close() {}

  zip_int64_t read(unsigned char* into, zip_uint64_t length) {
    zip_uint64_t given = 0;
    while (given < length && !finished_) {
      const DeflateJob& job = member_->jobs->wait(job_);
      if (job.problem.failed()) {
        zip_error_set(&error_, ZIP_ER_READ, EIO);
        return -1;
      }
      std::size_t take = std::min<std::size_t>(job.data.size() - at_, length - given);
      // An empty piece has no bytes to point at, and copying from nowhere is undefined.
      if (take > 0) std::memcpy(into + given, job.data.data() + at_, take);
      at_ += take;
      given += take;
      if (at_ < job.data.size()) continue;
      total_ += job.data.size();
      crc_ = job.whole ? job.crc
                       : static_cast<std::uint32_t>(
                             crc32_combine(crc_, job.crc, static_cast<z_off_t>(job.length)));
      finished_ = job.last;
      if (member_->progress) member_->progress->advance(job.last ? 1 : 0, job.length);
      member_->jobs->release(job_);
      ++job_;
      at_ = 0;
    }
    return static_cast<zip_int64_t>(given);
  }

  zip_int64_t stat(void* data, zip_uint64_t length) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
    if (!st) return -1;
    if (!member_->jobs) {
      zip_stat_init(st);  // asked before the jobs run: nothing is known yet
      return sizeof(zip_stat_t);
    }
    DeflateJobs& jobs = *member_->jobs;
    std::size_t first = jobs.first_job(member_->input);
    std::uint64_t size = jobs.input_size(member_->input);
    zip_stat_init(st);
    if (DeflateJobs::whole(size)) {
      // libzip asks before it writes the member: the method it writes is settled now. It may ask
      // again once the job is released and its slot holds another, so the answer is kept.
      if (!whole_known_) {
        const DeflateJob& done = jobs.wait(first);
        if (done.problem.failed()) {
          zip_error_set(&error_, ZIP_ER_READ, EIO);
          return -1;
        }
        whole_known_ = true;
        whole_stored_ = done.stored;
        whole_packed_ = done.data.size();
        whole_crc_ = done.crc;
      }
      zip_int32_t method = whole_stored_ ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
      if (method != member_->method && !member_->method_fixed) {
        zip_set_file_compression(member_->archive, member_->index, method, 0);
        member_->method = method;
      }
      st->size = size;
      st->comp_size = whole_packed_;
      st->crc = whole_crc_;
      st->comp_method = static_cast<zip_uint16_t>(method);
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    } else {
      st->size = size;
      st->comp_method = ZIP_CM_DEFLATE;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
      // Once all is read, the CRC and the packed size are known too.
      if (finished_) {
        st->crc = crc_;
        st->comp_size = total_;
        st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
      }
    }
    st->encryption_method = ZIP_EM_NONE;
    st->valid |= ZIP_STAT_ENCRYPTION_METHOD;
    if (member_->modified >= 0) {
      st->mtime = static_cast<time_t>(member_->modified);
      st->valid |= ZIP_STAT_MTIME;
    }
    return sizeof(zip_stat_t);
  }

  PackedMember* member_;
  std::size_t job_ = 0;
  std::size_t at_ = 0;
  std::uint64_t total_ = 0;
  std::uint32_t crc_ = 0;
  bool finished_ = false;
  // A whole file's job as it was done, kept for libzip's later questions.
  bool whole_known_ = false;
  bool whole_stored_ = false;
  std::uint64_t whole_packed_ = 0;
  std::uint32_t whole_crc_ = 0;
};

}  // namespace

zip_source_t* make_packed_source(PackedMember* member, zip_error_t* error) {
  auto* state = new PackedSource(member);
  zip_source_t* source = zip_source_function_create(PackedSource::callback, state, error);
  if (!source) delete state;  // and the member with it
  return source;
}

}  // namespace kel
