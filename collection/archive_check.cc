// Testing an archive's members with the extractor's own reader, planner and member checks, so
// the verdicts are those of pkunzip -t, and reading what the run rule and the saves need on
// the way.
#include "collection/archive_check.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "archiver/decoders/method_decoder.h"
#include "archiver/member_names.h"
#include "archiver/unzip_archive.h"
#include "archiver/unzip_plan.h"
#include "collection/program_header.h"
#include "collection/start_rule.h"
#include "platform/dos_path.h"
#include "saves/changes_archive.h"

namespace kel::collection {

namespace {

// The end record and what may follow it (a comment of up to 65535 bytes).
constexpr std::uint64_t kTailBytes = 22 + 65535;

std::string file_name(const std::string& path) { return last_dos_parts(path, 1); }

bool at_top(std::string_view name) { return name.find_first_of("/\\") == std::string_view::npos; }

// The archive-wide refusal without its leading blanks and the archive's path after it.
std::string refusal_words(const Error& error, const std::string& path) {
  std::string words = error.message();
  words.erase(0, words.find_first_not_of(' '));
  std::string tail = ": " + path;
  if (words.size() > tail.size() && words.ends_with(tail)) words.resize(words.size() - tail.size());
  return words;
}

// Why a member could not be tested at all, or nothing when it could.
std::optional<std::string> untestable(const MemberPlan& plan) {
  if (plan.encrypted && plan.refusal.starts_with("it is encrypted")) return "encrypted";
  if (plan.refusal.starts_with("it is packed by a method")) {
    return "packed by " + method_name(plan.method);
  }
  return std::nullopt;
}

// A program member the start rule or the candidates need the head of.
struct TopMember {
  std::string name;
  std::uint64_t size = 0;
  std::string refusal;  // as a DOS program; empty when it is one
};

// Settings files and CUE sheets are read whole as they are tested; a longer one is not read.
constexpr std::size_t kLongestText = 1 << 20;

// Reads the changes archive; with the archive's member names, finds the changed and deleted
// files it no longer holds.
void check_save(FileCalls& platform, SaveCheck& save,
                const std::unordered_set<std::string>* names) {
  Result<saves::ChangesArchive> kept = saves::read_changes_archive(platform, save.path);
  if (!kept) {
    save.state = SaveCheck::State::unreadable;
    save.problem = kept.error().message();
    return;
  }
  for (const saves::Change& change : kept->changes) {
    if (change.kind == saves::Change::Kind::added) continue;
    if (names && !names->count(member_key(change.name))) save.stale.push_back(change.name);
  }
  save.state = save.stale.empty() ? SaveCheck::State::fits : SaveCheck::State::stale;
}

// The first member that fails the test marks the archive: not sound, or, for a member no one can
// test here, not checked, which a later member's damage still outweighs.
void mark_soundness(ArchiveRecord& record, const MemberPlan& plan, const Error& problem,
                    const std::optional<std::string>& unchecked) {
  if (unchecked && record.soundness == Soundness::sound) {
    record.soundness = Soundness::cannot_check;
    record.problem = *unchecked;
    record.member = plan.stored_name;
  } else if (problem.failed() && !unchecked && record.soundness != Soundness::not_sound) {
    record.soundness = Soundness::not_sound;
    record.problem = problem.message();
    record.member = plan.stored_name;
  }
}

// What the test of the members read on the way: the programs (and batch files) with why each
// would not start, and the texts of the settings member and the CUE sheets.
struct ReadOnTheWay {
  std::vector<TopMember> programs;
  std::map<std::string, std::string> texts;  // by the member's name as stored
};

// Whether the start would run, and which programs at the top could run instead.
void judge_run(ArchiveRecord& record, const StartChoice& choice, const ReadOnTheWay& read) {
  for (const TopMember& top : read.programs) {
    if (top.refusal.empty() && at_top(top.name) && program_name(top.name)) {
      record.candidates.push_back(top.name);
    }
  }
  if (!choice.found()) {
    record.run_problem = choice.problem;
    return;
  }
  record.program = choice.member;
  for (const TopMember& top : read.programs) {
    if (member_key(top.name) != member_key(choice.member)) continue;
    if (!top.refusal.empty()) {
      record.run_problem = top.name + ": " + top.refusal;
      return;
    }
    record.runs = true;
    return;
  }
  record.run_problem = choice.member + " cannot be read";
}

// Tests every member as -t does, marking the record by the first that fails, and reads the
// programs as far as their headers and the short texts the start rule needs whole.
ReadOnTheWay test_members(Platform& platform, LibraryArchive& library, const MemberPlans& plans,
                          MemberBuffers& buffers, ArchiveRecord& record,
                          const std::string& settings_key) {
  ReadOnTheWay found;
  for (const MemberPlan& plan : plans) {
    // A folder is tested only for its refusal (a path that climbs out), as -t tests it.
    if (plan.path.is_directory && plan.refusal.empty()) continue;
    if (!plan.path.is_directory) {
      ++record.files;
      record.unpacked += plan.size;
    }
    std::string_view name = plan.stored_name;
    bool is_program = !plan.path.is_directory && dos_start_name(name);
    bool is_text = !plan.path.is_directory && plan.size <= kLongestText &&
                   (is_cue_sheet(name) || member_key(name) == settings_key);
    buffers.head_wanted = is_text                            ? static_cast<std::size_t>(plan.size)
                          : is_program && program_name(name) ? kProgramHeadBytes
                                                             : 0;
    Error problem = member_problem(platform, library, plan, buffers);
    buffers.head_wanted = 0;
    std::optional<std::string> unchecked = problem.failed() ? untestable(plan) : std::nullopt;
    mark_soundness(record, plan, problem, unchecked);
    if (is_text && !problem.failed()) found.texts[std::string(name)] = buffers.head;
    if (!is_program) continue;
    TopMember member{std::string(name), plan.size, ""};
    if (unchecked) {
      member.refusal = "it cannot be unpacked (" + *unchecked + ")";
    } else if (problem.failed()) {
      member.refusal = "it is not sound";
    } else if (program_name(name)) {
      member.refusal = program_refusal(name, buffers.head, plan.size);
    }
    found.programs.push_back(std::move(member));
  }
  return found;
}

// The settings file beside the archive, as the start rule reads it.
std::optional<std::string> settings_beside(FileCalls& platform, const std::string& path) {
  Result<OwnedHandle> opened = owned(platform, platform.open_file(path, Access::read));
  if (!opened) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < kLongestText) {
    Result<std::size_t> got = platform.read(opened->get(), buffer, sizeof buffer);
    if (!got || *got == 0) break;
    text.append(buffer, *got);
  }
  return text;
}

// NAME.ZIP.002 and on, whose NAME.ZIP.001 is there: a volume of the archive checked by that name.
bool later_volume(FileCalls& platform, const std::string& path) {
  if (path.size() < 4 || path[path.size() - 4] != '.' || path.ends_with("001")) return false;
  if (!std::all_of(path.end() - 3, path.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  Result<FileInfo> first = platform.file_info(path.substr(0, path.size() - 3) + "001");
  return first && !first->is_directory;
}

}  // namespace

Result<bool> holds_zip_archive(FileCalls& platform, const std::string& path, std::uint64_t size) {
  if (later_volume(platform, path)) return false;
  Result<OwnedHandle> opened = owned(platform, platform.open_file(path, Access::read));
  if (!opened) return opened.error();
  Handle file = opened->get();
  auto read_at = [&](std::uint64_t offset, std::size_t length) -> Result<std::string> {
    std::string bytes(length, '\0');
    if (!platform.seek(file, static_cast<std::int64_t>(offset), Whence::begin)) {
      return Error::in_words("it cannot be read", DosError::device_error, 0, path);
    }
    std::size_t got = 0;
    while (got < length) {
      Result<std::size_t> part = platform.read(file, bytes.data() + got, length - got);
      if (!part) return part.error();
      if (*part == 0) break;
      got += *part;
    }
    bytes.resize(got);
    return bytes;
  };
  Result<std::string> head = read_at(0, 4);
  Result<std::string> tail = Result<std::string>(std::string());
  if (head && !head->starts_with("PK\x03\x04")) {
    std::uint64_t from = size > kTailBytes ? size - kTailBytes : 0;
    tail = read_at(from, static_cast<std::size_t>(size - from));
  }
  opened->reset();  // only read
  if (!head) return head.error();
  if (!tail) return tail.error();
  return head->starts_with("PK\x03\x04") || tail->find("PK\x05\x06") != std::string::npos;
}

ArchiveRecord check_archive(Platform& platform, const std::string& path, FileStamp stamp,
                            const std::optional<SaveCheck>& save,
                            const std::optional<FileStamp>& settings, MemberBuffers& buffers) {
  ArchiveRecord record;
  record.path = path;
  record.stamp = stamp;
  record.start_known = true;
  record.save = save;
  record.settings = settings;
  std::string archive_name = file_name(path);
  std::string settings_name = start_settings_name(archive_name);
  std::vector<MemberName> member_names;
  std::unordered_set<std::string> names;  // every member's path, and its name alone
  auto finish_save = [&](bool members_read) {
    if (record.save) check_save(platform, *record.save, members_read ? &names : nullptr);
  };

  Result<ArchiveMembers> members = open_members(platform, path);
  if (!members) {
    record.soundness = Soundness::not_sound;
    record.problem = refusal_words(members.error(), path);
    record.run_problem = "the archive cannot be unpacked";
    finish_save(false);
    return record;
  }
  UnzipOptions options;
  options.archive = path;
  options.test_only = true;
  MemberPlanner planner(platform, options);
  planner.reserve(members->count());
  bool read = members->each([&](const MemberEntry& entry) {
    planner.add(entry);
    if (entry.name.ends_with('/') || entry.name.ends_with('\\')) return;
    record.fingerprints.push_back(member_fingerprint(entry.name, entry.size, entry.crc));
    record.contents.push_back({entry.name, entry.size, entry.crc});
    member_names.push_back({entry.name, entry.size});
    names.insert(member_key(entry.name));
    names.insert(member_key(last_dos_parts(member_key(entry.name), 1)));
  });
  planner.finish();
  MemberPlans plans = std::move(planner.plans());
  LibraryArchive library(platform, path, members->take_library());
  members->close();
  std::sort(record.fingerprints.begin(), record.fingerprints.end());
  if (!read) {
    record.soundness = Soundness::not_sound;
    record.problem = "the archive is damaged (its central directory cannot be read)";
  }

  ReadOnTheWay found =
      test_members(platform, library, plans, buffers, record, member_key(settings_name));
  // The settings file beside the archive holds over the archive's own, as after an unpack.
  std::optional<std::string> settings_text;
  if (settings) {
    std::size_t slash = path.rfind('\\');
    settings_text = settings_beside(platform, path.substr(0, slash + 1) + settings_name);
  }
  std::map<std::string, std::string> cue_texts;
  for (const auto& [name, text] : found.texts) {
    if (!settings_text && member_key(name) == member_key(settings_name)) settings_text = text;
    if (is_cue_sheet(name)) cue_texts[name] = text;
  }
  StartSettings start_settings = read_start_settings(settings_name, settings_text.value_or(""));
  StartChoice choice = choose_start(archive_name, member_names, start_settings);
  if (choice.found()) record.start_reason = choice.reason_words(start_settings);
  judge_run(record, choice, found);
  DiscImages images = find_images(member_names, cue_texts, start_settings.cd_order);
  record.images = images.cds;
  record.images.insert(record.images.end(), images.floppies.begin(), images.floppies.end());
  record.image_problems = std::move(images.problems);
  finish_save(read);
  return record;
}

}  // namespace kel::collection
