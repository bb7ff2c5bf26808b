#include "archiver/member_data.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <memory>

namespace kel {

namespace {

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string zip_problem(zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_CRC) return "it is damaged (CRC error)";
  return std::string("it is damaged (") + zip_error_strerror(error) + ")";
}

std::string too_large(const MemberPlan& plan) {
  return "it unpacks to more than its declared size of " + std::to_string(plan.size) + " bytes";
}

// Writes one chunk; a short write is a full disk.
bool put(Platform& platform, Handle out, const unsigned char* bytes, std::size_t size,
         CopyOutcome& outcome) {
  if (size == 0) return true;
  Result<std::size_t> written = platform.write(out, bytes, size);
  if (written && *written == size) return true;
  outcome.problem = written ? "the disk is full" : std::string(describe(written.error()));
  outcome.stop = true;
  return false;
}

CopyOutcome copy_through_library(Platform& platform, zip_t* archive, const MemberPlan& plan,
                                 Handle out, MemberBuffers& buffers) {
  CopyOutcome outcome;
  ZipFile file(zip_fopen_index(archive, plan.index, 0));
  if (!file) {
    outcome.problem = zip_problem(zip_get_error(archive));
    return outcome;
  }
  std::uint64_t total = 0;
  while (true) {
    zip_int64_t got = zip_fread(file.get(), buffers.out.data(), buffers.out.size());
    if (got < 0) {
      outcome.problem = zip_problem(zip_file_get_error(file.get()));
      return outcome;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // A member that unpacks to more than it declares is cut off before it can fill the disk.
    if (total > plan.size) {
      outcome.problem = too_large(plan);
      return outcome;
    }
    if (!put(platform, out, buffers.out.data(), static_cast<std::size_t>(got), outcome)) {
      return outcome;
    }
  }
  if (total != plan.size) outcome.problem = "it is damaged (shorter than its declared size)";
  return outcome;
}

CopyOutcome inflate_raw(Platform& platform, zip_t* archive, const MemberPlan& plan, Handle out,
                        MemberBuffers& buffers) {
  CopyOutcome outcome;
  ZipFile file(zip_fopen_index(archive, plan.index, ZIP_FL_COMPRESSED));
  if (!file) {
    outcome.problem = zip_problem(zip_get_error(archive));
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
      zip_int64_t got = zip_fread(file.get(), buffers.in.data(), buffers.in.size());
      if (got < 0) {
        outcome.problem = zip_problem(zip_file_get_error(file.get()));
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
      outcome.problem = "it is damaged (its compressed data is invalid)";
      return outcome;
    }
    total += produced;
    if (total > plan.size) {
      outcome.problem = too_large(plan);
      return outcome;
    }
    crc = crc32_gzip_refl(crc, buffers.out.data(), produced);
    if (!put(platform, out, buffers.out.data(), produced, outcome)) return outcome;
    // Input all used, nothing more produced and the stream not at its end: it was cut short.
    if (input_done && state.avail_in == 0 && produced == 0 &&
        state.block_state != ISAL_BLOCK_FINISH) {
      outcome.problem = "it is damaged (its compressed data ends early)";
      return outcome;
    }
  }
  if (total != plan.size) {
    outcome.problem = "it is damaged (shorter than its declared size)";
  } else if (crc != plan.crc) {
    outcome.problem = "it is damaged (CRC error)";
  }
  return outcome;
}

}  // namespace

MemberBuffers::MemberBuffers() : in(kChunk), out(kChunk), inflater(new inflate_state) {}

MemberBuffers::~MemberBuffers() { delete inflater; }

CopyOutcome copy_member_data(Platform& platform, zip_t* archive, const MemberPlan& plan, Handle out,
                             MemberBuffers& buffers) {
  if (plan.deflated) return inflate_raw(platform, archive, plan, out, buffers);
  return copy_through_library(platform, archive, plan, out, buffers);
}

}  // namespace kel
