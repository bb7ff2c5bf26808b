// The shots of a checked collection: which archives get one, which are kept from before, the
// threads that take the others, and the page with its pictures beside it.
#include "controller/check_shots.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "archiver/worker_count.h"
#include "base/side_by_side.h"
#include "collection/check_report.h"
#include "contact_sheet/contact_sheet.h"
#include "controller/shot_verbs.h"
#include "platform/dos_path.h"
#include "platform/host_folders.h"
#include "platform/host_text_files.h"

namespace kel {

namespace {

constexpr std::size_t kLongestPicture = 64 << 20;
// The picture of an archive whose screen there is none of.
constexpr const char* kNoShotName = "no-shot.png";

// A kept shot is known by the archive's path, size and time, and its saves', as the check's
// results are.
std::string kept_name(const collection::ArchiveRecord& record, double after_seconds) {
  std::string key = record.path + "\n" + std::to_string(record.stamp.size) + "\n" +
                    std::to_string(record.stamp.modified) + "\n" + std::to_string(after_seconds);
  if (record.save) {
    key += "\n" + std::to_string(record.save->stamp.size) + "\n" +
           std::to_string(record.save->stamp.modified);
  }
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ULL;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(hash));
  return name;
}

// A plain dark picture at the size of a DOS screen.
Result<std::string> no_shot_picture() {
  shots::Picture picture;
  picture.width = 320;
  picture.height = 200;
  picture.rgb.assign(static_cast<std::size_t>(picture.width) * picture.height * 3, 0x40);
  return shots::png_bytes(picture);
}

// A member's name as DOS compares it: upper case, with backslashes.
std::string name_key(std::string_view name) {
  std::string key = dos_upper(name);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

// The start rule's member as the archive holds it; nothing when it has none.
const dat::Rom* program_member(const collection::ArchiveRecord& record) {
  if (record.program.empty()) return nullptr;
  std::string wanted = name_key(record.program);
  for (const dat::Rom& member : record.contents) {
    if (name_key(member.name) == wanted) return &member;
  }
  return nullptr;
}

// A PNG's width and height, from its header; nothing for bytes that are no PNG.
std::optional<std::pair<unsigned, unsigned>> png_size(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  auto number = [&](std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
      value = value << 8 | static_cast<unsigned char>(png[i]);
    return value;
  };
  return std::make_pair(number(16), number(20));
}

struct Job {
  const collection::ArchiveRecord* record;
  contact_sheet::SheetEntry* entry;
  std::string kept_path;
};

Status ensure_folder(const std::string& path) {
  Status made = make_host_folder(path);
  if (made.failed() && made.host_errno() != EEXIST) return made;
  return Error::none();
}

// The page's entries, each archive's with what is known of it, and the jobs for the shots that
// are not kept yet (every one, when fresh ones are asked for).
std::vector<contact_sheet::SheetEntry> plan_entries(const collection::CollectionCheck& check,
                                                    const SheetRequest& request,
                                                    const std::string& kept_folder,
                                                    std::vector<Job>& jobs) {
  std::vector<contact_sheet::SheetEntry> entries;
  entries.reserve(check.archives.size());
  for (const collection::ArchiveRecord& record : check.archives) {
    contact_sheet::SheetEntry& entry = entries.emplace_back();
    entry.archive = record.path;
    if (const dat::Rom* program = program_member(record)) {
      entry.program = program->name;
      entry.program_size = program->size;
    }
    entry.size = record.stamp.size;
    entry.verdict = collection::verdict_text(record);
    entry.problem = record.problem_found();
    if (!record.runs) {
      entry.no_shot = "it will not run: " + record.run_problem;
    } else if (record.soundness == collection::Soundness::not_sound) {
      entry.no_shot = "the archive is not sound";
    } else {
      std::string name = kept_name(record, request.after_seconds);
      entry.picture = "shots/" + name;
      Job job{&record, &entry, kept_folder + "/" + name};
      if (request.fresh || !host_file_exists(job.kept_path)) jobs.push_back(job);
    }
  }
  return entries;
}

// The shots not kept, an emulator each on as many threads as there are cores; a shot that
// cannot be taken gives its entry the reason.
Status take_shots(HostPlatform& platform, const SheetRequest& request, std::vector<Job>& jobs) {
  Result<shots::ShotRequest> base = shot_request(platform, "C:\\", "", request.after_seconds);
  if (!base && !jobs.empty()) return base.error();
  side_by_side(jobs.size(), usable_cores(), [&](std::size_t i) {
    // Each shot reads the machine through a platform of its own, as shots run side by side; an
    // emulator's start takes far longer than the machine's state takes to read.
    Result<std::unique_ptr<HostPlatform>> own = HostPlatform::open(platform.store().folder());
    Job& job = jobs[i];
    shots::ShotRequest shot = *base;
    std::size_t slash = job.record->path.rfind('\\');
    shot.directory = job.record->path.substr(0, slash == 2 ? 3 : slash);
    shot.archive = job.record->path.substr(slash + 1);
    Result<shots::Shot> taken =
        own ? shots::take_shot(**own, shot) : Result<shots::Shot>(own.error());
    Result<std::string> png =
        taken ? shots::png_bytes(taken->picture) : Result<std::string>(taken.error());
    Status kept = png ? replace_host_text(job.kept_path, *png) : png.error();
    if (kept.failed()) {
      job.entry->no_shot = kept.message();
      job.entry->picture.clear();
    }
  });
  return Error::none();
}

// The pictures beside the page: each entry's kept shot, or the plain one where there is none.
Status lay_out_pictures(std::vector<contact_sheet::SheetEntry>& entries,
                        const std::string& kept_folder, const std::string& pictures,
                        SheetDone& done) {
  Result<std::string> none = no_shot_picture();
  if (!none) return none.error();
  if (Status written = replace_host_text(pictures + "/" + kNoShotName, *none); written.failed()) {
    return written;
  }
  for (contact_sheet::SheetEntry& entry : entries) {
    if (!entry.picture.empty()) {
      std::string name = entry.picture.substr(entry.picture.find('/') + 1);
      Result<std::optional<std::string>> kept =
          read_host_text(kept_folder + "/" + name, kLongestPicture);
      Status copied = !kept    ? kept.error()
                      : !*kept ? Error::in_words("the kept shot is gone")
                               : replace_host_text(pictures + "/" + name, **kept);
      if (copied.failed()) {
        entry.no_shot = copied.message();
        entry.picture.clear();
      } else if (std::optional<std::pair<unsigned, unsigned>> size = png_size(**kept)) {
        std::tie(entry.width, entry.height) = *size;
      }
    }
    if (entry.picture.empty()) {
      entry.picture = std::string("shots/") + kNoShotName;
      entry.width = 320;
      entry.height = 200;
      ++done.without;
    } else {
      ++done.shots;
    }
  }
  return Error::none();
}

// The counts above the pictures, and the time the page is made.
contact_sheet::SheetSummary sheet_summary(const collection::CollectionCheck& check) {
  contact_sheet::SheetSummary summary;
  std::size_t matched = 0;
  std::size_t near = 0;
  for (const collection::ArchiveRecord& record : check.archives) {
    ++summary.archives;
    if (record.soundness == collection::Soundness::sound) ++summary.sound;
    if (record.runs) ++summary.runnable;
    if (record.problem_found()) ++summary.problems;
    if (!record.duplicate_of.empty()) ++summary.duplicates;
    if (!record.dat_match) continue;
    dat::MatchKind kind = record.dat_match->kind;
    if (kind == dat::MatchKind::exact || kind == dat::MatchKind::renamed) ++matched;
    if (kind == dat::MatchKind::near) ++near;
  }
  if (check.dat_checked) {
    summary.dat_matched = matched;
    summary.dat_near = near;
    summary.dat_missing = check.dat_missing.size();
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char made[64];
  if (localtime_r(&now, &local) != nullptr &&
      std::strftime(made, sizeof made, "%Y-%m-%d %H:%M %Z", &local) > 0) {
    summary.made = made;
  }
  return summary;
}

}  // namespace

Result<SheetDone> write_contact_sheet(HostPlatform& platform,
                                      const collection::CollectionCheck& check,
                                      const SheetRequest& request) {
  std::string kept_folder = platform.store().folder() + "/checked-shots";
  std::string pictures = request.page_folder + "/shots";
  for (const std::string& folder : {kept_folder, request.page_folder, pictures}) {
    if (Status made = ensure_folder(folder); made.failed()) return made;
  }
  SheetDone done;
  std::vector<Job> jobs;
  std::vector<contact_sheet::SheetEntry> entries = plan_entries(check, request, kept_folder, jobs);
  if (Status shot = take_shots(platform, request, jobs); shot.failed()) return shot;
  done.taken = jobs.size();
  if (Status laid = lay_out_pictures(entries, kept_folder, pictures, done); laid.failed()) {
    return laid;
  }
  if (done.taken > done.shots) done.taken = done.shots;
  std::string page = contact_sheet::page_html(request.title, sheet_summary(check), entries);
  if (Status written = replace_host_text(request.page_folder + "/index.html", page);
      written.failed()) {
    return written;
  }
  return done;
}

}  // namespace kel
