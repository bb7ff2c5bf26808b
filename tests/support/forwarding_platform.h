// A machine that hands every call on to another, the base of the tests' wrappers that change a
// few services. Test machinery, linked only by tests.
#pragma once

#include <type_traits>

#include "platform/platform.h"

namespace kel {

// Hands every call to another platform. Wrappers that change a few services (capturing the
// screen, feeding keys, injecting faults) derive from it and override only those.
class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& target) : target_(target) {}

  char current_drive() override { return target_.current_drive(); }
  Status set_current_drive(char drive) override { return target_.set_current_drive(drive); }
  Result<std::string> current_directory(char drive) override {
    return target_.current_directory(drive);
  }
  Status change_directory(std::string_view path) override { return target_.change_directory(path); }
  Status reload_state() override { return target_.reload_state(); }
  bool drive_exists(char drive) override { return target_.drive_exists(drive); }
  Result<ResolvedPath> resolve(std::string_view path) override { return target_.resolve(path); }

  Result<Handle> open_file(std::string_view path, Access access) override {
    return target_.open_file(path, access);
  }
  Result<Handle> create_file(std::string_view path) override { return target_.create_file(path); }
  Result<Handle> create_new_file(std::string_view path) override {
    return target_.create_new_file(path);
  }
  Result<std::size_t> read(Handle handle, void* buffer, std::size_t size) override {
    return target_.read(handle, buffer, size);
  }
  Result<std::size_t> write(Handle handle, const void* buffer, std::size_t size) override {
    return target_.write(handle, buffer, size);
  }
  Result<std::uint64_t> seek(Handle handle, std::int64_t offset, Whence whence) override {
    return target_.seek(handle, offset, whence);
  }
  Status truncate(Handle handle) override { return target_.truncate(handle); }
  Status close(Handle handle) override { return target_.close(handle); }
  bool is_device(Handle handle) override { return target_.is_device(handle); }

  Result<FileInfo> file_info(std::string_view path) override { return target_.file_info(path); }
  Status set_read_only(std::string_view path, bool read_only) override {
    return target_.set_read_only(path, read_only);
  }
  Result<DosAttributes> dos_attributes(std::string_view path) override {
    return target_.dos_attributes(path);
  }
  Status set_dos_attributes(std::string_view path, const DosAttributeChange& change) override {
    return target_.set_dos_attributes(path, change);
  }
  Status set_unix_mode(std::string_view path, std::uint32_t mode) override {
    return target_.set_unix_mode(path, mode);
  }
  Status set_modified(std::string_view path, std::int64_t modified) override {
    return target_.set_modified(path, modified);
  }
  bool set_file_details(Handle handle, std::int64_t modified,
                        std::optional<std::uint32_t> unix_mode) override {
    return target_.set_file_details(handle, modified, unix_mode);
  }
  Status delete_file(std::string_view path) override { return target_.delete_file(path); }
  Status rename_file(std::string_view from, std::string_view to) override {
    return target_.rename_file(from, to);
  }
  Status rename_directory(std::string_view from, std::string_view to) override {
    return target_.rename_directory(from, to);
  }
  Result<Handle> lock_name(std::string_view path, LockWait wait) override {
    return target_.lock_name(path, wait);
  }
  void remove_on_ending_signal(std::string_view path, bool removed) override {
    target_.remove_on_ending_signal(path, removed);
  }
  Result<std::uint64_t> free_space(std::string_view path) override {
    return target_.free_space(path);
  }

  Status make_directory(std::string_view path) override { return target_.make_directory(path); }
  Status remove_directory(std::string_view path) override { return target_.remove_directory(path); }
  Result<std::vector<DirEntry>> list_directory(std::string_view directory,
                                               std::string_view pattern) override {
    return target_.list_directory(directory, pattern);
  }
  Result<std::unique_ptr<DirectoryHandle>> open_directory(std::string_view path) override {
    return target_.open_directory(path);
  }

  Result<int> run_process(const ProcessSpec& spec) override { return target_.run_process(spec); }
  std::vector<std::string> environment() override { return target_.environment(); }
  std::string program_directory() override { return target_.program_directory(); }
  std::optional<std::string> find_host_program(std::string_view name) override {
    return target_.find_host_program(name);
  }
  std::size_t open_files_limit() override { return target_.open_files_limit(); }
  void set_break_ignored(bool ignored) override { target_.set_break_ignored(ignored); }
  void note_break_keys() override { target_.note_break_keys(); }
  bool break_pressed() override { return target_.break_pressed(); }

  Result<Keystroke> read_keystroke() override { return target_.read_keystroke(); }
  Result<std::optional<Keystroke>> read_keystroke_within(int milliseconds) override {
    return target_.read_keystroke_within(milliseconds);
  }
  void discard_typed_keys() override { target_.discard_typed_keys(); }
  Result<std::string> read_hidden_line() override { return target_.read_hidden_line(); }
  std::optional<CursorPosition> cursor_position() override { return target_.cursor_position(); }

 protected:
  Platform& target() { return target_; }

 private:
  Platform& target_;
};

// Every call of Platform is pure, so a call added there and not handed on here leaves this
// abstract, and the build stops here.
static_assert(!std::is_abstract_v<ForwardingPlatform>,
              "ForwardingPlatform must hand on every call of Platform");

}  // namespace kel
