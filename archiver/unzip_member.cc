// Preparing, committing and dropping a member's temporary file, with its time and run bits.
#include "archiver/unzip_member.h"

#include "archiver/member_names.h"
#include "platform/dos_path.h"

namespace kel {

MemberOutcome prepare_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target, MadeDirectories& directories,
                             MemberBuffers& buffers) {
  MemberOutcome outcome;
  Result<std::string> directory = directories.ensure(platform, target, plan);
  if (!directory) {
    outcome.problem = std::string("its directory cannot be made (") +
                      std::string(describe(directory.error())) + ")";
    return outcome;
  }
  outcome.directory = *directory;
  if (plan.path.is_directory) return outcome;

  OwnedTemporary temporary(platform, kPkunzipTemporary);
  Status created = temporary.create(plan.directory(target));
  if (created != DosError::none) {
    outcome.problem =
        std::string("no file can be made for it (") + std::string(describe(created)) + ")";
    outcome.stop = created == DosError::no_directory_entry;
    return outcome;
  }

  CopyOutcome copied = copy_member_data(platform, archive, plan, temporary.handle(), buffers);
  if (!copied.problem.empty()) {
    outcome.problem = copied.problem;
    outcome.stop = copied.stop;
    return outcome;
  }

  if (temporary.close() != DosError::none) {
    outcome.problem = "the file cannot be closed";
    return outcome;
  }
  platform.set_modified(temporary.name(), plan.modified);
  if (plan.unix_mode) platform.set_unix_mode(temporary.name(), *plan.unix_mode);
  outcome.temporary = temporary.name();
  outcome.temporary_lock = temporary.keep();
  return outcome;
}

void commit_member(Platform& platform, const MemberPlan& plan, const std::string& target,
                   MemberOutcome& outcome) {
  if (outcome.temporary.empty()) return;
  std::string final_name = plan.directory(target) + plan.path.file;
  Status renamed = platform.rename_file(outcome.temporary, final_name);
  if (renamed != DosError::none) {
    drop_member(platform, outcome);
    outcome.problem =
        std::string("it cannot take its name (") + std::string(describe(renamed)) + ")";
    return;
  }
  outcome.temporary.clear();
  outcome.temporary_lock.release();

  // The resolver keeps the case of names that were there already; report them as they stand. A
  // new name is made in upper case in the directory as it is spelt.
  std::size_t depth = plan.path.directories.size() + 1;
  if (!plan.exists && !outcome.directory.empty()) {
    outcome.created = last_dos_parts(outcome.directory + "\\" + dos_upper(plan.path.file), depth);
  } else {
    Result<ResolvedPath> where = platform.resolve(final_name);
    outcome.created = where ? last_dos_parts(where->dos, depth) : plan.relative();
  }
  outcome.written = true;
}

void drop_member(Platform& platform, MemberOutcome& outcome) {
  if (!outcome.temporary.empty()) platform.delete_file(outcome.temporary);
  outcome.temporary.clear();
  outcome.temporary_lock.release();
}

MemberOutcome extract_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target, MadeDirectories& directories,
                             MemberBuffers& buffers) {
  MemberOutcome outcome = prepare_member(platform, archive, plan, target, directories, buffers);
  commit_member(platform, plan, target, outcome);
  return outcome;
}

}  // namespace kel
