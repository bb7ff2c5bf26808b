// Fault injection: one lock over the plan and the counts, the call handed on outside it.
#include "tests/support/fault_injecting_platform.h"

namespace kel {

std::string_view call_name(Call call) {
  switch (call) {
    case Call::open:
      return "open";
    case Call::create:
      return "create";
    case Call::read:
      return "read";
    case Call::write:
      return "write";
    case Call::seek:
      return "seek";
    case Call::truncate:
      return "truncate";
    case Call::close:
      return "close";
    case Call::file_info:
      return "file_info";
    case Call::change_attributes:
      return "change_attributes";
    case Call::remove:
      return "remove";
    case Call::rename:
      return "rename";
    case Call::make_directory:
      return "make_directory";
    case Call::remove_directory:
      return "remove_directory";
    case Call::list_directory:
      return "list_directory";
    case Call::change_directory:
      return "change_directory";
    case Call::run_process:
      return "run_process";
    case Call::count_of_kinds:
      break;
  }
  return "unknown";
}

void FaultInjectingPlatform::set_plan(const FaultPlan& plan) {
  std::lock_guard<std::mutex> hold(mutex_);
  plan_ = plan;
}

void FaultInjectingPlatform::stop_injecting() {
  std::lock_guard<std::mutex> hold(mutex_);
  plan_.at = 0;
}

std::uint64_t FaultInjectingPlatform::calls(Call kind) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return counts_[static_cast<std::size_t>(kind)];
}

std::uint64_t FaultInjectingPlatform::all_calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return total_;
}

std::uint64_t FaultInjectingPlatform::faults() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return faults_;
}

Call FaultInjectingPlatform::first_fault() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return first_fault_;
}

void FaultInjectingPlatform::reset_counts() {
  std::lock_guard<std::mutex> hold(mutex_);
  counts_.fill(0);
  total_ = 0;
  faults_ = 0;
  first_fault_ = Call::count_of_kinds;
}

std::optional<FaultInjectingPlatform::Strike> FaultInjectingPlatform::strikes(Call kind) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::uint64_t number = ++counts_[static_cast<std::size_t>(kind)];
  ++total_;
  if (plan_.at == 0) return std::nullopt;
  if (!plan_.any_kind && plan_.kind != kind) return std::nullopt;
  std::uint64_t counted = plan_.any_kind ? total_ : number;
  bool hit = plan_.from_then_on ? counted >= plan_.at : counted == plan_.at;
  if (!hit) return std::nullopt;
  if (faults_++ == 0) first_fault_ = kind;
  return Strike{plan_.error, plan_.short_write};
}

Status FaultInjectingPlatform::change_directory(std::string_view path) {
  if (auto strike = strikes(Call::change_directory)) return strike->error;
  return ForwardingPlatform::change_directory(path);
}

Result<Handle> FaultInjectingPlatform::open_file(std::string_view path, Access access) {
  if (auto strike = strikes(Call::open)) return strike->error;
  return ForwardingPlatform::open_file(path, access);
}

Result<Handle> FaultInjectingPlatform::create_file(std::string_view path) {
  if (auto strike = strikes(Call::create)) return strike->error;
  return ForwardingPlatform::create_file(path);
}

Result<Handle> FaultInjectingPlatform::create_new_file(std::string_view path) {
  if (auto strike = strikes(Call::create)) return strike->error;
  return ForwardingPlatform::create_new_file(path);
}

Result<std::size_t> FaultInjectingPlatform::read(Handle handle, void* buffer, std::size_t size) {
  if (auto strike = strikes(Call::read)) return strike->error;
  return ForwardingPlatform::read(handle, buffer, size);
}

Result<std::size_t> FaultInjectingPlatform::write(Handle handle, const void* buffer,
                                                  std::size_t size) {
  if (auto strike = strikes(Call::write)) {
    if (!strike->short_write) return strike->error;
    std::size_t part = size / 2;
    if (part == 0) return std::size_t{0};
    return ForwardingPlatform::write(handle, buffer, part);
  }
  return ForwardingPlatform::write(handle, buffer, size);
}

Result<std::uint64_t> FaultInjectingPlatform::seek(Handle handle, std::int64_t offset,
                                                   Whence whence) {
  if (auto strike = strikes(Call::seek)) return strike->error;
  return ForwardingPlatform::seek(handle, offset, whence);
}

Status FaultInjectingPlatform::truncate(Handle handle) {
  if (auto strike = strikes(Call::truncate)) return strike->error;
  return ForwardingPlatform::truncate(handle);
}

Status FaultInjectingPlatform::close(Handle handle) {
  // The handle is released even when the close reports a fault, as a system's close does.
  Status closed = ForwardingPlatform::close(handle);
  if (auto strike = strikes(Call::close)) return strike->error;
  return closed;
}

Result<FileInfo> FaultInjectingPlatform::file_info(std::string_view path) {
  if (auto strike = strikes(Call::file_info)) return strike->error;
  return ForwardingPlatform::file_info(path);
}

Status FaultInjectingPlatform::set_read_only(std::string_view path, bool read_only) {
  if (auto strike = strikes(Call::change_attributes)) return strike->error;
  return ForwardingPlatform::set_read_only(path, read_only);
}

Result<DosAttributes> FaultInjectingPlatform::dos_attributes(std::string_view path) {
  if (auto strike = strikes(Call::file_info)) return strike->error;
  return ForwardingPlatform::dos_attributes(path);
}

Status FaultInjectingPlatform::set_dos_attributes(std::string_view path,
                                                  const DosAttributeChange& change) {
  if (auto strike = strikes(Call::change_attributes)) return strike->error;
  return ForwardingPlatform::set_dos_attributes(path, change);
}

