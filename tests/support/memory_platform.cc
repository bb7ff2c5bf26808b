// The machine in memory: one drive of files and directories in maps, under one lock.
#include "tests/support/memory_platform.h"

#include <cstring>

#include "platform/dos_path.h"
#include "platform/plain_directory_handle.h"

namespace kel::testing {

namespace {

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('\\');
  return slash <= 2 ? path.substr(0, 3) : path.substr(0, slash);
}

std::string name_of(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

}  // namespace

MemoryPlatform::MemoryPlatform() { directories_.insert("C:\\"); }

void MemoryPlatform::put_file(const std::string& path, std::string bytes) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  files_[dos_upper(path)] = Stored{std::move(bytes), FileInfo{}, DosAttributes{}};
}

std::optional<std::string> MemoryPlatform::file(const std::string& path) const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto found = files_.find(dos_upper(path));
  if (found == files_.end()) return std::nullopt;
  return found->second.bytes;
}

void MemoryPlatform::put_directory(const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  directories_.insert(dos_upper(path));
}

Status MemoryPlatform::set_current_drive(char drive) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return drive_exists(drive) ? DosError::none : DosError::invalid_drive;
}

Result<std::string> MemoryPlatform::current_directory(char drive) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!drive_exists(drive)) return DosError::invalid_drive;
  return current_;
}

Result<std::string> MemoryPlatform::full_path(std::string_view dos_path) {
  DosPathParts path = split_dos_path(dos_path);
  if (path.drive && *path.drive != 'C') return DosError::invalid_drive;
  std::vector<std::string> base;
  if (!path.absolute) base = split_dos_path(current_).parts;
  Result<std::vector<std::string>> parts = combine_dos_parts(base, path.parts);
  if (!parts) return parts.error();
  std::string full = "C:" + dos_upper(dos_directory_text(*parts));
  if (!directories_.count(parent_of(full))) return DosError::path_not_found;
  return full;
}

Status MemoryPlatform::change_directory(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path || dos_path.empty()) return DosError::path_not_found;
  if (!directories_.count(*path)) return DosError::path_not_found;
  current_ = path->substr(2);
  return DosError::none;
}

Result<ResolvedPath> MemoryPlatform::resolve(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  ResolvedPath resolved;
  resolved.drive = 'C';
  resolved.dos = *path;
  resolved.host = "memory:" + *path;
  resolved.is_directory = directories_.count(*path) > 0;
  resolved.exists = resolved.is_directory || files_.count(*path) > 0;
  return resolved;
}

Result<Handle> MemoryPlatform::open_path(const std::string& path, Access access) {
  Handle handle = next_handle_++;
  open_[handle] = OpenFile{path, access, 0};
  return handle;
}

Result<Handle> MemoryPlatform::open_file(std::string_view dos_path, Access access) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  if (directories_.count(*path)) return DosError::access_denied;
  auto found = files_.find(*path);
  if (found == files_.end()) return DosError::file_not_found;
  if (access != Access::read && found->second.info.read_only) return DosError::access_denied;
  return open_path(*path, access);
}

Result<Handle> MemoryPlatform::create_file(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  if (directories_.count(*path)) return DosError::access_denied;
  Stored& stored = files_[*path];
  if (stored.info.read_only) return DosError::access_denied;
  stored.bytes.clear();
  stored.attributes.archive = true;
  return open_path(*path, Access::write);
}

Result<Handle> MemoryPlatform::create_new_file(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  return create_new_at(*path);
}

Result<Handle> MemoryPlatform::create_new_at(const std::string& path) {
  if (directories_.count(path) || files_.count(path)) return DosError::already_exists;
  files_[path];
  return open_path(path, Access::read_write);
}

Result<std::size_t> MemoryPlatform::read(Handle handle, void* buffer, std::size_t size) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto found = open_.find(handle);
  if (found == open_.end())
    return handle == kStdin ? Result<std::size_t>(0) : DosError::invalid_handle;
  if (found->second.access == Access::write) return DosError::access_denied;
  const std::string& bytes = files_[found->second.path].bytes;
  std::uint64_t at = found->second.position;
  std::size_t n = at >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - at);
  if (n > 0) std::memcpy(buffer, bytes.data() + at, n);
  found->second.position += n;
  return n;
}

