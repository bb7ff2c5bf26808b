// kel's save keeper: noting, comparing, keeping and laying over a program directory's changes.
#include "controller/save_keeper.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "archiver/archive_handle.h"
#include "archiver/member_names.h"
#include "archiver/platform_source.h"
#include "base/text_lines.h"
#include "controller/request_files.h"
#include "controller/verbs.h"
#include "emulator/emulator_settings.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

constexpr const char* kRecordFile = "KELCHG.DAT";

std::string base_name(const std::string& archive) {
  std::size_t dot = archive.rfind('.');
  return dot == std::string::npos ? archive : archive.substr(0, dot);
}

// The index of the program file in the archive, or -1. The run unpacks with folders kept, so
// the member is the one at that path from the archive's top ("GAME.EXE" is never
// "BIN/GAME.EXE").
zip_int64_t program_member(zip_t* archive, const std::string& program) {
  zip_int64_t index = -1;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  std::string wanted = dos_upper(program);
  std::replace(wanted.begin(), wanted.end(), '/', '\\');
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    MemberPath path = name ? safe_member_path(name, true) : MemberPath{};
    if (!path.refusal.empty() || path.file.empty()) continue;
    std::string key;
    for (const std::string& directory : path.directories) key += dos_upper(directory) + "\\";
    if (key + dos_upper(path.file) == wanted) index = i;
  }
  return index;
}

// Writes a new archive at the path holding the one member of the original, as it is packed.
bool copy_member_alone(Platform& platform, zip_t* original, zip_int64_t index,
                       const std::string& path, const std::string& stored_name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = make_platform_source(platform, path, true, &error);
  zip_t* archive =
      target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  zip_source_t* member = archive
                             ? zip_source_zip(archive, original, static_cast<zip_uint64_t>(index),
                                              ZIP_FL_COMPRESSED, 0, -1)
                             : nullptr;
  bool made = member && zip_file_add(archive, stored_name.c_str(), member, 0) >= 0;
  if (!made && member) zip_source_free(member);
  if (made) made = zip_close(archive) == 0;
  if (!made) {
    if (archive) zip_discard(archive);
    if (!archive && target) zip_source_free(target);
  }
  return made;
}

}  // namespace

ProgramPlace::ProgramPlace(Suite& suite, std::string directory, std::string archive)
    : suite_(suite),
      directory_(std::move(directory)),
      archive_(std::move(archive)),
      changes_name_(saves::changes_archive_name(archive_)) {
  while (directory_.size() > 3 && directory_.back() == '\\') directory_.pop_back();
  if (directory_.size() == 3 && directory_.back() == '\\') directory_.pop_back();
}

std::string ProgramPlace::program_name() const {
  if (!start_.empty()) return start_;
  return archive_.substr(0, archive_.empty() ? 0 : archive_.size() - 1) + "exe";
}

std::string ProgramPlace::run_archive_name() const {
  char mark = archive_.ends_with("$") ? '#' : '$';
  return archive_.substr(0, archive_.empty() ? 0 : archive_.size() - 1) + mark;
}

bool ProgramPlace::has_changes_archive() {
  Result<ResolvedPath> place = suite_.platform().resolve(changes_path());
  return place && place->exists && !place->is_directory;
}

SaveChoice ProgramPlace::choice() {
  std::optional<std::string> text =
      suite_.read_file(directory_ + "\\" + base_name(archive_) + ".CONF", 1 << 20);
  if (!text) return SaveChoice::show;
  std::string saves =
      dos_upper(emulator::Settings::parse(*text).get("kel", "saves").value_or("show"));
  if (saves == "KEEP") return SaveChoice::keep;
  if (saves == "WRITE-BACK") return SaveChoice::write_back;
  return SaveChoice::show;
}

