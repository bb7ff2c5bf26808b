// pkunzip's decisions before anything is written: its switches read, the archive found, and the
// plan of every member the filespecs pick, where it goes and whether it may be unpacked.
#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive_layout.h"
#include "archiver/member_names.h"
#include "platform/platform.h"

namespace kel {

struct UnzipOptions {
  std::string archive;  // as given on the command line
  std::string target;   // DOS directory with its trailing separator; empty for the current one
  std::vector<std::string> filespecs;  // none: every member
  bool keep_paths = false;             // -d
  bool overwrite_all = false;          // -o
  bool list_only = false;              // -v: list the members, write nothing
  bool test_only = false;              // -t: unpack and check every member, write nothing
  std::string password;                // -pPASSWORD, or the environment, or asked for
  bool ask_password = false;           // -p alone
  // -rN: a member may unpack to at most N times its packed size (past a floor); -r0: no limit.
  std::uint64_t ratio_limit = 1000;
};

// Members below this size may have any ratio: a small file of one repeated byte packs to a few
// bytes, and no disk fills with it.
inline constexpr std::uint64_t kRatioFloor = 16 * 1024 * 1024;

// Reads "[switches] ARCHIVE [TARGET\] [FILESPECS...]"; a problem gives the message to show.
std::optional<UnzipOptions> parse_unzip_arguments(const std::vector<std::string>& args,
                                                  std::string& problem);

// An archive name without an extension is tried as given, then with ".ZIP".
std::optional<std::string> find_archive(Platform& platform, const std::string& name);

// What is to become of one member, decided before anything is written.
struct MemberPlan {
  zip_uint64_t index = 0;
  std::string stored_name;
  MemberPath path;
  std::string refusal;  // not extracted, and why
  bool exists = false;  // the file is there already, or an earlier member lands on it
  bool ask = false;     // overwriting needs a yes first
  bool skip = false;    // the answer was no
  // Must be handled after every earlier member and before any later one: it lands where an
  // earlier member lands (or on its directory), or it could be taken for a temporary file.
  bool follows_earlier = false;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool deflated = false;
  std::uint16_t method = 0;  // the packing method, with AES the one inside
  std::uint16_t flags = 0;   // general-purpose flags
  std::uint64_t packed_size = 0;
  // Where the packed bytes start in the archive file, when its layout was read and agrees.
  std::optional<std::uint64_t> data_offset;
  bool encrypted = false;
  bool aes = false;
  int aes_strength = 0;     // 1, 2, 3: 128, 192, 256 bits
  bool crc_checked = true;  // AE-2 members carry no CRC; their authentication code stands in
  std::string password;
  std::int64_t modified = 0;
  std::optional<std::uint32_t> unix_mode;  // permission bits, when the member carries them

  // The DOS directory the file goes into ("" or ending in a separator).
  std::string directory(const std::string& target) const;
  // The path below the target, as named in the archive and made safe.
  std::string relative() const;
};

// Every member that the filespecs pick, in archive order. Directory members come along only
// when paths are kept.
std::vector<MemberPlan> plan_members(Platform& platform, zip_t* archive,
                                     const ArchiveLayout& layout, const UnzipOptions& options);

}  // namespace kel
