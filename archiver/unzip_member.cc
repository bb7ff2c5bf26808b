// Preparing, committing and dropping a member's temporary file, with its time and run bits.
#include "archiver/unzip_member.h"

#include "archiver/member_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

// The member written as a whole file under its own name: the name as it now stands, below the
// target, and the outcome marked written.
void mark_written(Platform& platform, const MemberPlan& plan, const std::string& target,
                  MemberOutcome& outcome) {
  if (!plan.exists) outcome.placed = plan.path.file;
  // The resolver keeps the case of names that were there already; report them as they stand. A
  // new name is made in upper case in the directory as it is spelt.
  std::size_t depth = plan.path.directories().size() + 1;
  if (!plan.exists && !outcome.directory.empty()) {
    outcome.created = last_dos_parts(outcome.directory + "\\" + dos_upper(plan.path.file), depth);
  } else {
    Result<ResolvedPath> where = platform.resolve(plan.directory(target) += plan.path.file);
    outcome.created = where ? last_dos_parts(where->dos, depth) : plan.relative();
  }
  outcome.written = true;
}

// Why a member was not written, in the report's words after "Not extracted, as", with the
// refusal of the machine it comes from.
Error refused(const std::string& what, const Error& why) {
  return Error::in_words(what + " (" + std::string(describe(why)) + ")", why.code());
}

// Members up to this size are unpacked in memory first where they replace a file, to be
// compared with it.
constexpr std::uint64_t kComparedMost = MemberBuffers::kChunk;

// A member that would write its file again as it stands, bytes, time and permission bits, as
// the last unpack of the same archive left it: the file is left as it is and the member counts
// as written, which leaves the disk as writing it would. False where the file differs, and the
// member is written then; a member found unsound is not written either way.
bool left_as_it_stands(Platform& platform, zip_t* archive, const MemberPlan& plan,
                       const std::shared_ptr<DirectoryHandle>& folder, MemberBuffers& buffers,
                       MemberOutcome& outcome) {
  std::size_t head_wanted = buffers.head_wanted;
  buffers.head_wanted = static_cast<std::size_t>(plan.size);
  CopyOutcome copied = copy_member_data(platform, archive, plan, kNoFile, buffers);
  buffers.head_wanted = head_wanted;
  if (copied.problem.failed()) {
    outcome.problem = copied.problem;
    return true;
  }
  Result<std::optional<std::string>> same =
      folder->same_file(plan.path.file, buffers.head, plan.modified, plan.unix_mode);
  if (!same || !*same) return false;
  outcome.folder = folder;
  outcome.written = true;
  // The name as the file there spells it, as a swap keeps it.
  outcome.created =
      last_dos_parts(outcome.directory + "\\" + **same, plan.path.directories().size() + 1);
  return true;
}

enum class Unnamed { done, not_made };

// A new file written with no name and named only once it is whole, so that nothing of it is
// left if the run is cut off. Not made where the directory makes no such files, or where the
// name was taken meanwhile, which the temporary's rename then replaces as it always did.
Unnamed prepare_unnamed(Platform& platform, zip_t* archive, const MemberPlan& plan,
                        const std::string& target, std::shared_ptr<DirectoryHandle>& folder,
                        MemberBuffers& buffers, MemberOutcome& outcome) {
  DirectoryHandle& made_in = *folder;
  Result<std::optional<Handle>> created = made_in.create_unnamed_file();
  if (created && !*created) return Unnamed::not_made;
  if (!created) {
    outcome.problem = refused("no file can be made for it", created.error());
    outcome.stop = created.error() == DosError::no_directory_entry;
    return Unnamed::done;
  }
  OwnedHandle file(platform, **created);  // a file with no name goes with its handle
  CopyOutcome copied = copy_member_data(platform, archive, plan, file.get(), buffers);
  if (copied.problem.failed()) {
    outcome.problem = copied.problem;
    outcome.stop = copied.stop;
    return Unnamed::done;
  }
  bool detailed = platform.set_file_details(file.get(), plan.modified, plan.unix_mode);
  Status named = made_in.name_unnamed_file(file.get(), plan.path.file);
  Status closed = file.close();
  if (named == DosError::already_exists) return Unnamed::not_made;
  if (named != DosError::none) {
    outcome.problem = refused("it cannot take its name", named);
    return Unnamed::done;
  }
  if (closed != DosError::none) {
    (void)made_in.delete_file(plan.path.file);
    outcome.problem = Error::in_words("the file cannot be closed", closed.code());
    return Unnamed::done;
  }
  if (!detailed) {
    // The data is whole; a time or mode the host refuses does not undo it.
    (void)made_in.set_modified(plan.path.file, plan.modified);
    if (plan.unix_mode) (void)made_in.set_unix_mode(plan.path.file, *plan.unix_mode);
  }
  outcome.folder = folder;
  mark_written(platform, plan, target, outcome);
  return Unnamed::done;
}

