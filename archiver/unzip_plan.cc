// Reading pkunzip's arguments, finding the archive, and planning each member: its safe name, its
// place, its checks of encryption, method and ratio, and what must wait for earlier members.
#include "archiver/unzip_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "archiver/decoders/method_decoder.h"
#include "archiver/worker_count.h"
#include "base/side_by_side.h"
#include "platform/dos_path.h"
#include "platform/machine_files.h"

namespace kel {

namespace {

bool is_switch(const std::string& arg) {
  return arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/');
}

bool names_directory(const std::string& arg) {
  if (arg.empty()) return false;
  char last = arg.back();
  return last == '\\' || last == '/' || (arg.size() == 2 && arg[1] == ':');
}

bool has_extension(const std::string& name) {
  std::size_t cut = name.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  return last.find('.') != std::string::npos;
}

// A refused member has no safe name; its stored one is matched instead, so that filespecs that
// leave it out keep it out of the report as well.
bool picked(const std::vector<std::string>& filespecs, const MemberPlan& plan) {
  if (filespecs.empty()) return true;
  std::string whole = plan.refusal.empty() ? plan.relative() : std::string(plan.stored_name);
  std::string last = plan.refusal.empty() ? std::string(plan.path.file) : last_dos_parts(whole, 1);
  for (const std::string& spec : filespecs) {
    bool with_path = spec.find_first_of("\\/") != std::string::npos;
    if (dos_wildcard_match(spec, with_path ? whole : last)) return true;
  }
  return false;
}

// Why a member whose path goes through one of the machine's own files (KEL\RUNKEL.DAT\X.TXT,
// COMMAND.COM\X) is refused: its folder would be made in the file's place. Only a part with
// such a name is looked up, so most members cost nothing here.
std::string passage_refusal(Platform& platform, const std::string& target,
                            const std::vector<std::string>& parts) {
  std::string below;
  for (const std::string& part : parts) {
    below += part;
    if (is_machine_file_name(part)) {
      Result<ResolvedPath> passage = platform.resolve(target + below);
      if (passage && is_machine_file(passage->dos)) {
        return "it would pass through " + passage->dos + ", a file of the machine's own";
      }
    }
    below += "\\";
  }
  return {};
}

}  // namespace

// The target's folders listed at once ahead of planning: a listing is mostly the kernel's look at
// each file in it, which several threads make side by side.
constexpr unsigned kListingThreads = 4;

// The names in each directory of the target with what the listing says of them, listed once:
// asking the resolver about every member would walk its whole path, twice, for each.
class TargetListings {
 public:
  explicit TargetListings(Platform& platform) : platform_(platform) {}

  using Seen = PlaceSeen;

  // What stands under the file's name in the directory. Unknown where the listing cannot say
  // for sure: the directory cannot be read, the entry is a link (which a lookup checks against
  // the drive) or the name has twins that differ only in case (the lookup picks one).
  Seen look(const std::string& directory, const std::string& file, std::uint64_t& size) {
    const std::optional<Listing>& listing = listed(directory);
    if (!listing) return Seen::unknown;
    const Listing::Name* name = listing->find(dos_upper(file));
    if (!name) return Seen::absent;
    size = name->size;
    return name->seen;
  }

  // Whether the directory holds any folder; the directory's listing is kept for look.
  bool holds_folders(const std::string& directory) {
    const std::optional<Listing>& listing = listed(directory);
    return listing &&
           std::any_of(listing->names.begin(), listing->names.end(),
                       [](const Listing::Name& name) { return name.seen == Seen::directory; });
  }

  // Lists the directories not listed yet side by side, each as look would list it.
  void list_all(const std::vector<std::string>& directories, unsigned threads) {
    std::vector<std::string> wanted;
    for (const std::string& directory : directories) {
      if (!listed_.count(dos_upper(directory))) wanted.push_back(directory);
    }
    std::vector<std::optional<Listing>> listings(wanted.size());
    side_by_side(wanted.size(), threads, [&](std::size_t at) { listings[at] = list(wanted[at]); });
    for (std::size_t at = 0; at < wanted.size(); ++at) {
      listed_.emplace(dos_upper(wanted[at]), std::move(listings[at]));
    }
  }

 private:
  // One folder's names in upper case, in order, in one block of text, each with what stands
  // there: about 30 bytes a name where a map of them takes 80, and over the last unpack every
  // member's name is listed.
  struct Listing {
    struct Name {
      std::uint32_t at;
      std::uint16_t length;
      Seen seen;
      std::uint64_t size;
    };
    std::string text;
    std::vector<Name> names;