std::set<std::string> ProgramPlace::left_out() const {
  std::set<std::string> names;
  for (const std::string& name : {archive_, changes_name_, program_name(), run_archive_name(),
                                  std::string(saves::kManifestName), std::string("KELSAVE.$$$")}) {
    names.insert(saves::note_key(name));
  }
  for (const std::string& name : also_left_out_) names.insert(saves::note_key(name));
  return names;
}

Result<saves::ArchiveMembers> ProgramPlace::read_original() {
  // kel run unpacks with the archive's folders.
  return saves::read_members(suite_.platform(), archive_path(), true);
}

Result<saves::FileNotes> ProgramPlace::note_directory() {
  // Files written within the last two seconds may change again within the clock's resolution.
  Result<saves::FileNotes> notes = saves::note_files(
      suite_.platform(), directory_, static_cast<std::int64_t>(std::time(nullptr)) - 2);
  if (!notes) {
    return Error::in_words(
        "cannot read " + directory_ + ": " + std::string(describe(notes.error())),
        notes.error().code(), notes.error().host_errno(), directory_);
  }
  return notes;
}

std::vector<saves::Change> ProgramPlace::differences(const saves::FileNotes& files,
                                                     const saves::ArchiveMembers& original) {
  return saves::differences_from(suite_.platform(), directory_, files, original, left_out());
}

std::vector<std::string> ProgramPlace::unkept(const saves::FileNotes& files,
                                              const saves::ArchiveMembers& original,
                                              const saves::ChangesArchive* kept) {
  saves::ArchiveMembers expected = original;
  if (kept) {
    for (const saves::Change& change : kept->changes) {
      std::string key = saves::note_key(change.name);
      if (change.kind == saves::Change::Kind::deleted) {
        expected.erase(key);
      } else {
        expected[key] = kept->files.at(key);
      }
    }
  }
  std::vector<std::string> names;
  std::set<std::string> skip = left_out();
  for (const auto& [key, file] : files) {
    auto wanted = expected.find(key);
    if (skip.count(key) || wanted == expected.end()) continue;
    if (!saves::same_as_member(suite_.platform(), directory_, file, wanted->second)) {
      names.push_back(file.name);
    }
  }
  return names;
}

Status ProgramPlace::keep() {
  Result<saves::ArchiveMembers> original = read_original();
  if (!original) return original.error();
  Result<saves::FileNotes> files = note_directory();
  if (!files) return files.error();
  std::vector<saves::Change> changes = differences(*files, *original);
  std::vector<std::string> skipped;
  Status written =
      saves::write_changes_archive(suite_.platform(), changes_path(), directory_, changes, skipped);
  if (written.failed()) return written;
  std::size_t kept = changes.size() - skipped.size();
  std::printf("kept %zu change%s of %s in %s\n", kept, kept == 1 ? "" : "s", directory_.c_str(),
              changes_path().c_str());
  for (const std::string& left : skipped) {
    std::fprintf(stderr, "kel: not kept: %s\n", left.c_str());
  }
  if (!skipped.empty()) {
    return Error::in_words(std::to_string(skipped.size()) + " file(s) could not be kept",
                           DosError::access_denied, 0, directory_);
  }
  return Error::none();
}

Status ProgramPlace::lay_over_for_run() {
  Result<saves::ChangesArchive> kept =
      saves::read_changes_archive(suite_.platform(), changes_path());
  if (!kept) {
    return Error::in_words(kept.error().message() + "; nothing was laid over", kept.error().code(),
                           0, changes_path());
  }
  Result<saves::ArchiveMembers> members = read_original();
  if (!members) return members.error();
  Status refused = refuse_unkept_losses(*members, *kept);
  if (refused.failed()) return refused;
  Status laid = unpack_original_with(*members, *kept);
  if (laid.failed()) return laid;
  return write_run_archive();
}

