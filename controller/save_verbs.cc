// kel keep, kel changes and kel tidy: the save keeper's verbs for a program directory.
#include <cstdio>

#include "controller/request_checks.h"
#include "controller/run_start.h"
#include "controller/save_keeper.h"
#include "controller/verbs.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

// The program directory and its archive, checked as kel run checks them.
// The program directory and its archive, checked as kel run checks them, of a directory that a
// run of the archive unpacked: anywhere else every member would count as deleted.
Result<ProgramPlace> place_of(Suite& suite, const std::string& directory_given,
                              const std::string& archive) {
  RequestChecks checks(suite.platform());
  Result<std::string> directory = checks.directory(
      "the program directory", directory_given, checks.seen_from(checks.home(), directory_given));
  if (!directory) return directory.error();
  if (Status s = checks.plain_name("the archive name", archive); s.failed()) return s;
  if (Status s = checks.archive("the archive", checks.seen_from(*directory, archive)); s.failed()) {
    return s;
  }
  ProgramPlace place(suite, *directory, archive);
  auto recorded = recorded_run(suite, place.directory());
  if (!recorded || dos_upper(recorded->archive) != dos_upper(place.archive())) {
    return Error::in_words("no run of " + place.archive() + " in " + place.directory() +
                               " is recorded: kel run it there first",
                           DosError::file_not_found, 0, place.directory());
  }
  // Every run erases its start, so the start is no deletion of the program's: the one the start
  // rule gives, and the one the last run started (an installer's, with --program).
  Result<RunStart> plan = plan_run_start(suite, place.directory(), place.archive());
  if (plan && plan->start.found() && !collection::is_run_rule_start(place.archive(), plan->start)) {
    place.set_start(plan->start.member);
  }
  if (!recorded->start.empty()) place.also_leave_out(recorded->start);
  return place;
}

int keep(const Arguments& arguments) {
  if (arguments.size() != 2) return fail("usage: kel keep DIRECTORY ARCHIVE");
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  Result<ProgramPlace> place = place_of(*suite, arguments[0], arguments[1]);
  if (!place) return fail(place.error());
  if (Status kept = place->keep(); kept.failed()) return fail(kept);
  return 0;
}

int changes(const Arguments& arguments) {
  if (arguments.size() > 1) return fail("usage: kel changes [DIRECTORY]");
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  std::string directory = suite->current_directory();
  if (!arguments.empty()) {
    RequestChecks checks(suite->platform());
    Result<std::string> full = checks.directory("the directory", arguments[0],
                                                checks.seen_from(checks.home(), arguments[0]));
    if (!full) return fail(full.error());
    directory = *full;
  }
  auto recorded = recorded_run(*suite, directory);
  if (!recorded) return fail("no run is recorded in " + directory);
  std::printf("the last run of %s in %s: ", recorded->archive.c_str(), directory.c_str());
  if (!recorded->changes.empty()) std::printf("\n");
  print_changes(recorded->changes);
  return 0;
}

// The changes that are in the directory and not safe in the changes archive, which tidy would
// lose: what unkept finds, and the differences the archive does not name.
Result<std::vector<std::string>> not_kept(Suite& suite, ProgramPlace& place,
                                          const saves::FileNotes& files,
                                          const saves::ArchiveMembers& members,
                                          const std::vector<saves::Change>& differences) {
  saves::ChangesArchive kept;
  bool has_kept = place.has_changes_archive();
  if (has_kept) {
    Result<saves::ChangesArchive> read =
        saves::read_changes_archive(suite.platform(), place.changes_path());
    if (!read) return read.error();
    kept = std::move(*read);
  }
  std::vector<std::string> unkept = place.unkept(files, members, has_kept ? &kept : nullptr);
  std::set<std::string> kept_names;
  for (const saves::Change& change : kept.changes) kept_names.insert(saves::note_key(change.name));
  for (const saves::Change& change : differences) {
    bool safe = kept_names.count(saves::note_key(change.name)) > 0;
    if (!safe && change.kind != saves::Change::Kind::deleted) unkept.push_back(change.name);
  }
  return unkept;
}

// Removes the original's files that the run left unchanged (every one, and the new files, with
// all); how many went.
std::size_t remove_unpacked(Suite& suite, ProgramPlace& place, const saves::ArchiveMembers& members,
                            const std::vector<saves::Change>& differences, bool all) {
  std::set<std::string> changed;
  for (const saves::Change& change : differences) changed.insert(saves::note_key(change.name));
  std::size_t removed = 0;
  auto remove = [&](const std::string& name) {
    std::string path = place.directory() + "\\" + name;
    Result<ResolvedPath> at = suite.platform().resolve(path);
    if (!at || !at->exists || at->is_directory) return;
    if (suite.platform().delete_file(path) == DosError::none) {
      ++removed;
    } else {
      std::fprintf(stderr, "kel: cannot remove %s\n", path.c_str());
    }
  };
  std::set<std::string> left_out = place.left_out();
  for (const auto& [key, member] : members) {
    if (left_out.count(key)) continue;
    if (!changed.count(key) || all) remove(member.name);
  }
  if (all) {
    for (const saves::Change& change : differences) {
      if (change.kind == saves::Change::Kind::added) remove(change.name);
    }
  }
  return removed;
}

int tidy(const Arguments& given) {
  Arguments arguments = given;
  bool all = !arguments.empty() && arguments.back() == "--all";
  if (all) arguments.pop_back();
  if (arguments.size() != 2) return fail("usage: kel tidy DIRECTORY ARCHIVE [--all]");
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  Result<ProgramPlace> place = place_of(*suite, arguments[0], arguments[1]);
  if (!place) return fail(place.error());

  // Every change must be safe in the changes archive before anything goes.
  Result<saves::ArchiveMembers> original = place->read_original();
  if (!original) return fail(original.error());
  Result<saves::FileNotes> files = place->note_directory();
  if (!files) return fail(files.error());
  std::vector<saves::Change> differences = place->differences(*files, *original);
  Result<std::vector<std::string>> unkept =
      not_kept(*suite, *place, *files, *original, differences);
  if (!unkept) return fail(unkept.error());
  if (!unkept->empty()) {
    std::string names;
    for (const std::string& name : *unkept) names += " " + name;
    return fail(place->directory() + " holds changes that are not kept:" + names + " (kel keep " +
                place->directory() + " " + place->archive() + " keeps them)");
  }
  std::size_t removed = remove_unpacked(*suite, *place, *original, differences, all);
  std::printf("removed %zu file%s from %s\n", removed, removed == 1 ? "" : "s",
              place->directory().c_str());
  return 0;
}

}  // namespace

const std::vector<Verb>& save_verbs() {
  static const std::vector<Verb> verbs = {
      {"keep", "kel keep DIRECTORY ARCHIVE",
       "Keeps what the directory holds otherwise than the archive unpacked it (new, changed and\n"
       "deleted files: a program's saves) in the changes archive NAME.SAV beside the archive,\n"
       "which stays untouched. kel run lays the kept changes over the unpacked files before\n"
       "the program starts.\n",
       keep},
      {"changes", "kel changes [DIRECTORY]",
       "Shows what the last kel run in the directory (the current one without it) changed.\n",
       changes},
      {"tidy", "kel tidy DIRECTORY ARCHIVE [--all]",
       "Removes from the directory the files that came from the archive and were not changed;\n"
       "with --all the kept changes too. Refuses while the directory holds changes that are not\n"
       "kept, and never touches anything else.\n",
       tidy},
  };
  return verbs;
}

}  // namespace kel
