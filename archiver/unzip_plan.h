// pkunzip's decisions before anything is written: its switches read, the archive found, and the
// plan of every member the filespecs pick, where it goes and whether it may be unpacked.
#pragma once

#include <zip.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archiver/archive_layout.h"
#include "archiver/disk_room.h"
#include "archiver/member_names.h"
#include "archiver/member_plans.h"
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
  bool quiet = false;                  // -q: a test tells only the members not sound, and its sum
  std::string password;                // -pPASSWORD, or the environment, or asked for
  bool ask_password = false;           // -p alone
  // -rN: a member may unpack to at most N times its packed size (past a floor); -r0: no limit.
  std::uint64_t ratio_limit = 1000;
};

// Members below this size may have any ratio: a small file of one repeated byte packs to a few
// bytes, and no disk fills with it.
inline constexpr std::uint64_t kRatioFloor = 16 * 1024 * 1024;

// The variable whose switches stand before those of the command line, as if typed first: kel run
// sets "-d" there, so the run program's bare "pkunzip NAME.Z" keeps the archive's folders.
inline constexpr std::string_view kSwitchesVariable = "PKUNZIP_SWITCHES";

// The arguments with the switches of the variable's value (words apart at blanks) put after the
// program's name; refused when the value holds anything but switches.
Result<std::vector<std::string>> with_default_switches(const std::vector<std::string>& args,
                                                       const std::optional<std::string>& value);

// Reads "[switches] ARCHIVE [TARGET\] [FILESPECS...]"; a refusal gives the message to show.
Result<UnzipOptions> parse_unzip_arguments(const std::vector<std::string>& args);

// An archive name without an extension is tried as given, then with ".ZIP".
std::optional<std::string> find_archive(Platform& platform, const std::string& name);

// One member as planning needs it, whether the central directory was read here or by the
// library: the fields as the library gives them, with what the layout adds.
struct MemberEntry {
  zip_uint64_t index = 0;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t packed_size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;  // with AES the one inside
  std::uint16_t encryption = ZIP_EM_NONE;
  std::int64_t modified = 0;
  std::uint8_t system = 0;  // the host that made it
  std::uint32_t attributes = 0;
  std::uint16_t flags = 0;  // general-purpose flags, from the layout where the library read it
  // Where the packed bytes start, when the layout was read and agrees.
  std::optional<std::uint64_t> data_offset;

  bool operator==(const MemberEntry&) const = default;
};

// The entry of the library's member at index with its layout; nothing when the library cannot
// say or names it not.
std::optional<MemberEntry> library_entry(zip_t* archive, zip_uint64_t index,
                                         const ArchiveLayout& layout);

class TargetListings;

// What stands where a member lands; unknown where only the resolver's lookup can tell.
enum class PlaceSeen : std::uint8_t { absent, file, read_only_file, directory, unknown };

// Plans the members that the filespecs pick, one entry at a time in archive order. Directory
// members come along only when paths are kept.
class MemberPlanner {
 public:
  MemberPlanner(Platform& platform, const UnzipOptions& options);
  ~MemberPlanner();
  MemberPlanner(const MemberPlanner&) = delete;
  MemberPlanner& operator=(const MemberPlanner&) = delete;

  // Room for this many members, so that the plans are never copied as they grow, nor the table
  // of their landing names made anew.
  void reserve(std::uint64_t members);
  // Whether the members' folders are worth listing ahead of planning: where they are unpacked
  // with their folders into a target that holds folders already, as over the last unpack.
  bool lists_ahead();
  // Notes the folder the member lands in, for list_noted_folders; before any member is added.
  void note_folder(const MemberEntry& entry);
  // Lists the folders noted side by side, so that planning finds each listing made.
  void list_noted_folders();
  void add(const MemberEntry& entry);
  // Lets go of what only planning needs (the landing names, the listings of the target's
  // folders) once every member is added; the plans keep what they point into.
  void finish();
  MemberPlans& plans() { return plans_; }
  // The room the planned files need on the disk.
  const DiskRoom& room() const { return room_; }

 private:
  // What stands where the member lands, by the resolver's own lookup; a place that cannot be
  // used gives its refusal.
  PlaceSeen looked_up(const MemberPlan& plan, Refusal& refusal, std::uint64_t& size);
  // Whether a planned member lands on the upper-case relative name.
  bool lands(const std::string& key) const;
  void note_landing(const std::string& key, std::size_t plan);
  // The steps of add for a member that is not refused: its folders' passage and its landing.
  void plan_place(MemberPlan& plan);
  void plan_landing(MemberPlan& plan);
  void note_directories(MemberPlan& plan);

  Platform& platform_;
  const UnzipOptions& options_;
  MemberPlans plans_;
  // The plans that land on a name, open-addressed by the name's hash: each slot holds the hash's
  // upper half and the plan's number plus one (0 for a free slot), so a name costs a few bytes
  // rather than a node of a map and a second copy of it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> landing_;
  std::size_t landed_ = 0;
  std::set<std::string> made_;  // upper-case relative directories that planned members need
  std::unique_ptr<TargetListings> names_;
  // The folders noted ahead of planning, as the plans will name them, each once.
  std::vector<std::string> ahead_;
  std::unordered_set<std::string> ahead_seen_;
  std::optional<std::string> last_stored_folder_;  // as stored, of the last member noted
  DiskRoom room_;
};

}  // namespace kel
