// What the archivers' tests share: a machine with a folder for other tools' files, helpers on
// host files and reports, hostile archives made by libzip, and a machine with a small disk.
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/forwarding_platform.h"
#include "tests/support/temp_machine.h"

namespace kel::testing {

// A machine with C:\WORK current, and a host folder beside its drives for the files that go
// into archives made by other tools.
class ArchiverMachine {
 public:
  ArchiverMachine();

  std::string work() const { return machine.drive_c() + "/WORK"; }
  std::string src() const { return machine.folder() + "/src"; }
  ProcessOutput pkunzip(const std::vector<std::string>& args, const std::string& input = "") const;
  ProcessOutput pkzip(const std::vector<std::string>& args, const std::string& input = "") const;

  TempMachine machine;
};

// Runs a shell command line; fails the test when it does not succeed.
void shell(const std::string& command);

// The names that the two column tests pick out of a report: "!" at column 23 gives the name from
// column 25, ":" at column 12 the name from column 14, each up to the first blank. Lines end at
// a CR; an LF right after it belongs to the line end, one alone to the line.
std::vector<std::string> reported_names(const std::string& report);

// Regular files below a host folder, by relative path with "/", and their bytes. A symbolic
// link shows as "link -> TARGET".
std::map<std::string, std::string> files_under(const std::string& host_folder);

bool is_executable(const std::string& host_path);
std::time_t modified(const std::string& host_path);
void set_modified(const std::string& host_path, std::time_t when);

// An archive whose members carry exactly the names given, as hostile archives do.
void make_archive(const std::string& host_path,
                  const std::vector<std::pair<std::string, std::string>>& members);

// Bytes of a file, changed in place.
void patch_file(const std::string& host_path, std::size_t offset, const std::string& bytes);
// Offsets of every occurrence of a signature, such as a ZIP header's.
std::vector<std::size_t> find_all(const std::string& bytes, const std::string& signature);
std::string le32(std::uint32_t value);

// A machine whose disk holds only so many more bytes, with standard output and error captured and
// no answers on standard input; a named file can be made unreadable.
class CramPlatform : public ForwardingPlatform {
 public:
  explicit CramPlatform(Platform& target) : ForwardingPlatform(target) {}

  std::size_t room = static_cast<std::size_t>(-1);
  // What free_space tells of every disk; the host's own figure when unset.
  std::optional<std::uint64_t> said_free;
  std::string unreadable;  // an upper-case name that cannot be opened
  std::string out;
  std::string err;

  Result<std::size_t> write(Handle handle, const void* buffer, std::size_t size) override;
  Result<std::size_t> read(Handle handle, void* buffer, std::size_t size) override;
  bool is_device(Handle) override { return false; }
  Result<Handle> open_file(std::string_view path, Access access) override;
  Result<std::uint64_t> free_space(std::string_view path) override;
  // A file's room comes back when it is deleted, as on a disk, so a member written beside
  // another and dropped gives back what it took.
  Result<Handle> create_new_file(std::string_view path) override;
  Status close(Handle handle) override;
  Status delete_file(std::string_view path) override;
  Status rename_file(std::string_view from, std::string_view to) override;
  // Through the calls above, so the room is kept for files made in a directory too.
  Result<std::unique_ptr<DirectoryHandle>> open_directory(std::string_view path) override {
    // The machine's own handle would bypass them; the default one goes through them.
    return open_path_directory(*this, path);
  }

 private:
  std::mutex mutex_;  // the extractor writes from several threads
  std::map<Handle, std::pair<std::string, std::size_t>> writing_;  // path and bytes taken
  std::map<std::string, std::size_t> taken_;                       // by upper-case path
};

}  // namespace kel::testing
