// Unpacking one member's data: deflate inflated by ISA-L from the raw bytes, stored members
// through the library, every other method and every AES member by the decoders.
#include "archiver/member_data.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "archiver/aes_input.h"
#include "archiver/decoders/method_decoder.h"
#include "archiver/parallel_inflate/parallel_inflate.h"
#include "archiver/worker_count.h"

namespace kel {

namespace {

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// A member's refusal in the words of the report, after "Not extracted, as".
Error refused(std::string words, DosError code = DosError::device_error) {
  return Error::in_words(std::move(words), code);
}

Error zip_problem(zip_error_t* error) {
  int code = zip_error_code_zip(error);
  if (code == ZIP_ER_CRC) return refused("it is damaged (CRC error)");
  if (code == ZIP_ER_NOPASSWD) {
    return refused("it is encrypted and no password was given", DosError::access_denied);
  }
  if (code == ZIP_ER_WRONGPASSWD) return refused("the password is wrong", DosError::access_denied);
  return refused(std::string("it is damaged (") + zip_error_strerror(error) + ")");
}

// The password as the library takes it: none when there is none.
const char* password_of(const MemberPlan& plan) {
  return plan.password && !plan.password->empty() ? plan.password->c_str() : nullptr;
}

// The threads one large member is inflated on, at most: each holds a piece of some MiB
// inflated, and past eight the one thread that writes the pieces out waits no less.
constexpr unsigned kMostSplitThreads = 8;
constexpr std::uint64_t kMostSplitRatio = 8;

Error too_large(const MemberPlan& plan) {
  return refused("it unpacks to more than its declared size of " + std::to_string(plan.size) +
                 " bytes");
}

// Writes one chunk; a short write is a full disk.
bool put(Platform& platform, Handle out, const unsigned char* bytes, std::size_t size,
         CopyOutcome& outcome) {
  if (size == 0 || out == kNoFile) return true;
  Result<std::size_t> written = platform.write(out, bytes, size);
  if (written && *written == size) return true;
  outcome.problem = written ? refused("the disk is full", DosError::disk_full)
                            : refused(std::string(describe(written.error())), written.error());
  outcome.stop = true;
  return false;
}

// Keeps the first bytes of what a member unpacks to, as far as they are wanted.
void keep_head(MemberBuffers& buffers, const unsigned char* bytes, std::size_t size) {
  if (buffers.head.size() >= buffers.head_wanted) return;
  std::size_t taken = std::min(size, buffers.head_wanted - buffers.head.size());
  buffers.head.append(reinterpret_cast<const char*>(bytes), taken);
}

// A member's packed bytes read straight from the archive file, from where they start to where
// they end, or through the library when they must be.
class PackedBytes {
 public:
  PackedBytes(Platform& platform, zip_t* archive, const MemberPlan& plan, MemberBuffers& buffers,
              zip_flags_t flags)
      : left_(plan.packed_size) {
    if (needs_library(plan)) {
      file_.reset(zip_fopen_index_encrypted(archive, plan.index, flags, password_of(plan)));
      if (!file_) problem_ = zip_problem(zip_get_error(archive));
      return;
    }
    if (!buffers.archive_file) {
      Result<ArchiveReader> opened = ArchiveReader::open(platform, buffers.archive_path);
      if (!opened) {
        problem_ = refused(
            "the archive cannot be read again (" + std::string(describe(opened.error())) + ")",
            opened.error());
        return;
      }
      buffers.archive_file = std::move(*opened);
    }
    raw_ = &*buffers.archive_file;
    at_ = *plan.data_offset;
    if (plan.packed_size <= MemberBuffers::kAhead / 4) {
      // A small member comes out of the bytes read ahead, as do the members after it.
      if (!buffers.ahead_holds(*plan.data_offset, plan.packed_size)) {
        fill_ahead(buffers, *plan.data_offset);
      }
      if (buffers.ahead_holds(*plan.data_offset, 0)) {
        ahead_ = buffers.ahead.get() + (*plan.data_offset - buffers.ahead_at);
        ahead_left_ = buffers.ahead_at + buffers.ahead_size - *plan.data_offset;
        return;
      }
    }
  }

  const Error& problem() const { return problem_; }