Status ProgramPlace::refuse_unkept_losses(const saves::ArchiveMembers& members,
                                          const saves::ChangesArchive& kept) {
  Result<saves::FileNotes> files = note_directory();
  if (!files) return files.error();
  std::vector<std::string> at_risk = unkept(*files, members, &kept);
  if (at_risk.empty()) return Error::none();
  std::string words =
      directory_ + " holds changes that are not kept and that laying over would lose:";
  for (const std::string& name : at_risk) words += " " + name;
  words += " (kel keep " + directory_ + " " + archive_ + " keeps them)";
  return Error::in_words(words, DosError::access_denied, 0, directory_);
}

// The original whole, then the kept changes over it.
Status ProgramPlace::unpack_original_with(const saves::ArchiveMembers& members,
                                          const saves::ChangesArchive& kept) {
  std::fflush(stdout);
  Result<int> unpacked = suite_.run(kInterpreterProgram, {"/C pkunzip -o " + archive_}, directory_,
                                    {kRunUnpackSwitches});
  if (!unpacked) return unpacked.error();
  if (*unpacked != 0) {
    return Error::in_words("the original " + archive_ + " could not be unpacked",
                           DosError::device_error, 0, archive_path());
  }
  Status laid = saves::lay_over(suite_.platform(), changes_path(), directory_, kept);
  if (laid.failed()) return laid;
  for (const saves::Change& change : kept.changes) {
    if (change.kind == saves::Change::Kind::changed &&
        !members.count(saves::note_key(change.name))) {
      std::fprintf(stderr, "kel: %s is kept as changed, but %s no longer holds it\n",
                   change.name.c_str(), archive_.c_str());
    }
  }
  return Error::none();
}

// The run program still unpacks and erases the program file, from an archive of it alone.
Status ProgramPlace::write_run_archive() {
  Platform& platform = suite_.platform();
  Result<ArchiveHandle> opened = open_archive(platform, archive_path());
  ArchiveHandle original;
  if (opened) original = std::move(*opened);
  zip_int64_t index = original ? program_member(original.get(), program_name()) : -1;
  if (index < 0) {
    return Error::in_words(archive_ + " holds no " + program_name(), DosError::file_not_found, 0,
                           archive_path());
  }
  std::string run_path = directory_ + "\\" + run_archive_name();
  std::string stored_name = dos_upper(program_name());
  std::replace(stored_name.begin(), stored_name.end(), '\\', '/');
  if (!copy_member_alone(platform, original.get(), index, run_path, stored_name)) {
    return Error::in_words("cannot write " + run_path, DosError::write_fault, 0, run_path);
  }
  (void)platform.delete_file(directory_ + "\\" + program_name());
  return Error::none();
}

Result<std::string> RunWithSaves::before() {
  std::string run_archive = place_.archive();
  if (place_.has_changes_archive()) {
    Status laid = place_.lay_over_for_run();
    if (laid.failed()) return laid;
    run_archive = place_.run_archive_name();
    laid_over_ = true;
  }
  // Noted as the program will find it, so that only what it does counts as its changes.
  Result<saves::FileNotes> noted = place_.note_directory();
  if (!noted) return noted.error();
  before_ = std::move(*noted);
  return run_archive;
}

Status RunWithSaves::after(bool keep_asked) {
  Platform& platform = suite_.platform();
  if (laid_over_) (void)platform.delete_file(place_.directory() + "\\" + place_.run_archive_name());
  saves::ArchiveMembers members;
  // Laid-over files are the program's starting point, not the archive's members.
  if (!laid_over_) {
    Result<saves::ArchiveMembers> original = place_.read_original();
    if (!original) return original.error();
    members = std::move(*original);
  }
  Result<saves::FileNotes> after = place_.note_directory();
  if (!after) return after.error();
  std::vector<saves::Change> changes =
      saves::run_changes(platform, place_.directory(), before_, *after, members, place_.left_out());
  record_run_changes(suite_, place_.directory(), place_.archive(), place_.program_name(), changes);
  if (platform.is_device(kStdout)) {
    std::printf("\nwhat the run changed in %s: ", place_.directory().c_str());
    if (!changes.empty()) std::printf("\n");
    print_changes(changes);
  }
  SaveChoice choice = place_.choice();
  if (keep_asked || choice == SaveChoice::keep) return place_.keep();
  if (choice == SaveChoice::write_back) return write_back(changes);
  return Error::none();
}