    std::string_view name_of(const Name& name) const {
      return std::string_view(text).substr(name.at, name.length);
    }
    const Name* find(std::string_view upper) const {
      auto found = std::lower_bound(
          names.begin(), names.end(), upper,
          [&](const Name& name, std::string_view key) { return name_of(name) < key; });
      return found != names.end() && name_of(*found) == upper ? &*found : nullptr;
    }
  };

  // The directory's listing, made the first time it is asked for.
  const std::optional<Listing>& listed(const std::string& directory) {
    std::string key = dos_upper(directory);
    auto found = listed_.find(key);
    if (found == listed_.end()) found = listed_.emplace(key, list(directory)).first;
    return found->second;
  }

  std::optional<Listing> list(const std::string& directory) {
    Result<std::vector<DirEntry>> entries =
        platform_.list_directory(directory.empty() ? "." : directory, "*.*");
    if (!entries) {
      // No directory there yet, so none of its names.
      if (entries.error() == DosError::path_not_found) return Listing();
      return std::nullopt;
    }
    struct Seeing {
      std::string upper;
      Seen seen;
      std::uint64_t size;
    };
    std::vector<Seeing> seeing;
    seeing.reserve(entries->size());
    std::size_t text_size = 0;
    for (const DirEntry& entry : *entries) {
      Seen seen = entry.is_link             ? Seen::unknown
                  : entry.info.is_directory ? Seen::directory
                  : entry.info.read_only    ? Seen::read_only_file
                                            : Seen::file;
      seeing.push_back({dos_upper(entry.name), seen, entry.info.size});
      text_size += entry.name.size();
    }
    // A folder of more names than the offsets reach is left to the resolver's lookups.
    if (text_size > UINT32_MAX) return std::nullopt;
    std::sort(seeing.begin(), seeing.end(),
              [](const Seeing& a, const Seeing& b) { return a.upper < b.upper; });
    Listing listing;
    listing.text.reserve(text_size);
    listing.names.reserve(seeing.size());
    for (const Seeing& name : seeing) {
      // Names that differ only in case: the lookup picks one.
      if (!listing.names.empty() && listing.name_of(listing.names.back()) == name.upper) {
        listing.names.back().seen = Seen::unknown;
        continue;
      }
      listing.names.push_back({static_cast<std::uint32_t>(listing.text.size()),
                               static_cast<std::uint16_t>(name.upper.size()), name.seen,
                               name.size});
      listing.text += name.upper;
    }
    return listing;
  }

  Platform& platform_;
  std::map<std::string, std::optional<Listing>> listed_;
};

namespace {

// The names this program gives its temporaries; a member of such a name waits for the others.
bool temporary_like(std::string_view file) {
  std::string upper = dos_upper(file);
  return upper.size() > 8 && upper.compare(0, 4, "PKUZ") == 0 &&
         upper.compare(upper.size() - 4, 4, ".TMP") == 0;
}

}  // namespace

Result<std::vector<std::string>> with_default_switches(const std::vector<std::string>& args,
                                                       const std::optional<std::string>& value) {
  if (!value || args.empty()) return args;
  std::vector<std::string> with{args.front()};
  std::size_t at = 0;
  while ((at = value->find_first_not_of(' ', at)) != std::string::npos) {
    std::size_t end = std::min(value->find(' ', at), value->size());
    std::string word = value->substr(at, end - at);
    if (!is_switch(word)) {
      return Error::in_words(
          "  " + std::string(kSwitchesVariable) + " may hold only switches, not " + word,
          DosError::bad_name);
    }
    with.push_back(std::move(word));
    at = end;
  }
  with.insert(with.end(), args.begin() + 1, args.end());
  return with;
}

Result<UnzipOptions> parse_unzip_arguments(const std::vector<std::string>& args) {
  UnzipOptions options;
  bool have_archive = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (is_switch(arg)) {
      for (std::size_t k = 1; k < arg.size(); ++k) {
        char letter = dos_upper(arg[k]);
        if (letter == 'D') {
          options.keep_paths = true;
        } else if (letter == 'O') {
          options.overwrite_all = true;
        } else if (letter == 'V') {
          options.list_only = true;
        } else if (letter == 'T') {
          options.test_only = true;
        } else if (letter == 'Q') {
          options.quiet = true;
        } else if (letter == 'P') {
          options.password = arg.substr(k + 1);
          options.ask_password = options.password.empty();
          break;
        } else if (letter == 'R') {
          std::string digits = arg.substr(k + 1);
          if (digits.empty() || digits.size() > 9 ||
              digits.find_first_not_of("0123456789") != std::string::npos) {
            return Error::in_words("  The switch -r needs a whole number (0 for no limit): " + arg,
                                   DosError::bad_name);
          }
          options.ratio_limit = std::stoull(digits);
          break;
        } else {
          return Error::in_words("  This switch is not known: " + arg, DosError::bad_name);
        }
      }
    } else if (!have_archive) {
      options.archive = arg;
      have_archive = true;
    } else if (options.target.empty() && options.filespecs.empty() && names_directory(arg)) {
      options.target = arg;
    } else {
      options.filespecs.push_back(arg);
    }
  }
  if (!have_archive) {
    return Error::in_words(
        "Usage: pkunzip [-d] [-o] [-t] [-q] [-v] [-p[PASSWORD]] [-rN] ARCHIVE [TARGET\\] "
        "[FILESPECS...]",
        DosError::bad_name);
  }
  return options;
}