Result<std::size_t> MemoryPlatform::write(Handle handle, const void* buffer, std::size_t size) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (handle == kStdout || handle == kStderr) return size;
  auto found = open_.find(handle);
  if (found == open_.end()) return DosError::invalid_handle;
  if (found->second.access == Access::read) return DosError::access_denied;
  Stored& stored = files_[found->second.path];
  stored.attributes.archive = true;
  std::string& bytes = stored.bytes;
  std::uint64_t at = found->second.position;
  if (bytes.size() < at + size) bytes.resize(at + size);
  std::memcpy(bytes.data() + at, buffer, size);
  found->second.position += size;
  return size;
}

Result<std::uint64_t> MemoryPlatform::seek(Handle handle, std::int64_t offset, Whence whence) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto found = open_.find(handle);
  if (found == open_.end()) return DosError::invalid_handle;
  std::int64_t base = whence == Whence::begin ? 0
                      : whence == Whence::current
                          ? static_cast<std::int64_t>(found->second.position)
                          : static_cast<std::int64_t>(files_[found->second.path].bytes.size());
  if (base + offset < 0) return DosError::bad_name;
  found->second.position = static_cast<std::uint64_t>(base + offset);
  return found->second.position;
}

Status MemoryPlatform::truncate(Handle handle) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto found = open_.find(handle);
  if (found == open_.end()) return DosError::invalid_handle;
  files_[found->second.path].bytes.resize(found->second.position);
  return DosError::none;
}

Status MemoryPlatform::close(Handle handle) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto found = open_.find(handle);
  if (found != open_.end()) {
    std::string path = std::move(found->second.path);
    open_.erase(found);
    // A file made with no name goes once it is closed without one.
    if (path.starts_with(kUnnamed)) files_.erase(path);
    return DosError::none;
  }
  return locks_.erase(handle) ? DosError::none : DosError::invalid_handle;
}

// One process holds every handle here, so a name locked twice is busy, whatever the wait.
Result<Handle> MemoryPlatform::lock_name(std::string_view dos_path, LockWait) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  for (const auto& [handle, name] : locks_) {
    if (name == *path) return DosError::lock_violation;
  }
  Handle handle = next_handle_++;
  locks_[handle] = *path;
  return handle;
}

Result<FileInfo> MemoryPlatform::file_info(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  if (directories_.count(*path)) return FileInfo{true, false, 0, 0, 0755};
  auto found = files_.find(*path);
  if (found == files_.end()) return DosError::file_not_found;
  FileInfo info = found->second.info;
  info.size = found->second.bytes.size();
  return info;
}

Status MemoryPlatform::set_read_only(std::string_view dos_path, bool read_only) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  auto found = files_.find(*path);
  if (found == files_.end()) return DosError::file_not_found;
  found->second.info.read_only = read_only;
  return DosError::none;
}

Result<DosAttributes> MemoryPlatform::dos_attributes(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  if (directories_.count(*path)) return DosAttributes{false, false, false};
  auto found = files_.find(*path);
  if (found == files_.end()) return DosError::file_not_found;
  return found->second.attributes;
}

Status MemoryPlatform::set_dos_attributes(std::string_view dos_path,
                                          const DosAttributeChange& change) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  if (directories_.count(*path)) return DosError::access_denied;
  auto found = files_.find(*path);
  if (found == files_.end()) return DosError::file_not_found;
  DosAttributes& attributes = found->second.attributes;
  attributes.archive = change.archive.value_or(attributes.archive);
  attributes.hidden = change.hidden.value_or(attributes.hidden);
  attributes.system = change.system.value_or(attributes.system);
  return DosError::none;
}

Status MemoryPlatform::set_unix_mode(std::string_view dos_path, std::uint32_t mode) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  return set_unix_mode_at(*path, mode);
}

Status MemoryPlatform::set_unix_mode_at(const std::string& path, std::uint32_t mode) {
  auto found = files_.find(path);
  if (found == files_.end()) return DosError::file_not_found;
  found->second.info.unix_mode = mode;
  return DosError::none;
}

