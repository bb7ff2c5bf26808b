// One member's bytes from the archive to an open file, checked against its size and CRC, and the
// buffers a worker keeps for them: the step of unpacking that runs on the worker threads.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive_file.h"
#include "archiver/archive_handle.h"
#include "archiver/unzip_plan.h"
#include "platform/platform.h"

struct inflate_state;

namespace kel {

// Buffers and inflater state that one worker reuses from member to member, so that a member
// costs no allocation and memory stays at this much per worker whatever the archive holds.
class MemberBuffers {
 public:
  MemberBuffers();
  ~MemberBuffers();
  MemberBuffers(const MemberBuffers&) = delete;
  MemberBuffers& operator=(const MemberBuffers&) = delete;

  static constexpr std::size_t kChunk = 256 * 1024;
  // A chunk left as the allocator gives it: a member of a few bytes touches a page of it, not
  // the whole of it.
  class Chunk {
   public:
    Chunk() : bytes_(new unsigned char[kChunk]) {}
    unsigned char* data() { return bytes_.get(); }
    static constexpr std::size_t size() { return kChunk; }

   private:
    std::unique_ptr<unsigned char[]> bytes_;
  };
  Chunk in;
  Chunk out;
  ::inflate_state* inflater;
  // The archive read ahead for small members: members of one folder stand one after the other,
  // and one read brings in many of them.
  static constexpr std::size_t kAhead = 128 * 1024;
  std::unique_ptr<unsigned char[]> ahead;
  std::uint64_t ahead_at = 0;
  std::size_t ahead_size = 0;
  // Whether the bytes read ahead hold size bytes from offset (some byte at least, for size 0).
  bool ahead_holds(std::uint64_t offset, std::uint64_t size) const;
  // The member's first bytes, kept as they pass while head_wanted is set, so that a program's
  // header can be read without unpacking the member a second time.
  std::size_t head_wanted = 0;
  std::string head;
  // The archive file, opened on the first member read from it directly and kept for the others.
  std::string archive_path;
  std::optional<ArchiveReader> archive_file;
  // Moves on to another archive: the last one's file is closed and its bytes read ahead are
  // forgotten.
  void use_archive(const std::string& path);
};

// Whether a member's bytes must come through the library (encrypted, or of a method other than
// stored and deflate, or where they lie is not known), rather than straight from the file.
bool needs_library(const MemberPlan& plan);

struct CopyOutcome {
  Error problem;      // none when the member's bytes are all written and checked; else in words
  bool stop = false;  // the disk is full
};

// Given as the file, unpacks and checks a member without writing it anywhere.
inline constexpr Handle kNoFile = -1;

// Streams one member's bytes into an open file (the archive may be null for a member that needs
// no library), checking them against the declared size and
// CRC. Deflated members are inflated from their raw compressed bytes by the fast inflater;
// stored ones come through the library, which checks them.
CopyOutcome copy_member_data(Platform& platform, zip_t* archive, const MemberPlan& plan, Handle out,
                             MemberBuffers& buffers);

// Tests one planned member as -t does, writing nothing: none when it is sound, else why in the
// report's words (after "Not sound, as").
Error member_problem(Platform& platform, LibraryArchive& archive, const MemberPlan& plan,
                     MemberBuffers& buffers);

}  // namespace kel
