#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
};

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
                                     const UnzipOptions& options);

}  // namespace kel