  // Up to size bytes; 0 at the member's end, -1 with the problem set.
  zip_int64_t read(unsigned char* into, std::size_t size) {
    if (problem_.failed()) return -1;
    if (file_) {
      zip_int64_t got = zip_fread(file_.get(), into, size);
      if (got < 0) problem_ = zip_problem(zip_file_get_error(file_.get()));
      return got;
    }
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
    if (want == 0) return 0;
    if (ahead_) {
      std::size_t taken = std::min(want, ahead_left_);
      if (taken == 0) {
        problem_ = refused("it is damaged (the archive ends inside it)");
        return -1;
      }
      std::memcpy(into, ahead_, taken);
      ahead_ += taken;
      ahead_left_ -= taken;
      left_ -= taken;
      return static_cast<zip_int64_t>(taken);
    }
    Result<std::size_t> got = raw_->read_at(at_, into, want);
    if (!got || *got == 0) {
      problem_ = refused("it is damaged (the archive ends inside it)");
      return -1;
    }
    left_ -= *got;
    at_ += *got;
    return static_cast<zip_int64_t>(*got);
  }

 private:
  // As much of the archive from offset on as the buffer holds and the file has.
  void fill_ahead(MemberBuffers& buffers, std::uint64_t offset) {
    buffers.ahead_at = offset;
    buffers.ahead_size = 0;
    Result<std::size_t> got = raw_->read_at(offset, buffers.ahead.get(), MemberBuffers::kAhead);
    if (got) buffers.ahead_size = *got;
  }