std::optional<std::string> find_archive(Platform& platform, const std::string& name) {
  auto is_file = [&](const std::string& candidate) {
    Result<FileInfo> info = platform.file_info(candidate);
    return info && !info->is_directory;
  };
  if (is_file(name)) return name;
  if (!has_extension(name) && is_file(name + ".ZIP")) return name + ".ZIP";
  return std::nullopt;
}

namespace {

// Encryption, method and ratio: whether the member's bytes can and may be unpacked at all.
void check_packing(const MemberEntry& entry, const UnzipOptions& options, MemberPlan& plan) {
  plan.method = entry.method;
  plan.flags = entry.flags;
  plan.packed_size = entry.packed_size;
  if (entry.encryption != ZIP_EM_NONE) {
    plan.encrypted = true;
    plan.password = &options.password;
    if (entry.encryption >= ZIP_EM_AES_128 && entry.encryption <= ZIP_EM_AES_256) {
      plan.aes = true;
      plan.aes_strength = static_cast<std::uint8_t>(entry.encryption - ZIP_EM_AES_128 + 1);
      plan.crc_checked = entry.crc != 0;
    } else if (entry.encryption != ZIP_EM_TRAD_PKWARE) {
      plan.refusal = "it is encrypted by a method this program does not know";
      return;
    }
    if (plan.password->empty()) {
      plan.refusal = "it is encrypted and no password was given (-p)";
      return;
    }
  }
  if (!plan.path.is_directory && !decoder_knows(plan.method)) {
    plan.refusal =
        "it is packed by a method this program does not know (" + method_name(plan.method) + ")";
    return;
  }
  // A test writes nothing, and reads no member past its declared size: no disk fills.
  if (!options.test_only && options.ratio_limit != 0 && plan.size > kRatioFloor &&
      plan.size / options.ratio_limit > plan.packed_size) {
    plan.refusal = "it would unpack to " + std::to_string(plan.size) + " bytes from " +
                   std::to_string(plan.packed_size) + ", more than " +
                   std::to_string(options.ratio_limit) +
                   " times its packed size (a possible bomb; -r0 lifts the limit)";
  }
}

}  // namespace

std::optional<MemberEntry> library_entry(zip_t* archive, zip_uint64_t index,
                                         const ArchiveLayout& layout) {
  zip_stat_t st;
  zip_stat_init(&st);
  // Names are taken as stored: one without the UTF-8 flag is in the DOS program's code page.
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0 || !st.name) return std::nullopt;
  MemberEntry entry;
  entry.index = index;
  entry.name = st.name;
  entry.size = st.size;
  entry.packed_size = st.comp_size;
  entry.crc = st.crc;
  entry.method = static_cast<std::uint16_t>(st.comp_method);
  entry.encryption = st.encryption_method;
  entry.modified = st.mtime;
  if (zip_file_get_external_attributes(archive, index, 0, &entry.system, &entry.attributes) != 0) {
    entry.system = 0;
    entry.attributes = 0;
  }
  if (index < layout.members.size()) {
    const MemberLayout& placed = layout.members[index];
    entry.flags = placed.flags;
    if (placed.packed_size == st.comp_size)
      entry.data_offset = placed.data_end - placed.packed_size;
  }
  return entry;
}