Status FaultInjectingPlatform::set_unix_mode(std::string_view path, std::uint32_t mode) {
  if (auto strike = strikes(Call::change_attributes)) return strike->error;
  return ForwardingPlatform::set_unix_mode(path, mode);
}

Status FaultInjectingPlatform::set_modified(std::string_view path, std::int64_t modified) {
  if (auto strike = strikes(Call::change_attributes)) return strike->error;
  return ForwardingPlatform::set_modified(path, modified);
}

bool FaultInjectingPlatform::set_file_details(Handle handle, std::int64_t modified,
                                              std::optional<std::uint32_t> unix_mode) {
  if (strikes(Call::change_attributes)) return false;
  return ForwardingPlatform::set_file_details(handle, modified, unix_mode);
}

Status FaultInjectingPlatform::delete_file(std::string_view path) {
  if (auto strike = strikes(Call::remove)) return strike->error;
  return ForwardingPlatform::delete_file(path);
}

Status FaultInjectingPlatform::rename_file(std::string_view from, std::string_view to) {
  if (auto strike = strikes(Call::rename)) return strike->error;
  return ForwardingPlatform::rename_file(from, to);
}

Status FaultInjectingPlatform::rename_directory(std::string_view from, std::string_view to) {
  if (auto strike = strikes(Call::rename)) return strike->error;
  return ForwardingPlatform::rename_directory(from, to);
}

Status FaultInjectingPlatform::make_directory(std::string_view path) {
  if (auto strike = strikes(Call::make_directory)) return strike->error;
  return ForwardingPlatform::make_directory(path);
}

Status FaultInjectingPlatform::remove_directory(std::string_view path) {
  if (auto strike = strikes(Call::remove_directory)) return strike->error;
  return ForwardingPlatform::remove_directory(path);
}

Result<std::vector<DirEntry>> FaultInjectingPlatform::list_directory(std::string_view directory,
                                                                     std::string_view pattern) {
  if (auto strike = strikes(Call::list_directory)) return strike->error;
  return ForwardingPlatform::list_directory(directory, pattern);
}

// The machine's own directory handle behind the plan: each call counted among the calls by path
// that do the same, and struck where those would be.
class FaultInjectingPlatform::Directory : public DirectoryHandle {
 public:
  Directory(FaultInjectingPlatform& faults, std::unique_ptr<DirectoryHandle> target)
      : faults_(faults), target_(std::move(target)) {}

  const std::string& dos() const override { return target_->dos(); }
  Result<Handle> create_new_file(std::string_view name) override {
    if (auto strike = faults_.strikes(Call::create)) return strike->error;
    return target_->create_new_file(name);
  }
  // A file made and then named, counted as a file made and a rename are.
  Result<std::optional<Handle>> create_unnamed_file() override {
    if (auto strike = faults_.strikes(Call::create)) return strike->error;
    return target_->create_unnamed_file();
  }
  Status name_unnamed_file(Handle file, std::string_view name) override {
    if (auto strike = faults_.strikes(Call::rename)) return strike->error;
    return target_->name_unnamed_file(file, name);
  }
  Status rename_file(std::string_view from, std::string_view to) override {
    if (auto strike = faults_.strikes(Call::rename)) return strike->error;
    return target_->rename_file(from, to);
  }
  // A swap, counted and struck as the rename it stands for.
  Result<std::optional<std::string>> swap_files(std::string_view from,
                                                std::string_view to) override {
    if (auto strike = faults_.strikes(Call::rename)) return strike->error;
    return target_->swap_files(from, to);
  }
  // A file opened again to be written over, counted and struck as the file made it stands for.
  Result<std::optional<Handle>> reopen_file(std::string_view name, std::uint64_t size,
                                            std::optional<std::uint32_t> unix_mode) override {
    if (auto strike = faults_.strikes(Call::create)) return strike->error;
    return target_->reopen_file(name, size, unix_mode);
  }
  // A file compared with the bytes it would get, counted and struck as a file opened.
  Result<std::optional<std::string>> same_file(std::string_view name, std::string_view bytes,
                                               std::int64_t modified,
                                               std::optional<std::uint32_t> unix_mode) override {
    if (auto strike = faults_.strikes(Call::open)) return strike->error;
    return target_->same_file(name, bytes, modified, unix_mode);
  }
  Status delete_file(std::string_view name) override {
    if (auto strike = faults_.strikes(Call::remove)) return strike->error;
    return target_->delete_file(name);
  }
  Status set_modified(std::string_view name, std::int64_t modified) override {
    if (auto strike = faults_.strikes(Call::change_attributes)) return strike->error;
    return target_->set_modified(name, modified);
  }
  Status set_unix_mode(std::string_view name, std::uint32_t mode) override {
    if (auto strike = faults_.strikes(Call::change_attributes)) return strike->error;
    return target_->set_unix_mode(name, mode);
  }

 private:
  FaultInjectingPlatform& faults_;
  std::unique_ptr<DirectoryHandle> target_;
};

Result<std::unique_ptr<DirectoryHandle>> FaultInjectingPlatform::open_directory(
    std::string_view path) {
  Result<std::unique_ptr<DirectoryHandle>> opened = ForwardingPlatform::open_directory(path);
  if (!opened) return opened.error();
  return std::unique_ptr<DirectoryHandle>(new Directory(*this, std::move(*opened)));
}

Result<int> FaultInjectingPlatform::run_process(const ProcessSpec& spec) {
  if (auto strike = strikes(Call::run_process)) return strike->error;
  return ForwardingPlatform::run_process(spec);
}

}  // namespace kel