  ZipFile file_;
  ArchiveReader* raw_ = nullptr;  // the archive read straight
  std::uint64_t at_ = 0;          // where the member's next bytes stand in it
  std::uint64_t left_;
  const unsigned char* ahead_ = nullptr;  // the member's bytes in those read ahead
  std::size_t ahead_left_ = 0;            // read ahead from there on
  Error problem_;
};

CopyOutcome copy_through_library(Platform& platform, zip_t* archive, const MemberPlan& plan,
                                 Handle out, MemberBuffers& buffers) {
  CopyOutcome outcome;
  PackedBytes file(platform, archive, plan, buffers, 0);
  if (file.problem().failed()) {
    outcome.problem = file.problem();
    return outcome;
  }
  // Straight from the file the CRC is ours to take; the library takes it itself.
  bool check_crc = !needs_library(plan);
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  while (true) {
    zip_int64_t got = file.read(buffers.out.data(), buffers.out.size());
    if (got < 0) {
      outcome.problem = file.problem();
      return outcome;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // A member that unpacks to more than it declares is cut off before it can fill the disk.
    if (total > plan.size) {
      outcome.problem = too_large(plan);
      return outcome;
    }
    if (check_crc) crc = crc32_gzip_refl(crc, buffers.out.data(), static_cast<std::size_t>(got));
    keep_head(buffers, buffers.out.data(), static_cast<std::size_t>(got));
    if (!put(platform, out, buffers.out.data(), static_cast<std::size_t>(got), outcome)) {
      return outcome;
    }
  }
  if (total != plan.size) {
    outcome.problem = refused("it is damaged (shorter than its declared size)");
  } else if (check_crc && plan.crc_checked && crc != plan.crc) {
    outcome.problem = refused("it is damaged (CRC error)");
  }
  return outcome;
}

// A large member inflated on the threads where its stream splits, checked as a whole; nothing
// where it is not split, or where the split went wrong, and the member is inflated on one thread
// from its start, which names any fault.
std::optional<CopyOutcome> inflate_on_threads(Platform& platform, const MemberPlan& plan,
                                              Handle out, MemberBuffers& buffers) {
  // A stream that packs more than eightfold inflates fastest on one thread, and its pieces
  // would be large.
  if (needs_library(plan) || plan.packed_size < kSplitInflateFrom ||
      plan.size / kMostSplitRatio > plan.packed_size) {
    return std::nullopt;
  }
  unsigned threads = worker_count(platform, kMostSplitThreads, kMostSplitThreads);
  CopyOutcome outcome;
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  SplitInflate split = inflate_split(
      platform, buffers.archive_path, *plan.data_offset, plan.packed_size, plan.size, threads,
      [&](const unsigned char* bytes, std::size_t size, std::uint32_t own) {
        total += size;
        crc = static_cast<std::uint32_t>(crc32_combine(crc, own, static_cast<z_off_t>(size)));
        keep_head(buffers, bytes, size);
        return put(platform, out, bytes, size, outcome);
      });
  if (split == SplitInflate::done && total == plan.size && crc == plan.crc) return outcome;
  if (outcome.stop) return outcome;  // the disk is full: one thread would fill it as well
  buffers.head.clear();
  if (split != SplitInflate::not_split && out != kNoFile &&
      (!platform.seek(out, 0, Whence::begin) || platform.truncate(out).failed())) {
    outcome.problem = refused("its file cannot be written again from its start");
    return outcome;
  }
  return std::nullopt;
}

CopyOutcome inflate_raw(Platform& platform, zip_t* archive, const MemberPlan& plan, Handle out,
                        MemberBuffers& buffers) {
  if (std::optional<CopyOutcome> split = inflate_on_threads(platform, plan, out, buffers)) {
    return *split;
  }
  CopyOutcome outcome;
  PackedBytes file(platform, archive, plan, buffers, ZIP_FL_COMPRESSED);
  if (file.problem().failed()) {
    outcome.problem = file.problem();
    return outcome;
  }
  inflate_state& state = *buffers.inflater;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_DEFLATE;  // raw deflate; the CRC is taken below, over what is written
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  bool input_done = false;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    if (state.avail_in == 0 && !input_done) {
      zip_int64_t got = file.read(buffers.in.data(), buffers.in.size());
      if (got < 0) {
        outcome.problem = file.problem();
        return outcome;
      }
      input_done = got == 0;
      state.next_in = buffers.in.data();
      state.avail_in = static_cast<std::uint32_t>(got);
    }
    state.next_out = buffers.out.data();
    state.avail_out = static_cast<std::uint32_t>(buffers.out.size());
    int status = isal_inflate(&state);
    std::size_t produced = buffers.out.size() - state.avail_out;
    if (status < 0) {
      outcome.problem = refused("it is damaged (its compressed data is invalid)");
      return outcome;
    }
    total += produced;
    if (total > plan.size) {
      outcome.problem = too_large(plan);
      return outcome;
    }
    crc = crc32_gzip_refl(crc, buffers.out.data(), produced);
    keep_head(buffers, buffers.out.data(), produced);
    if (!put(platform, out, buffers.out.data(), produced, outcome)) return outcome;
    // Input all used, nothing more produced and the stream not at its end: it was cut short.
    if (input_done && state.avail_in == 0 && produced == 0 &&
        state.block_state != ISAL_BLOCK_FINISH) {
      outcome.problem = refused("it is damaged (its compressed data ends early)");
      return outcome;
    }
  }
  if (total != plan.size) {
    outcome.problem = refused("it is damaged (shorter than its declared size)");
  } else if (crc != plan.crc) {
    outcome.problem = refused("it is damaged (CRC error)");
  }
  return outcome;
}

// The member's packed bytes as the library hands them, decrypted by it where it can.
class LibraryInput : public PackedInput {
 public:
  explicit LibraryInput(zip_file_t* file) : file_(file) {}
  long read(unsigned char* buffer, std::size_t size) override {
    zip_int64_t got = zip_fread(file_, buffer, size);
    return got < 0 ? -1 : static_cast<long>(got);
  }

 private:
  zip_file_t* file_;
};

// Writes unpacked bytes on, counting them and taking their CRC; refuses any past the declared
// size, so that no member can fill the disk beyond what it declares.
class CheckedOutput : public UnpackedOutput {
 public:
  CheckedOutput(Platform& platform, const MemberPlan& plan, Handle out, CopyOutcome& outcome,
                MemberBuffers& buffers)
      : platform_(platform), plan_(plan), out_(out), outcome_(outcome), buffers_(buffers) {}
  bool write(const unsigned char* bytes, std::size_t size) override {
    total_ += size;
    if (total_ > plan_.size) {
      outcome_.problem = too_large(plan_);
      return false;
    }
    crc_ = crc32_gzip_refl(crc_, bytes, size);
    keep_head(buffers_, bytes, size);
    return put(platform_, out_, bytes, size, outcome_);
  }
  std::uint64_t total() const { return total_; }
  std::uint32_t crc() const { return crc_; }

