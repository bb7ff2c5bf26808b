// HostPlatform, the real machine: drives are host folders, the state lives in a file of the
// machine folder; with the host facts (errno, environment, emulator) that the programs need.
#pragma once

#include <memory>
#include <string>

#include "emulator/dos_session.h"
#include "platform/directory_names.h"
#include "platform/host_error.h"
#include "platform/machine_state.h"
#include "platform/name_locks.h"
#include "platform/platform.h"

namespace kel {

// The machine on the host: drives are host folders, the state lives in the machine folder.
class HostPlatform : public Platform {
 public:
  // Opens the machine in the folder; a missing or damaged machine is refused in words.
  static Result<std::unique_ptr<HostPlatform>> open(const std::string& folder);
  ~HostPlatform() override;

  const MachineStore& store() const { return store_; }
  // Whether a file the host holds under a name DOS cannot spell (a '<', a '"', a control byte)
  // is found by that exact spelling, last in a path, as a folder's listing gives it: for a reader
  // of everything a listing names, as the collection check is. Off unless set, since DOS's own
  // programs and the archivers must meet DOS's rules; nothing is made under such a name, nor is
  // a folder found so. Set before the machine's calls are shared out to threads.
  void find_host_spellings(bool found) { host_spellings_ = found; }

  char current_drive() override;
  Status set_current_drive(char drive) override;
  Result<std::string> current_directory(char drive) override;
  Status change_directory(std::string_view dos_path) override;
  Status reload_state() override;
  bool drive_exists(char drive) override;
  Result<ResolvedPath> resolve(std::string_view dos_path) override;

  Result<Handle> open_file(std::string_view dos_path, Access access) override;
  Result<Handle> create_file(std::string_view dos_path) override;
  Result<Handle> create_new_file(std::string_view dos_path) override;
  Result<std::size_t> read(Handle handle, void* buffer, std::size_t size) override;
  Result<std::size_t> write(Handle handle, const void* buffer, std::size_t size) override;
  Result<std::uint64_t> seek(Handle handle, std::int64_t offset, Whence whence) override;
  Status truncate(Handle handle) override;
  Status close(Handle handle) override;
  bool is_device(Handle handle) override;

  Result<FileInfo> file_info(std::string_view dos_path) override;
  Status set_read_only(std::string_view dos_path, bool read_only) override;
  Result<DosAttributes> dos_attributes(std::string_view dos_path) override;
  Status set_dos_attributes(std::string_view dos_path, const DosAttributeChange& change) override;
  Status set_unix_mode(std::string_view dos_path, std::uint32_t mode) override;
  Status set_modified(std::string_view dos_path, std::int64_t modified) override;
  [[nodiscard]] bool set_file_details(Handle handle, std::int64_t modified,
                                      std::optional<std::uint32_t> unix_mode) override;
  Status delete_file(std::string_view dos_path) override;
  Status rename_file(std::string_view from, std::string_view to) override;
  Status rename_directory(std::string_view from, std::string_view to) override;
  Result<Handle> lock_name(std::string_view dos_path, LockWait wait) override;
  void remove_on_ending_signal(std::string_view dos_path, bool removed) override;
  Result<std::uint64_t> free_space(std::string_view dos_path) override;

  Status make_directory(std::string_view dos_path) override;
  Status remove_directory(std::string_view dos_path) override;
  Result<std::vector<DirEntry>> list_directory(std::string_view dos_directory,
                                               std::string_view pattern) override;
  // Holds the host folder open, so each call is one made relative to it.
  Result<std::unique_ptr<DirectoryHandle>> open_directory(std::string_view dos_path) override;

  Result<int> run_process(const ProcessSpec& spec) override;
  std::vector<std::string> environment() override;
  std::string program_directory() override;
  std::optional<std::string> find_host_program(std::string_view name) override;
  std::size_t open_files_limit() override;
  void set_break_ignored(bool ignored) override;
  void note_break_keys() override;
  bool break_pressed() override;

  Result<Keystroke> read_keystroke() override;
  Result<std::optional<Keystroke>> read_keystroke_within(int milliseconds) override;
  void discard_typed_keys() override;
  Result<std::string> read_hidden_line() override;
  std::optional<CursorPosition> cursor_position() override;

 private:
  explicit HostPlatform(MachineStore store, MachineState state);

  // Resolves a path that must name an existing file (not a directory).
  Result<ResolvedPath> existing_file(std::string_view dos_path);
  Status change_state(const std::function<Status(MachineState&)>& change);
  // Runs a DOS program in the emulator and takes over the directories it left.
  Result<int> run_dos_process(const ProcessSpec& spec);

  MachineStore store_;
  MachineState state_;
  std::unique_ptr<DirectoryNames> names_;
  bool host_spellings_ = false;
  std::unique_ptr<NameLocks> locks_;
  // The emulator the first DOS program started, kept for the later ones of this process.
  emulator::DosSession dos_session_;
};

// The host folder that holds the running program file.
std::string host_program_directory();

// This process's environment as NAME=value entries, in order.
std::vector<std::string> host_environment();

// What the machine's DOS programs run in, for a user's check: the emulator's host path or, in
// words, why there is none, and whether programs get a window.
struct DosEmulatorStatus {
  Result<std::string> emulator;
  bool headless = true;
};
DosEmulatorStatus dos_emulator_status(const std::vector<std::string>& environment);

}  // namespace kel
