#include "archiver/unzip_member.h"

#include <memory>
#include <vector>

#include "archiver/member_names.h"

namespace kel {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

Status make_directories(Platform& platform, const std::string& target, const MemberPlan& plan) {
  std::string path = target;
  for (const std::string& part : plan.path.directories) {
    path += part;
    Result<ResolvedPath> where = platform.resolve(path);
    if (!where) return where.error();
    if (!where->exists) {
      Status made = platform.make_directory(path);
      if (made != DosError::none && made != DosError::already_exists) return made;
    } else if (!where->is_directory) {
      return DosError::already_exists;
    }
    path += "\\";
  }
  return DosError::none;
}

// The temporary file, deleted unless it has been renamed onto its name.
class Temporary {
 public:
  explicit Temporary(Platform& platform) : platform_(platform) {}
  ~Temporary() {
    close();
    if (!name_.empty()) platform_.delete_file(name_);
  }
  Status create(const std::string& directory) {
    for (int number = 1; number < 10000; ++number) {
      std::string name = directory + "PKUZ" + std::to_string(number) + ".TMP";
      Result<Handle> created = platform_.create_new_file(name);
      if (created) {
        handle_ = *created;
        name_ = name;
        return DosError::none;
      }
      if (created.error() != DosError::already_exists) return created.error();
    }
    return DosError::no_directory_entry;
  }
  Handle handle() const { return handle_; }
  const std::string& name() const { return name_; }
  Status close() {
    if (handle_ < 0) return DosError::none;
    Handle handle = handle_;
    handle_ = -1;
    return platform_.close(handle);
  }
  void kept() { name_.clear(); }

 private:
  Platform& platform_;
  Handle handle_ = -1;
  std::string name_;
};

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string zip_problem(zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_CRC) return "it is damaged (CRC error)";
  return std::string("it is damaged (") + zip_error_strerror(error) + ")";
}

}  // namespace

MemberOutcome extract_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target) {
  MemberOutcome outcome;
  Status directories = make_directories(platform, target, plan);
  if (directories != DosError::none) {
    outcome.problem =
        std::string("its directory cannot be made (") + std::string(describe(directories)) + ")";
    return outcome;
  }
  if (plan.path.is_directory) return outcome;

  std::string directory = plan.directory(target);
  Temporary temporary(platform);
  Status created = temporary.create(directory);
  if (created != DosError::none) {
    outcome.problem =
        std::string("no file can be made for it (") + std::string(describe(created)) + ")";
    outcome.stop = created == DosError::no_directory_entry;
    return outcome;
  }

  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, plan.index, 0));
  if (!file) {
    outcome.problem = zip_problem(zip_get_error(archive));
    return outcome;
  }
  std::vector<char> buffer(kChunk);
  std::uint64_t total = 0;
  while (true) {
    zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      outcome.problem = zip_problem(zip_file_get_error(file.get()));
      return outcome;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // A member that unpacks to more than it declares is cut off before it can fill the disk.
    if (total > plan.size) {
      outcome.problem =
          "it unpacks to more than its declared size of " + std::to_string(plan.size) + " bytes";
      return outcome;
    }
    Result<std::size_t> put =
        platform.write(temporary.handle(), buffer.data(), static_cast<std::size_t>(got));
    if (!put || *put < static_cast<std::size_t>(got)) {
      outcome.problem = put ? "the disk is full" : std::string(describe(put.error()));
      outcome.stop = true;
      return outcome;
    }
  }
  if (total != plan.size) {
    outcome.problem = "it is damaged (shorter than its declared size)";
    return outcome;
  }
  file.reset();

  if (temporary.close() != DosError::none) {
    outcome.problem = "the file cannot be closed";
    return outcome;
  }
  platform.set_modified(temporary.name(), plan.modified);
  if (plan.unix_mode) platform.set_unix_mode(temporary.name(), *plan.unix_mode);

  std::string final_name = directory + plan.path.file;
  Status renamed = platform.rename_file(temporary.name(), final_name);
  if (renamed != DosError::none) {
    outcome.problem =
        std::string("it cannot take its name (") + std::string(describe(renamed)) + ")";
    return outcome;
  }
  temporary.kept();

  // The resolver keeps the case of names that were there already; report them as they stand.
  Result<ResolvedPath> where = platform.resolve(final_name);
  outcome.created =
      where ? last_dos_parts(where->dos, plan.path.directories.size() + 1) : plan.relative();
  outcome.written = true;
  return outcome;
}

}  // namespace kel