Status RunWithSaves::write_back(const std::vector<saves::Change>& changes) {
  std::vector<std::string> not_written;
  for (const saves::Change& change : changes) {
    if (change.kind == saves::Change::Kind::deleted ||
        change.name.find('\\') != std::string::npos) {
      not_written.push_back(change.name);
      continue;
    }
    std::vector<std::vector<std::string>> request = {
        {"add"}, {change.name}, {place_.directory()}, {place_.archive()}, {place_.directory()}};
    Status written = suite_.write_home_file("kelcom.dat", format_exchange_file(request));
    if (written.failed()) return written;
    std::vector<LineStatus> lines;
    Result<int> status = suite_.run_recorded("kelcom", lines);
    bool added = status && *status == 0;
    for (const LineStatus& line : lines) {
      if (line.line.starts_with("pkzip") && line.status != 0) added = false;
    }
    if (!added) {
      return Error::in_words("cannot write " + change.name + " back into " + place_.archive(),
                             DosError::write_fault, 0, place_.archive_path());
    }
  }
  for (const std::string& name : not_written) {
    std::fprintf(stderr,
                 "kel: %s is not written back: the add road takes files of the directory "
                 "itself, and cannot delete\n",
                 name.c_str());
  }
  return Error::none();
}

void record_run_changes(Suite& suite, const std::string& directory, const std::string& archive,
                        const std::string& start, const std::vector<saves::Change>& changes) {
  std::string key = dos_upper(directory);
  std::string text;
  if (std::optional<std::string> old = suite.read_home_file(kRecordFile)) {
    for (std::string_view line : text_lines(*old)) {
      if (!line.empty() && dos_upper(line.substr(0, line.find('\t'))) != key) {
        text += std::string(line) + "\r\n";
      }
    }
  }
  text += directory + "\trun\t" + archive + "\t" + start + "\r\n";
  for (const saves::Change& change : changes) {
    text +=
        directory + "\t" + std::string(saves::kind_word(change.kind)) + "\t" + change.name + "\r\n";
  }
  Status written = suite.write_home_file(kRecordFile, text);
  if (written.failed()) {
    std::fprintf(stderr, "kel: the run's changes are not recorded: %s\n",
                 written.message().c_str());
  }
}

std::optional<RecordedRun> recorded_run(Suite& suite, const std::string& directory) {
  std::optional<std::string> text = suite.read_home_file(kRecordFile);
  if (!text) return std::nullopt;
  std::optional<RecordedRun> found;
  std::string key = dos_upper(directory);
  for (std::string_view view : text_lines(*text)) {
    std::string line(view);
    std::size_t first = line.find('\t');
    std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos || dos_upper(line.substr(0, first)) != key) continue;
    std::string word = line.substr(first + 1, second - first - 1), rest = line.substr(second + 1);
    if (word == "run") {
      std::size_t tab = rest.find('\t');
      found.emplace(RecordedRun{
          rest.substr(0, tab), tab == std::string::npos ? "" : rest.substr(tab + 1), {}});
      continue;
    }
    if (!found) continue;
    saves::Change change;
    change.name = rest;
    change.kind = word == "new"       ? saves::Change::Kind::added
                  : word == "changed" ? saves::Change::Kind::changed
                                      : saves::Change::Kind::deleted;
    found->changes.push_back(change);
  }
  return found;
}

void print_changes(const std::vector<saves::Change>& changes) {
  if (changes.empty()) {
    std::printf("no changes\n");
    return;
  }
  for (const saves::Change& change : changes) {
    std::printf("  %-8s %s\n", std::string(saves::kind_word(change.kind)).c_str(),
                change.name.c_str());
  }
}

}  // namespace kel