Status MemoryPlatform::set_modified(std::string_view dos_path, std::int64_t modified) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  return set_modified_at(*path, modified);
}

Status MemoryPlatform::set_modified_at(const std::string& path, std::int64_t modified) {
  auto found = files_.find(path);
  if (found == files_.end()) return DosError::file_not_found;
  found->second.info.modified = modified;
  return DosError::none;
}

Status MemoryPlatform::delete_file(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  return delete_at(*path);
}

Status MemoryPlatform::delete_at(const std::string& path) {
  auto found = files_.find(path);
  if (found == files_.end()) return DosError::file_not_found;
  if (found->second.info.read_only) return DosError::access_denied;
  files_.erase(found);
  return DosError::none;
}

Status MemoryPlatform::rename_file(std::string_view from, std::string_view to) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> source = full_path(from);
  if (!source) return source.error();
  Result<std::string> target = full_path(to);
  if (!target) return target.error();
  return rename_at(*source, *target);
}

Status MemoryPlatform::rename_directory(std::string_view from, std::string_view to) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> source = full_path(from);
  if (!source) return source.error();
  Result<std::string> target = full_path(to);
  if (!target) return target.error();
  if (!directories_.count(*source)) return DosError::path_not_found;
  if (directories_.count(*target) || files_.count(*target)) return DosError::already_exists;
  if (source->size() <= 3 || target->starts_with(*source + "\\")) return DosError::access_denied;
  // Every key below the directory takes the new name in its place.
  auto renamed = [&](const std::string& key) -> std::optional<std::string> {
    if (key == *source) return *target;
    if (!key.starts_with(*source + "\\")) return std::nullopt;
    return *target + key.substr(source->size());
  };
  std::set<std::string> directories;
  for (const std::string& directory : directories_) {
    directories.insert(renamed(directory).value_or(directory));
  }
  directories_ = std::move(directories);
  std::map<std::string, Stored> files;
  for (auto& [name, stored] : files_) files[renamed(name).value_or(name)] = std::move(stored);
  files_ = std::move(files);
  for (auto& [handle, open] : open_) open.path = renamed(open.path).value_or(open.path);
  return DosError::none;
}

Status MemoryPlatform::rename_at(const std::string& source, const std::string& target) {
  auto found = files_.find(source);
  if (found == files_.end()) return DosError::file_not_found;
  if (directories_.count(target)) return DosError::access_denied;
  Stored moved = std::move(found->second);
  files_.erase(found);
  files_[target] = std::move(moved);
  for (auto& [handle, open] : open_) {
    if (open.path == source) open.path = target;
  }
  return DosError::none;
}

// A directory of the machine in memory: names joined to its key and looked up in the maps, under
// the machine's lock, while the directory stands. No swaps here, so no old file to write again or
// compare: the caller renames.
class MemoryPlatform::Directory : public PlainDirectoryHandle {
 public:
  Directory(MemoryPlatform& machine, std::string path)
      : machine_(machine), path_(std::move(path)) {}