 private:
  Platform& platform_;
  const MemberPlan& plan_;
  Handle out_;
  CopyOutcome& outcome_;
  MemberBuffers& buffers_;
  std::uint64_t total_ = 0;
  std::uint32_t crc_ = 0;
};

// Every method but the fast deflate road, and every AES member: the raw bytes, decrypted, go
// through the method's decoder.
CopyOutcome decode_raw(Platform& platform, zip_t* archive, const MemberPlan& plan, Handle out,
                       MemberBuffers& buffers) {
  CopyOutcome outcome;
  const char* password = password_of(plan);
  zip_flags_t flags = plan.aes ? ZIP_FL_ENCRYPTED : ZIP_FL_COMPRESSED;
  ZipFile file(zip_fopen_index_encrypted(archive, plan.index, flags, password));
  if (!file) {
    outcome.problem = zip_problem(zip_get_error(archive));
    return outcome;
  }
  LibraryInput library(file.get());
  std::unique_ptr<AesInput> decrypted;
  PackedInput* in = &library;
  if (plan.aes) {
    decrypted = std::make_unique<AesInput>(library, plan.aes_strength, plan.packed_size,
                                           plan.password ? *plan.password : std::string());
    Status started = decrypted->start();
    if (started.failed()) {
      outcome.problem = started;
      return outcome;
    }
    in = decrypted.get();
  }
  CheckedOutput checked(platform, plan, out, outcome, buffers);
  DecodeResult result = decode_member({plan.method, plan.flags, plan.size}, *in, checked);
  if (outcome.problem.failed()) return outcome;  // too large, or the disk is full
  if (result == DecodeResult::done && decrypted && !decrypted->authentic()) {
    outcome.problem = refused("it is damaged (its authentication code does not match)");
  } else if (result == DecodeResult::damaged) {
    outcome.problem = refused("it is damaged (its compressed data is invalid)");
  } else if (result == DecodeResult::truncated) {
    outcome.problem = refused("it is damaged (its compressed data ends early)");
  } else if (result == DecodeResult::unreadable) {
    outcome.problem = zip_problem(zip_file_get_error(file.get()));
  } else if (checked.total() != plan.size) {
    outcome.problem = refused("it is damaged (shorter than its declared size)");
  } else if (checked.crc() != plan.crc && plan.crc_checked) {
    outcome.problem = refused("it is damaged (CRC error)");
  }
  return outcome;
}

}  // namespace

MemberBuffers::MemberBuffers() : inflater(new inflate_state), ahead(new unsigned char[kAhead]) {}

bool MemberBuffers::ahead_holds(std::uint64_t offset, std::uint64_t size) const {
  return offset >= ahead_at && offset - ahead_at <= ahead_size &&
         size <= ahead_size - (offset - ahead_at) && (size > 0 || offset - ahead_at < ahead_size);
}

void MemberBuffers::use_archive(const std::string& path) {
  archive_file.reset();  // only read
  ahead_at = 0;
  ahead_size = 0;
  archive_path = path;
}

MemberBuffers::~MemberBuffers() { delete inflater; }

bool needs_library(const MemberPlan& plan) {
  return plan.encrypted || !plan.data_offset || !(plan.deflated || plan.method == 0);
}

CopyOutcome copy_member_data(Platform& platform, zip_t* archive, const MemberPlan& plan, Handle out,
                             MemberBuffers& buffers) {
  CopyOutcome outcome;
  buffers.head.clear();
  if (!archive && needs_library(plan)) {
    outcome.problem = refused("the archive cannot be read again");
    return outcome;
  }
  if (plan.deflated && !plan.aes) {
    outcome = inflate_raw(platform, archive, plan, out, buffers);
  } else if (plan.method == 0 && !plan.encrypted) {
    outcome = copy_through_library(platform, archive, plan, out, buffers);
  } else {
    outcome = decode_raw(platform, archive, plan, out, buffers);
  }
  // Traditional encryption checks a password on one byte only, so one wrong password in 256
  // passes the check and then decrypts into damage.
  if (plan.encrypted && !plan.aes && outcome.problem.message().starts_with("it is damaged")) {
    outcome.problem = refused("the password is wrong, or it is damaged");
  }
  return outcome;
}

Error member_problem(Platform& platform, LibraryArchive& archive, const MemberPlan& plan,
                     MemberBuffers& buffers) {
  if (!plan.refusal.empty()) return Error::in_words(plan.refusal.text(), DosError::bad_format);
  return copy_member_data(platform, needs_library(plan) ? archive.get() : nullptr, plan, kNoFile,
                          buffers)
      .problem;
}

}  // namespace kel
