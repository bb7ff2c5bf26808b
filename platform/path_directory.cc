// The directory handle every machine has unless it does better: each call made by the joined
// DOS path, through the machine's own path calls, so wrappers that watch those calls see these.
#include "platform/dos_path.h"
#include "platform/plain_directory_handle.h"

namespace kel {

namespace {

class PathDirectory : public PlainDirectoryHandle {
 public:
  PathDirectory(FileCalls& platform, std::string dos) : platform_(platform), dos_(std::move(dos)) {}

  const std::string& dos() const override { return dos_; }
  Result<Handle> create_new_file(std::string_view name) override {
    if (!single(name)) return DosError::bad_name;
    return platform_.create_new_file(path_of(name));
  }
  Status rename_file(std::string_view from, std::string_view to) override {
    if (!single(from) || !single(to)) return DosError::bad_name;
    return platform_.rename_file(path_of(from), path_of(to));
  }
  Status delete_file(std::string_view name) override {
    if (!single(name)) return DosError::bad_name;
    return platform_.delete_file(path_of(name));
  }
  Status set_modified(std::string_view name, std::int64_t modified) override {
    if (!single(name)) return DosError::bad_name;
    return platform_.set_modified(path_of(name), modified);
  }
  Status set_unix_mode(std::string_view name, std::uint32_t mode) override {
    if (!single(name)) return DosError::bad_name;
    return platform_.set_unix_mode(path_of(name), mode);
  }

 private:
  // One name, not a path: no separator, and not "." or "..".
  static bool single(std::string_view name) {
    return name.find_first_of("\\/") == std::string_view::npos && is_valid_dos_name(name);
  }
  std::string path_of(std::string_view name) const {
    std::string path = dos_;
    if (path.back() != '\\') path += '\\';
    return path += name;
  }

  FileCalls& platform_;
  const std::string dos_;
};

}  // namespace

Result<std::unique_ptr<DirectoryHandle>> open_path_directory(FileCalls& files,
                                                             std::string_view dos_path) {
  Result<ResolvedPath> where = files.resolve(dos_path);
  if (!where) return where.error();
  if (!where->exists || !where->is_directory) return DosError::path_not_found;
  return std::unique_ptr<DirectoryHandle>(new PathDirectory(files, where->dos));
}

}  // namespace kel