MemberPlanner::MemberPlanner(Platform& platform, const UnzipOptions& options)
    : platform_(platform), options_(options), names_(std::make_unique<TargetListings>(platform)) {}

MemberPlanner::~MemberPlanner() = default;

void MemberPlanner::reserve(std::uint64_t members) {
  plans_.reserve(members);
  std::size_t slots = 64;
  while (slots < 2 * members) slots *= 2;
  landing_.assign(slots, {0, 0});
}

bool MemberPlanner::lists_ahead() {
  // A test looks at the archive alone; a target with no folders in it has none of the members'
  // folders, and its own listing is made now.
  if (options_.test_only || !options_.keep_paths) return false;
  if (worker_count(platform_, kListingThreads, kListingThreads) < 2) return false;
  return names_->holds_folders(options_.target);
}

void MemberPlanner::note_folder(const MemberEntry& entry) {
  // Members of a folder mostly follow each other: its name is made safe once for all of them.
  std::size_t cut = entry.name.find_last_of("/\\");
  std::string_view stored_folder =
      cut == std::string::npos ? std::string_view() : std::string_view(entry.name).substr(0, cut);
  if (last_stored_folder_ && stored_folder == *last_stored_folder_) return;
  MemberPath path = safe_member_path(entry.name, true);
  if (!path.refusal.empty() || path.names_target || path.is_directory) return;
  last_stored_folder_ = std::string(stored_folder);
  std::string directory = options_.target;
  for (const std::string& part : path.directories) directory += part + "\\";
  if (ahead_seen_.insert(dos_upper(directory)).second) ahead_.push_back(std::move(directory));
}

void MemberPlanner::list_noted_folders() {
  names_->list_all(ahead_, worker_count(platform_, ahead_.size(), kListingThreads));
  std::vector<std::string>().swap(ahead_);
  std::unordered_set<std::string>().swap(ahead_seen_);
  last_stored_folder_.reset();
}

void MemberPlanner::finish() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(landing_);
  landed_ = 0;
  names_ = std::make_unique<TargetListings>(platform_);
}

PlaceSeen MemberPlanner::looked_up(const MemberPlan& plan, Refusal& refusal, std::uint64_t& size) {
  using Seen = PlaceSeen;
  Result<ResolvedPath> where = platform_.resolve(options_.target + plan.relative());
  if (!where) {
    if (where.error() != DosError::path_not_found) {
      refusal =
          std::string("its place cannot be used (") + std::string(describe(where.error())) + ")";
    }
    return Seen::absent;
  }
  if (!where->exists) return Seen::absent;
  if (where->is_directory) return Seen::directory;
  Result<FileInfo> info = platform_.file_info(where->dos);
  if (info) size = info->size;
  return info && info->read_only ? Seen::read_only_file : Seen::file;
}

bool MemberPlanner::lands(const std::string& key) const {
  if (landing_.empty()) return false;
  std::size_t hash = std::hash<std::string>{}(key);
  auto tag = static_cast<std::uint32_t>(hash >> 32);
  std::size_t mask = landing_.size() - 1;
  for (std::size_t at = hash & mask; landing_[at].second != 0; at = (at + 1) & mask) {
    if (landing_[at].first == tag && dos_upper(plans_[landing_[at].second - 1].relative()) == key) {
      return true;
    }
  }
  return false;
}

void MemberPlanner::note_landing(const std::string& key, std::size_t plan) {
  // Kept at most half full, so a search meets a free slot soon.
  if (2 * (landed_ + 1) > landing_.size()) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> earlier(
        std::max<std::size_t>(64, 2 * landing_.size()));
    earlier.swap(landing_);
    landed_ = 0;
    for (const auto& [tag, number] : earlier) {
      if (number != 0) note_landing(dos_upper(plans_[number - 1].relative()), number - 1);
    }
  }
  std::size_t hash = std::hash<std::string>{}(key);
  std::size_t mask = landing_.size() - 1;
  std::size_t at = hash & mask;
  while (landing_[at].second != 0) at = (at + 1) & mask;
  landing_[at] = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(plan + 1)};
  ++landed_;
}

