// A machine that fails the call a plan names, for the fault tests: a disk that fills, a device
// that gives way, a start that fails, at a chosen moment. Test machinery, linked only by tests.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "tests/support/forwarding_platform.h"

namespace kel {

// The kinds of machine service a fault can be aimed at.
enum class Call {
  open,
  create,
  read,
  write,
  seek,
  truncate,
  close,
  file_info,
  change_attributes,
  remove,
  rename,
  make_directory,
  remove_directory,
  list_directory,
  change_directory,
  run_process,
  count_of_kinds,
};

std::string_view call_name(Call call);

// A plan of faults: call number `at` (counted from 1, among calls of the kind, or among all calls
// when `any_kind`) fails with `error`, once or from then on. A write fault with `short_write`
// takes only half of the bytes (none when there is one) instead of refusing, as a full disk does.
struct FaultPlan {
  Call kind = Call::open;
  bool any_kind = false;
  std::uint64_t at = 0;  // 0: no fault
  DosError error = DosError::device_error;
  bool from_then_on = false;
  bool short_write = false;
};

// Counts every call it hands on and fails the ones its plan names, in the manner of a disk or a
// system that gives way at a chosen moment. The archivers' workers call it at once, so the plan
// and the counts are kept under one lock: each call gets its own number, and a plan strikes
// exactly the calls it names however many threads make them.
class FaultInjectingPlatform : public ForwardingPlatform {
 public:
  explicit FaultInjectingPlatform(Platform& target) : ForwardingPlatform(target) {}

  void set_plan(const FaultPlan& plan);
  void stop_injecting();
  std::uint64_t calls(Call kind) const;
  std::uint64_t all_calls() const;
  // How many faults the plan has given so far.
  std::uint64_t faults() const;
  // The kind of call that met the first fault.
  Call first_fault() const;
  void reset_counts();

  Status change_directory(std::string_view path) override;
  Result<Handle> open_file(std::string_view path, Access access) override;
  Result<Handle> create_file(std::string_view path) override;
  Result<Handle> create_new_file(std::string_view path) override;
  Result<std::size_t> read(Handle handle, void* buffer, std::size_t size) override;
  Result<std::size_t> write(Handle handle, const void* buffer, std::size_t size) override;
  Result<std::uint64_t> seek(Handle handle, std::int64_t offset, Whence whence) override;
  Status truncate(Handle handle) override;
  Status close(Handle handle) override;
  Result<FileInfo> file_info(std::string_view path) override;
  Status set_read_only(std::string_view path, bool read_only) override;
  Result<DosAttributes> dos_attributes(std::string_view path) override;
  Status set_dos_attributes(std::string_view path, const DosAttributeChange& change) override;
  Status set_unix_mode(std::string_view path, std::uint32_t mode) override;
  Status set_modified(std::string_view path, std::int64_t modified) override;
  // Counted and struck as the changes by name it stands for; a strike is the host's refusal.
  bool set_file_details(Handle handle, std::int64_t modified,
                        std::optional<std::uint32_t> unix_mode) override;
  Status delete_file(std::string_view path) override;
  Status rename_file(std::string_view from, std::string_view to) override;
  Status rename_directory(std::string_view from, std::string_view to) override;
  Status make_directory(std::string_view path) override;
  Status remove_directory(std::string_view path) override;
  Result<std::vector<DirEntry>> list_directory(std::string_view directory,
                                               std::string_view pattern) override;
  // The directory's own calls are counted and struck as the calls by path they stand for.
  Result<std::unique_ptr<DirectoryHandle>> open_directory(std::string_view path) override;
  Result<int> run_process(const ProcessSpec& spec) override;

 private:
  class Directory;

  // What a call that the plan strikes does instead.
  struct Strike {
    DosError error;
    bool short_write;
  };
  // Counts the call and tells whether it is to fail, and how.
  std::optional<Strike> strikes(Call kind);

  mutable std::mutex mutex_;  // guards everything below
  FaultPlan plan_;
  std::array<std::uint64_t, static_cast<std::size_t>(Call::count_of_kinds)> counts_{};
  std::uint64_t total_ = 0;
  std::uint64_t faults_ = 0;
  Call first_fault_ = Call::count_of_kinds;
};

}  // namespace kel
