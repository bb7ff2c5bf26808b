// One member from its plan onto the disk: prepared in a temporary beside its place, committed by
// a rename in archive order, or dropped; the part of unpacking the workers and the caller share.
#pragma once

#include <zip.h>

#include <memory>
#include <string>

#include "archiver/made_directories.h"
#include "archiver/member_data.h"
#include "archiver/temporary_names.h"
#include "archiver/unzip_plan.h"
#include "platform/platform.h"
#include "platform/temporary_files.h"

namespace kel {

struct MemberOutcome {
  bool written = false;
  std::string created;         // the name as it now stands on the machine, below the target
  Error problem;               // why nothing was written, in the report's words
  bool stop = false;           // the disk is full: no later member can do better
  std::string directory;       // the member's directory as the machine spells it
  std::string temporary;       // the whole, checked file, waiting to take its name
  std::string temporary_name;  // the same within its directory
  HeldLock temporary_lock;     // held while the temporary lives, so no one takes it for stale
  std::shared_ptr<DirectoryHandle> folder;  // the directory it stands in
  TemporaryNames* names = nullptr;  // where the name goes back once the file is gone from it
  std::string temporary_directory;  // the DOS prefix the temporary stands in
  std::string placed;               // the name a new file took, while it may still have to go again
  // The file it replaced was swapped out under the temporary's name: the new file has its name,
  // and the old one is kept there until the member is reported, or swapped back if it must go.
  bool swapped = false;
  std::string replaced;  // the name of the file replaced, as it stands in its directory
  bool differs = false;  // compared with the file it replaces, and to be written over it still
};

// Whether a member is compared with the file it replaces before it is written: one small enough
// to unpack in memory first.
bool compared_first(const MemberPlan& plan);
// Compares a member that compared_first() with the file it replaces, writing nothing: marked
// written where the file holds what it would write, with its time and run bits, and marked
// differs where it must still be written (by prepare_member, told the comparison is done). A
// member found unsound, or whose directory cannot be made, has its problem. Safe beside
// prepare_member on other threads, each with its own archive handle and buffers.
MemberOutcome compare_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target, MadeDirectories& directories,
                             MemberBuffers& buffers);

// Whether the member was compared with the file it replaces already.
enum class Comparison { wanted, done };

// Writes one member to a temporary file beside its place (the old file another member left under
// a free temporary name where it may, else a new one), checks its size and CRC and gives it the
// member's time and run bits. On any failure the temporary goes again. A member whose file
// already holds what it would write is left as it stands, marked written.
MemberOutcome prepare_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target, MadeDirectories& directories,
                             TemporaryNames& names, MemberBuffers& buffers,
                             Comparison comparison = Comparison::wanted);
// Puts a prepared member's file under its name (swapped with the old one, which then goes, or
// renamed onto it), so that an existing file is replaced only by a whole one. Members take their
// names in archive order, one after the other, so that the files on disk are those of the report
// whatever the threads did.
void commit_member(Platform& platform, const MemberPlan& plan, const std::string& target,
                   MemberOutcome& outcome);
// Renames a prepared member's file onto its name: a new file's road, and a replacing one's where
// the machine could not swap it.
void rename_member(Platform& platform, const MemberPlan& plan, const std::string& target,
                   MemberOutcome& outcome);
// Swaps a prepared member's file with the one it replaces, ahead of the report; false where the
// machine cannot swap, and rename_member then renames it in its turn.
bool swap_member(const MemberPlan& plan, MemberOutcome& outcome);
// Gives a swapped member's temporary name, with the old file under it, to the next member of its
// folder to write over, once the member is reported.
void retire_member(MemberOutcome& outcome);
// Deletes a prepared member's temporary, for a member that is not to be written after all; a new
// file that took its name already goes too, leaving the directory as it was.
void drop_member(MemberOutcome& outcome);

// Prepares and commits one member. Uses only the archive handle given, so members on different
// handles, each with its own buffers, can be prepared side by side.
MemberOutcome extract_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target, MadeDirectories& directories,
                             TemporaryNames& names, MemberBuffers& buffers,
                             Comparison comparison = Comparison::wanted);

}  // namespace kel