// The member's directory, made where it is not there yet, and named in the outcome; nothing
// where it cannot be made, which the outcome then says.
std::shared_ptr<DirectoryHandle> member_folder(Platform& platform, const MemberPlan& plan,
                                               const std::string& target,
                                               MadeDirectories& directories,
                                               MemberOutcome& outcome) {
  Result<std::shared_ptr<DirectoryHandle>> folder = directories.ensure(platform, target, plan);
  if (!folder) {
    outcome.problem = refused("its directory cannot be made", folder.error());
    return nullptr;
  }
  outcome.directory = (*folder)->dos();
  return std::move(*folder);
}

}  // namespace

bool compared_first(const MemberPlan& plan) {
  return plan.exists && !plan.path.is_directory && plan.size <= kComparedMost;
}

MemberOutcome compare_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target, MadeDirectories& directories,
                             MemberBuffers& buffers) {
  MemberOutcome outcome;
  std::shared_ptr<DirectoryHandle> folder =
      member_folder(platform, plan, target, directories, outcome);
  if (!folder) return outcome;
  outcome.differs = !left_as_it_stands(platform, archive, plan, folder, buffers, outcome);
  return outcome;
}

MemberOutcome prepare_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target, MadeDirectories& directories,
                             TemporaryNames& names, MemberBuffers& buffers, Comparison comparison) {
  MemberOutcome outcome;
  std::shared_ptr<DirectoryHandle> folder =
      member_folder(platform, plan, target, directories, outcome);
  if (!folder) return outcome;
  DirectoryHandle& made_in = *folder;
  if (plan.path.is_directory) return outcome;
  if (comparison == Comparison::wanted && compared_first(plan) &&
      left_as_it_stands(platform, archive, plan, folder, buffers, outcome)) {
    return outcome;
  }
  // A file that is not there yet needs no temporary: nothing stands under its name to keep
  // until the new one is whole.
  if (!plan.exists &&
      prepare_unnamed(platform, archive, plan, target, folder, buffers, outcome) == Unnamed::done) {
    return outcome;
  }

  // A leftover of a killed run may stand under a locked name: the next name is taken then.
  std::string directory_dos = plan.directory(target);
  LockedName name;
  OwnedHandle file;
  bool has_mode = false;  // a file written over has its permission bits already
  while (!file) {
    Result<LockedName> taken = names.take(directory_dos);
    if (taken && taken->holding) {
      // The old file an earlier member swapped out is written over where it may be; else it
      // goes, and a new file is made under its name.
      std::shared_ptr<DirectoryHandle> holding = std::move(taken->holding);
      Result<std::optional<Handle>> reopened =
          made_in.reopen_file(taken->name, plan.size, plan.unix_mode);
      if (reopened && *reopened) {
        file = OwnedHandle(platform, **reopened);
        name = std::move(*taken);
        has_mode = true;
        break;
      }
      (void)holding->delete_file(taken->name);
    }
    Result<Handle> created =
        taken ? made_in.create_new_file(taken->name) : Result<Handle>(taken.error());
    if (created) {
      file = OwnedHandle(platform, *created);
      name = std::move(*taken);
    } else if (!taken || created.error() != DosError::already_exists) {
      Error error = created.error();
      if (taken) names.give_back(directory_dos, std::move(*taken));
      outcome.problem = refused("no file can be made for it", error);
      outcome.stop = error == DosError::no_directory_entry;
      return outcome;
    }
  }
  // Whatever goes wrong from here, the file goes and its name serves again.
  auto discard = [&](Error problem, bool stop) {
    file.reset();
    if (made_in.delete_file(name.name) == DosError::none) {
      names.give_back(directory_dos, std::move(name));
    }
    outcome.problem = std::move(problem);
    outcome.stop = stop;
    return std::move(outcome);
  };

  CopyOutcome copied = copy_member_data(platform, archive, plan, file.get(), buffers);
  if (copied.problem.failed()) return discard(copied.problem, copied.stop);
  // Time and mode by the open file where the machine can, else by name once it is closed.
  bool detailed = platform.set_file_details(
      file.get(), plan.modified,
      has_mode ? std::nullopt : std::optional<std::uint32_t>(plan.unix_mode));
  Status closed = file.close();
  if (closed != DosError::none) {
    return discard(Error::in_words("the file cannot be closed", closed.code()), false);
  }
  if (!detailed) {
    // The data is whole; a time or mode the host refuses does not undo it.
    (void)made_in.set_modified(name.name, plan.modified);
    if (plan.unix_mode) (void)made_in.set_unix_mode(name.name, *plan.unix_mode);
  }
  outcome.temporary = name.path;
  outcome.temporary_name = name.name;
  outcome.folder = std::move(folder);
  outcome.temporary_lock = std::move(name.lock);
  outcome.names = &names;
  outcome.temporary_directory = directory_dos;
  return outcome;
}

