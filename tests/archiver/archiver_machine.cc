// The archivers' test machine, the built archivers started on it, and the host-side helpers.
#include "tests/archiver/archiver_machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/dos_path.h"

namespace kel::testing {

ArchiverMachine::ArchiverMachine() {
  make_folder(work());
  make_folder(src());
  if (machine.open()->change_directory("\\WORK") != DosError::none) {
    throw std::runtime_error("cannot enter \\WORK");
  }
}

ProcessOutput ArchiverMachine::pkunzip(const std::vector<std::string>& args,
                                       const std::string& input) const {
  std::vector<std::string> argv = {program("pkunzip")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, input);
}

ProcessOutput ArchiverMachine::pkzip(const std::vector<std::string>& args,
                                     const std::string& input) const {
  std::vector<std::string> argv = {program("pkzip")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, input);
}

void shell(const std::string& command) {
  ProcessOutput result = run({"/bin/sh", "-c", command});
  ASSERT_EQ(result.status, 0) << command << "\n" << result.out << result.err;
}

std::vector<std::string> reported_names(const std::string& report) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i] != '\r') {
      line += report[i];
      continue;
    }
    lines.push_back(line);
    line.clear();
    if (i + 1 < report.size() && report[i + 1] == '\n') ++i;
  }
  if (!line.empty()) lines.push_back(line);

  std::vector<std::string> names;
  auto take = [&](const std::string& text, std::size_t column) {
    std::string rest = text.size() >= column ? text.substr(column - 1) : "";
    names.push_back(rest.substr(0, rest.find(' ')));
  };
  for (const std::string& text : lines) {
    if (text.size() >= 23 && text[22] == '!') take(text, 25);
    if (text.size() >= 12 && text[11] == ':') take(text, 14);
  }
  return names;
}

std::map<std::string, std::string> files_under(const std::string& host_folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(host_folder)) {
    std::string relative = std::filesystem::relative(entry.path(), host_folder).string();
    if (entry.is_symlink()) {
      files[relative] = "link -> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[relative] = read_file(entry.path().string());
    }
  }
  return files;
}

bool is_executable(const std::string& host_path) {
  struct stat info;
  return ::stat(host_path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR);
}

std::time_t modified(const std::string& host_path) {
  struct stat info;
  return ::stat(host_path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

void set_modified(const std::string& host_path, std::time_t when) {
  struct utimbuf times = {when, when};
  ::utime(host_path.c_str(), &times);
}

void make_archive(const std::string& host_path,
                  const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* archive = zip_open(host_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : members) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW), 0) << name;
  }
  ASSERT_EQ(zip_close(archive), 0);
}

void patch_file(const std::string& host_path, std::size_t offset, const std::string& bytes) {
  std::string content = read_file(host_path);
  content.replace(offset, bytes.size(), bytes);
  write_file(host_path, content);
}

std::vector<std::size_t> find_all(const std::string& bytes, const std::string& signature) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 1)) {
    offsets.push_back(at);
  }
  return offsets;
}

std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

Result<std::size_t> CramPlatform::write(Handle handle, const void* buffer, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle == kStdout || handle == kStderr) {
    (handle == kStdout ? out : err).append(static_cast<const char*>(buffer), size);
    return size;
  }
  std::size_t take = std::min(size, room);
  room -= take;
  auto writing = writing_.find(handle);
  if (writing != writing_.end()) writing->second.second += take;
  return target().write(handle, buffer, take);
}

Result<Handle> CramPlatform::create_new_file(std::string_view path) {
  Result<Handle> created = target().create_new_file(path);
  std::lock_guard<std::mutex> lock(mutex_);
  if (created) writing_[*created] = {dos_upper(path), 0};
  return created;
}

Status CramPlatform::close(Handle handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto writing = writing_.find(handle);
    if (writing != writing_.end()) {
      taken_[writing->second.first] += writing->second.second;
      writing_.erase(writing);
    }
  }
  return target().close(handle);
}

Status CramPlatform::delete_file(std::string_view path) {
  Status deleted = target().delete_file(path);
  std::lock_guard<std::mutex> lock(mutex_);
  auto taken = taken_.find(dos_upper(path));
  if (deleted == DosError::none && taken != taken_.end()) {
    room += taken->second;
    taken_.erase(taken);
  }
  return deleted;
}

Status CramPlatform::rename_file(std::string_view from, std::string_view to) {
  Status renamed = target().rename_file(from, to);
  std::lock_guard<std::mutex> lock(mutex_);
  auto taken = taken_.find(dos_upper(from));
  if (renamed == DosError::none && taken != taken_.end()) {
    std::size_t bytes = taken->second;
    taken_.erase(taken);
    auto replaced = taken_.find(dos_upper(to));
    if (replaced != taken_.end()) room += std::exchange(replaced->second, 0);
    taken_[dos_upper(to)] += bytes;
  }
  return renamed;
}

Result<std::size_t> CramPlatform::read(Handle handle, void* buffer, std::size_t size) {
  if (handle == kStdin) return std::size_t{0};
  return target().read(handle, buffer, size);
}

Result<Handle> CramPlatform::open_file(std::string_view path, Access access) {
  std::vector<std::string> parts = split_dos_path(path).parts;
  if (!unreadable.empty() && !parts.empty() && dos_upper(parts.back()) == unreadable) {
    return DosError::access_denied;
  }
  return target().open_file(path, access);
}

Result<std::uint64_t> CramPlatform::free_space(std::string_view path) {
  if (said_free) return *said_free;
  return target().free_space(path);
}

}  // namespace kel::testing
