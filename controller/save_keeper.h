// The save keeper's side of kel run and of the verbs keep, changes and tidy: what a run of a
// program out of an archive changed in its directory, shown, recorded in the machine, kept in a
// changes archive beside the original, and laid over the unpacked original before the next run.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controller/suite.h"
#include "saves/changes_archive.h"

namespace kel {

// What becomes of a program's changes after each run, as its settings file NAME.CONF in the
// program directory says in [kel] saves=: shown and recorded only, kept in the changes archive,
// or written into the original archive through the add road.
enum class SaveChoice { show, keep, write_back };

// One program directory and the archive (a plain name in it) its program comes out of.
class ProgramPlace {
 public:
  ProgramPlace(Suite& suite, std::string directory, std::string archive);

  const std::string& directory() const { return directory_; }
  const std::string& archive() const { return archive_; }
  std::string archive_path() const { return directory_ + "\\" + archive_; }
  std::string changes_path() const { return directory_ + "\\" + changes_name_; }
  const std::string& changes_name() const { return changes_name_; }
  // The program file the run erases: NAME.exe, or the start set for this run.
  std::string program_name() const;
  // The member a run starts where it is not the run program's NAME.exe ("GO.BAT", "BIN\A.EXE").
  void set_start(std::string member) { start_ = std::move(member); }
  // A file a run erased that is no change of the program's (an installer run once).
  void also_leave_out(std::string name) { also_left_out_.push_back(std::move(name)); }
  bool has_changes_archive();
  SaveChoice choice();

  // Files in the directory that are never a program's changes: the archives, the program file,
  // the manifest, the run's own one-member archive.
  std::set<std::string> left_out() const;
  // The name of the one-member archive the run program unpacks when kept changes are laid over.
  std::string run_archive_name() const;

  // The original's members where an unpack puts them, and the directory's files as they are now:
  // each read once by the caller and handed to the comparisons below.
  Result<saves::ArchiveMembers> read_original();
  Result<saves::FileNotes> note_directory();

  // The directory against its original: what keep would keep.
  std::vector<saves::Change> differences(const saves::FileNotes& files,
                                         const saves::ArchiveMembers& original);
  // Files of the original or of the kept changes (when there are any) that the directory holds
  // otherwise than laying over would leave them: what an unpack and lay-over would overwrite.
  std::vector<std::string> unkept(const saves::FileNotes& files,
                                  const saves::ArchiveMembers& original,
                                  const saves::ChangesArchive* kept);

  // Keeps the directory's differences in the changes archive; names what it left out.
  Status keep();
  // Unpacks the original over the directory, lays the kept changes over it, and leaves a
  // one-member archive of the program file for the run program.
  Status lay_over_for_run();

 private:
  // The steps of lay_over_for_run: the directory checked for changes that laying over would lose,
  // the original unpacked whole with the kept changes over it, and the run's archive written.
  Status refuse_unkept_losses(const saves::ArchiveMembers& members,
                              const saves::ChangesArchive& kept);
  Status unpack_original_with(const saves::ArchiveMembers& members,
                              const saves::ChangesArchive& kept);
  Status write_run_archive();

  Suite& suite_;
  std::string directory_;
  std::string archive_;
  std::string changes_name_;
  std::string start_;
  std::vector<std::string> also_left_out_;
};

// kel run's part around the run program: before it starts, kept changes are laid over and the
// directory noted; after it ends, the run's changes are shown, recorded and, as the program's
// setting or --keep asks, kept or written back.
class RunWithSaves {
 public:
  RunWithSaves(Suite& suite, ProgramPlace& place) : suite_(suite), place_(place) {}

  // Gives the archive name the run program is to get.
  Result<std::string> before();
  // Refused, with the reason, when the changes were to be kept or written back and were not.
  Status after(bool keep_asked);

 private:
  Status write_back(const std::vector<saves::Change>& changes);

  Suite& suite_;
  ProgramPlace& place_;
  saves::FileNotes before_;
  bool laid_over_ = false;
};

// The last run's changes of each directory, kept in \KEL\KELCHG.DAT, with the member it
// started (and erased).
void record_run_changes(Suite& suite, const std::string& directory, const std::string& archive,
                        const std::string& start, const std::vector<saves::Change>& changes);
struct RecordedRun {
  std::string archive;
  std::string start;  // empty in a record of a run that named none
  std::vector<saves::Change> changes;
};
// The recorded run of a directory; nothing when none is.
std::optional<RecordedRun> recorded_run(Suite& suite, const std::string& directory);

void print_changes(const std::vector<saves::Change>& changes);

}  // namespace kel