namespace {

// The temporary's name, free of its file now, serves the next member of its folder.
void give_name_back(MemberOutcome& outcome) {
  if (outcome.names) {
    outcome.names->give_back(
        outcome.temporary_directory,
        LockedName{outcome.temporary, outcome.temporary_name, std::move(outcome.temporary_lock)});
  }
  outcome.temporary.clear();
  outcome.temporary_name.clear();
  outcome.temporary_lock.release();
}

// Deletes the file under the temporary's name, whose name then serves again.
void delete_temporary(MemberOutcome& outcome) {
  if (outcome.folder->delete_file(outcome.temporary_name) == DosError::none) {
    give_name_back(outcome);
  } else {
    outcome.temporary.clear();
    outcome.temporary_name.clear();
    outcome.temporary_lock.release();  // a leftover for the next run to sweep
  }
}

// The temporary's name, holding the old file a swap left there, serves the next member of its
// folder, which writes over that file rather than making one.
void keep_name_with_its_file(MemberOutcome& outcome) {
  if (!outcome.names) {
    delete_temporary(outcome);
    return;
  }
  outcome.names->give_back(outcome.temporary_directory,
                           LockedName{outcome.temporary, outcome.temporary_name,
                                      std::move(outcome.temporary_lock), outcome.folder});
  outcome.temporary.clear();
  outcome.temporary_name.clear();
}

}  // namespace

bool swap_member(const MemberPlan& plan, MemberOutcome& outcome) {
  if (outcome.temporary.empty() || outcome.swapped) return outcome.swapped;
  Result<std::optional<std::string>> swapped =
      outcome.folder->swap_files(outcome.temporary_name, plan.path.file);
  if (!swapped) {
    drop_member(outcome);
    outcome.problem = refused("it cannot take its name", swapped.error());
    return true;
  }
  if (!*swapped) return false;
  outcome.swapped = true;
  outcome.written = true;
  outcome.replaced = **swapped;
  // The name as the file there spelt it, which the swap keeps.
  outcome.created = last_dos_parts(outcome.directory + "\\" + outcome.replaced,
                                   plan.path.directories().size() + 1);
  return true;
}

void retire_member(MemberOutcome& outcome) {
  if (!outcome.swapped) return;
  outcome.swapped = false;
  keep_name_with_its_file(outcome);
}

void commit_member(Platform& platform, const MemberPlan& plan, const std::string& target,
                   MemberOutcome& outcome) {
  if (outcome.temporary.empty()) return;
  if (plan.exists && swap_member(plan, outcome)) {
    retire_member(outcome);
    return;
  }
  rename_member(platform, plan, target, outcome);
}

void rename_member(Platform& platform, const MemberPlan& plan, const std::string& target,
                   MemberOutcome& outcome) {
  if (outcome.temporary.empty()) return;
  Status renamed = outcome.folder->rename_file(outcome.temporary_name, plan.path.file);
  if (renamed != DosError::none) {
    drop_member(outcome);
    outcome.problem = refused("it cannot take its name", renamed);
    return;
  }
  give_name_back(outcome);
  mark_written(platform, plan, target, outcome);
}

void drop_member(MemberOutcome& outcome) {
  if (outcome.swapped) {
    // Swapped back, the temporary holds the new file again and goes as any temporary; where
    // that fails the new file stays, which is whole.
    outcome.swapped = false;
    Result<std::optional<std::string>> back =
        outcome.folder->swap_files(outcome.temporary_name, outcome.replaced);
    if (!back || !*back) {
      delete_temporary(outcome);  // the old file it holds goes; the new one stays, whole
      return;
    }
    outcome.written = false;
  }
  if (outcome.written && !outcome.placed.empty()) {
    // A file the run made where there was none: taking it away again loses nothing.
    (void)outcome.folder->delete_file(outcome.placed);
    outcome.written = false;
    outcome.placed.clear();
    return;
  }
  if (!outcome.temporary.empty()) delete_temporary(outcome);
}

MemberOutcome extract_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target, MadeDirectories& directories,
                             TemporaryNames& names, MemberBuffers& buffers, Comparison comparison) {
  MemberOutcome outcome =
      prepare_member(platform, archive, plan, target, directories, names, buffers, comparison);
  commit_member(platform, plan, target, outcome);
  return outcome;
}

}  // namespace kel
