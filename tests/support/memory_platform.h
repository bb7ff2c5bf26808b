// A machine in memory for fuzzers and fast tests: drive C: of files and directories, no
// processes, no terminal. Test machinery, linked only by tests.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/platform.h"

namespace kel::testing {

// A machine held in memory: one drive C: with files and directories, no processes and no
// terminal. Fast enough to run millions of fuzzing inputs, and free of the host's state. Safe to
// call from several threads, as the archivers do.
class MemoryPlatform : public Platform {
 public:
  MemoryPlatform();

  // Puts a file at a full path such as "C:\KEL\KEL2ZIP.DAT" (the directories must exist).
  void put_file(const std::string& path, std::string bytes);
  std::optional<std::string> file(const std::string& path) const;
  void put_directory(const std::string& path);

  char current_drive() override { return 'C'; }
  Status set_current_drive(char drive) override;
  Result<std::string> current_directory(char drive) override;
  Status change_directory(std::string_view dos_path) override;
  Status reload_state() override { return DosError::none; }
  bool drive_exists(char drive) override { return drive == 'C' || drive == 'c'; }
  Result<ResolvedPath> resolve(std::string_view dos_path) override;

  Result<Handle> open_file(std::string_view dos_path, Access access) override;
  Result<Handle> create_file(std::string_view dos_path) override;
  Result<Handle> create_new_file(std::string_view dos_path) override;
  Result<std::size_t> read(Handle handle, void* buffer, std::size_t size) override;
  Result<std::size_t> write(Handle handle, const void* buffer, std::size_t size) override;
  Result<std::uint64_t> seek(Handle handle, std::int64_t offset, Whence whence) override;
  Status truncate(Handle handle) override;
  Status close(Handle handle) override;
  bool is_device(Handle) override { return false; }

  Result<FileInfo> file_info(std::string_view dos_path) override;
  Status set_read_only(std::string_view dos_path, bool read_only) override;
  // Kept for files; a directory has none and takes none.
  Result<DosAttributes> dos_attributes(std::string_view dos_path) override;
  Status set_dos_attributes(std::string_view dos_path, const DosAttributeChange& change) override;
  Status set_unix_mode(std::string_view dos_path, std::uint32_t mode) override;
  Status set_modified(std::string_view dos_path, std::int64_t modified) override;
  // Details are given by name here.
  bool set_file_details(Handle, std::int64_t, std::optional<std::uint32_t>) override {
    return false;
  }
  Status delete_file(std::string_view dos_path) override;
  Status rename_file(std::string_view from, std::string_view to) override;
  Status rename_directory(std::string_view from, std::string_view to) override;
  Result<Handle> lock_name(std::string_view dos_path, LockWait wait) override;
  // No signal ends a machine in memory.
  void remove_on_ending_signal(std::string_view, bool) override {}
  // As much as the test set, all there is unless told.
  Result<std::uint64_t> free_space(std::string_view) override { return free_space_; }
  void set_free_space(std::uint64_t bytes) { free_space_ = bytes; }

  Status make_directory(std::string_view dos_path) override;
  Status remove_directory(std::string_view dos_path) override;
  Result<std::vector<DirEntry>> list_directory(std::string_view dos_directory,
                                               std::string_view pattern) override;
  Result<std::unique_ptr<DirectoryHandle>> open_directory(std::string_view dos_path) override;

  Result<int> run_process(const ProcessSpec&) override { return DosError::file_not_found; }
  std::vector<std::string> environment() override { return {}; }
  std::string program_directory() override { return "."; }
  std::optional<std::string> find_host_program(std::string_view) override { return std::nullopt; }
  std::size_t open_files_limit() override { return SIZE_MAX; }  // memory holds no descriptors
  void set_break_ignored(bool) override {}
  void note_break_keys() override {}
  bool break_pressed() override { return false; }

  Result<Keystroke> read_keystroke() override { return DosError::device_error; }
  Result<std::optional<Keystroke>> read_keystroke_within(int) override {
    return DosError::device_error;
  }
  void discard_typed_keys() override {}
  Result<std::string> read_hidden_line() override { return DosError::device_error; }
  std::optional<CursorPosition> cursor_position() override { return std::nullopt; }

 private:
  struct Stored {
    std::string bytes;
    FileInfo info;
    DosAttributes attributes;
  };
  struct OpenFile {
    std::string path;
    Access access;
    std::uint64_t position = 0;
  };

  class Directory;

  // Where files made with no name are kept: no DOS path starts so.
  static constexpr std::string_view kUnnamed = "?UNNAMED";

  Result<std::string> full_path(std::string_view dos_path);
  // The calls on a full upper-case path, for the path calls and the directory handle alike.
  Result<Handle> create_new_at(const std::string& path);
  Status rename_at(const std::string& source, const std::string& target);
  Status delete_at(const std::string& path);
  Status set_modified_at(const std::string& path, std::int64_t modified);
  Status set_unix_mode_at(const std::string& path, std::uint32_t mode);
  Result<Handle> open_path(const std::string& path, Access access);

  mutable std::recursive_mutex mutex_;
  std::map<std::string, Stored> files_;
  std::set<std::string> directories_;
  std::map<Handle, OpenFile> open_;
  std::map<Handle, std::string> locks_;  // handle -> the locked name
  std::uint64_t free_space_ = UINT64_MAX;
  std::string current_ = "\\";
  Handle next_handle_ = 3;
};

}  // namespace kel::testing