// Where a file member lands: what stands there, whether it may go there, and what it asks.
void MemberPlanner::plan_landing(MemberPlan& plan) {
  const UnzipOptions& options = options_;
  std::string key = dos_upper(plan.relative());
  // A test looks at the archive alone, not at what the disk holds.
  std::uint64_t old_size = 0;
  PlaceSeen seen = options.test_only ? PlaceSeen::absent
                                     : names_->look(plan.directory(options.target),
                                                    std::string(plan.path.file), old_size);
  if (seen == PlaceSeen::unknown) seen = looked_up(plan, plan.refusal, old_size);
  if (seen == PlaceSeen::directory) {
    plan.refusal = "a directory of that name is in the way";
  } else if (seen == PlaceSeen::file || seen == PlaceSeen::read_only_file) {
    plan.exists = true;
    if (seen == PlaceSeen::read_only_file) {
      plan.refusal = "the file there is read-only";
    }
  }
  // The machine's own files (its launcher, the suite's files of \KEL) are no archive's.
  if (plan.refusal.empty() && is_machine_file_name(plan.path.file)) {
    Result<ResolvedPath> landing = platform_.resolve(options.target + plan.relative());
    if (landing && is_machine_file(landing->dos)) {
      plan.refusal = "it would replace " + landing->dos + ", a file of the machine's own";
    }
  }
  // Two members never land on one file: names that differ in the archive may meet once
  // made fit for DOS, and the later one would silently take the earlier one's place.
  if (plan.refusal.empty() && lands(key)) {
    plan.refusal = "an earlier member of the archive lands on the same file, " + plan.relative();
  }
  if (plan.refusal.empty()) {
    note_landing(key, plans_.size());
    room_.add(plan.size, plan.exists ? std::optional<std::uint64_t>(old_size) : std::nullopt);
  }
  plan.ask = plan.exists && !options.overwrite_all;
  if (made_.count(key) || temporary_like(plan.path.file)) plan.follows_earlier = true;
}

// The folders a member needs, noted so a later member that lands on one, or in one, is seen to
// follow this one.
void MemberPlanner::note_directories(MemberPlan& plan) {
  std::string directory;
  for (const std::string& part : plan.path.directories()) {
    directory += dos_upper(part);
    if (lands(directory)) plan.follows_earlier = true;
    made_.insert(directory);
    directory += "\\";
  }
}

void MemberPlanner::add(const MemberEntry& entry) {
  const UnzipOptions& options = options_;
  // A test plans every member where -d would put it, so it and unpacking reach one verdict.
  bool keep_paths = options.keep_paths || options.test_only;
  MemberPath path = safe_member_path(entry.name, keep_paths);
  if (path.names_target || (path.is_directory && !keep_paths)) return;
  // The names are the entry's and the path's until the plans keep a copy of them.
  MemberPlan plan;
  plan.index = entry.index;
  plan.stored_name = entry.name;
  plan.refusal = std::move(path.refusal);
  // The file's name is most often the stored name's last part as it stands.
  plan.path.file = plan.stored_name.ends_with(path.file)
                       ? plan.stored_name.substr(plan.stored_name.size() - path.file.size())
                       : std::string_view(path.file);
  plan.path.is_directory = path.is_directory;
  plan.path.folders = plans_.folder(std::move(path.directories));
  if (plan.path.is_directory ? !options.filespecs.empty() : !picked(options.filespecs, plan)) {
    return;
  }
  plan.size = entry.size;
  plan.crc = entry.crc;
  plan.deflated = entry.method == ZIP_CM_DEFLATE;
  plan.modified = entry.modified;

  if (entry.system == ZIP_OPSYS_UNIX) {
    std::uint32_t mode = entry.attributes >> 16;
    // Members made from a pipe or a device carry plain data: they become plain files.
    if (plan.refusal.empty() && (mode & S_IFMT) == S_IFLNK) {
      plan.refusal = "it is a symbolic link, which is not made";
    }
    // Only permission bits travel; set-user and set-group bits from elsewhere do not.
    if (mode != 0) plan.unix_mode = mode & 0777;
  }
  // A test checks the bytes of a member whatever its place: what stands in the way of its place
  // only becomes its note.
  if (options.test_only) std::swap(plan.note, plan.refusal);
  if (plan.refusal.empty()) {
    check_packing(entry, options, plan);
    plan.data_offset = entry.data_offset;
  }
  if (plan.refusal.empty() && plan.note.empty()) {
    plan_place(plan);
    if (options.test_only) std::swap(plan.note, plan.refusal);
  }
  plans_.push_back(plan);
}

void MemberPlanner::plan_place(MemberPlan& plan) {
  plan.refusal = passage_refusal(platform_, options_.target, plan.path.directories());
  if (plan.refusal.empty() && !plan.path.is_directory) plan_landing(plan);
  if (plan.refusal.empty()) note_directories(plan);
}

}  // namespace kel