  const std::string& dos() const override { return path_; }
  Result<Handle> create_new_file(std::string_view name) override {
    std::lock_guard<std::recursive_mutex> hold(machine_.mutex_);
    Result<std::string> path = entry(name);
    if (!path) return path.error();
    return machine_.create_new_at(*path);
  }
  // Kept under a key no DOS path has, until it is named.
  Result<std::optional<Handle>> create_unnamed_file() override {
    std::lock_guard<std::recursive_mutex> hold(machine_.mutex_);
    if (!machine_.directories_.count(path_)) return DosError::path_not_found;
    Result<Handle> made =
        machine_.create_new_at(std::string(kUnnamed) + std::to_string(machine_.next_handle_));
    if (!made) return made.error();
    return std::optional<Handle>(*made);
  }
  Status name_unnamed_file(Handle file, std::string_view name) override {
    std::lock_guard<std::recursive_mutex> hold(machine_.mutex_);
    Result<std::string> path = entry(name);
    if (!path) return path.error();
    auto open = machine_.open_.find(file);
    if (open == machine_.open_.end() || !open->second.path.starts_with(kUnnamed)) {
      return DosError::invalid_handle;
    }
    if (machine_.files_.count(*path) || machine_.directories_.count(*path)) {
      return DosError::already_exists;
    }
    return machine_.rename_at(open->second.path, *path);
  }
  Status rename_file(std::string_view from, std::string_view to) override {
    std::lock_guard<std::recursive_mutex> hold(machine_.mutex_);
    Result<std::string> source = entry(from);
    if (!source) return source.error();
    Result<std::string> target = entry(to);
    if (!target) return target.error();
    return machine_.rename_at(*source, *target);
  }
  Status delete_file(std::string_view name) override {
    std::lock_guard<std::recursive_mutex> hold(machine_.mutex_);
    Result<std::string> path = entry(name);
    if (!path) return path.error();
    return machine_.delete_at(*path);
  }
  Status set_modified(std::string_view name, std::int64_t modified) override {
    std::lock_guard<std::recursive_mutex> hold(machine_.mutex_);
    Result<std::string> path = entry(name);
    if (!path) return path.error();
    return machine_.set_modified_at(*path, modified);
  }
  Status set_unix_mode(std::string_view name, std::uint32_t mode) override {
    std::lock_guard<std::recursive_mutex> hold(machine_.mutex_);
    Result<std::string> path = entry(name);
    if (!path) return path.error();
    return machine_.set_unix_mode_at(*path, mode);
  }

 private:
  // The key of a name in this directory; the directory must still be there.
  Result<std::string> entry(std::string_view name) const {
    if (name.find_first_of("\\/") != std::string_view::npos || !is_valid_dos_name(name)) {
      return DosError::bad_name;
    }
    if (!machine_.directories_.count(path_)) return DosError::path_not_found;
    return (path_.size() == 3 ? path_ : path_ + "\\") + dos_upper(name);
  }

  MemoryPlatform& machine_;
  const std::string path_;
};

Result<std::unique_ptr<DirectoryHandle>> MemoryPlatform::open_directory(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  if (!directories_.count(*path)) return DosError::path_not_found;
  return std::unique_ptr<DirectoryHandle>(new Directory(*this, *path));
}

Status MemoryPlatform::make_directory(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  if (directories_.count(*path) || files_.count(*path)) return DosError::already_exists;
  directories_.insert(*path);
  return DosError::none;
}

Status MemoryPlatform::remove_directory(std::string_view dos_path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_path);
  if (!path) return path.error();
  if (!directories_.count(*path)) return DosError::path_not_found;
  if (path->size() <= 3) return DosError::access_denied;
  if ("C:" + current_ == *path) return DosError::current_directory;
  std::string prefix = *path + "\\";
  for (const auto& [name, stored] : files_) {
    if (name.compare(0, prefix.size(), prefix) == 0) return DosError::directory_not_empty;
  }
  for (const std::string& directory : directories_) {
    if (directory.compare(0, prefix.size(), prefix) == 0) return DosError::directory_not_empty;
  }
  directories_.erase(*path);
  return DosError::none;
}

Result<std::vector<DirEntry>> MemoryPlatform::list_directory(std::string_view dos_directory,
                                                             std::string_view pattern) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Result<std::string> path = full_path(dos_directory);
  if (!path) return path.error();
  if (!directories_.count(*path)) return DosError::path_not_found;
  std::vector<DirEntry> entries;
  for (const auto& [name, stored] : files_) {
    if (parent_of(name) == *path && dos_wildcard_match(pattern, name_of(name))) {
      FileInfo info = stored.info;
      info.size = stored.bytes.size();
      entries.push_back({name_of(name), info});
    }
  }
  for (const std::string& directory : directories_) {
    if (directory.size() > 3 && parent_of(directory) == *path &&
        dos_wildcard_match(pattern, name_of(directory))) {
      entries.push_back({name_of(directory), FileInfo{true, false, 0, 0, 0755}});
    }
  }
  return entries;
}

}  // namespace kel::testing
