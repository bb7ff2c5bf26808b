#include "platform/fault_injecting_platform.h"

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

void FaultInjectingPlatform::reset_counts() {
  counts_.fill(0);
  total_ = 0;
  faults_ = 0;
  first_fault_ = Call::count_of_kinds;
}

bool FaultInjectingPlatform::strikes(Call kind) {
  std::uint64_t number = ++counts_[static_cast<std::size_t>(kind)];
  ++total_;
  if (plan_.at == 0) return false;
  if (!plan_.any_kind && plan_.kind != kind) return false;
  std::uint64_t counted = plan_.any_kind ? total_ : number;
  bool hit = plan_.from_then_on ? counted >= plan_.at : counted == plan_.at;
  if (hit && faults_++ == 0) first_fault_ = kind;
  return hit;
}

Status FaultInjectingPlatform::change_directory(std::string_view path) {
  if (strikes(Call::change_directory)) return plan_.error;
  return ForwardingPlatform::change_directory(path);
}

Result<Handle> FaultInjectingPlatform::open_file(std::string_view path, Access access) {
  if (strikes(Call::open)) return plan_.error;
  return ForwardingPlatform::open_file(path, access);
}

Result<Handle> FaultInjectingPlatform::create_file(std::string_view path) {
  if (strikes(Call::create)) return plan_.error;
  return ForwardingPlatform::create_file(path);
}

Result<Handle> FaultInjectingPlatform::create_new_file(std::string_view path) {
  if (strikes(Call::create)) return plan_.error;
  return ForwardingPlatform::create_new_file(path);
}

Result<std::size_t> FaultInjectingPlatform::read(Handle handle, void* buffer, std::size_t size) {
  if (strikes(Call::read)) return plan_.error;
  return ForwardingPlatform::read(handle, buffer, size);
}

Result<std::size_t> FaultInjectingPlatform::write(Handle handle, const void* buffer,
                                                  std::size_t size) {
  if (strikes(Call::write)) {
    if (!plan_.short_write) return plan_.error;
    std::size_t part = size / 2;
    if (part == 0) return std::size_t{0};
    return ForwardingPlatform::write(handle, buffer, part);
  }
  return ForwardingPlatform::write(handle, buffer, size);
}

Result<std::uint64_t> FaultInjectingPlatform::seek(Handle handle, std::int64_t offset,
                                                   Whence whence) {
  if (strikes(Call::seek)) return plan_.error;
  return ForwardingPlatform::seek(handle, offset, whence);
}

Status FaultInjectingPlatform::truncate(Handle handle) {
  if (strikes(Call::truncate)) return plan_.error;
  return ForwardingPlatform::truncate(handle);
}

Status FaultInjectingPlatform::close(Handle handle) {
  // The handle is released even when the close reports a fault, as a system's close does.
  Status closed = ForwardingPlatform::close(handle);
  if (strikes(Call::close)) return plan_.error;
  return closed;
}

Result<FileInfo> FaultInjectingPlatform::file_info(std::string_view path) {
  if (strikes(Call::file_info)) return plan_.error;
  return ForwardingPlatform::file_info(path);
}

Status FaultInjectingPlatform::set_read_only(std::string_view path, bool read_only) {
  if (strikes(Call::change_attributes)) return plan_.error;
  return ForwardingPlatform::set_read_only(path, read_only);
}

Status FaultInjectingPlatform::set_unix_mode(std::string_view path, std::uint32_t mode) {
  if (strikes(Call::change_attributes)) return plan_.error;
  return ForwardingPlatform::set_unix_mode(path, mode);
}

Status FaultInjectingPlatform::set_modified(std::string_view path, std::int64_t modified) {
  if (strikes(Call::change_attributes)) return plan_.error;
  return ForwardingPlatform::set_modified(path, modified);
}

Status FaultInjectingPlatform::delete_file(std::string_view path) {
  if (strikes(Call::remove)) return plan_.error;
  return ForwardingPlatform::delete_file(path);
}

Status FaultInjectingPlatform::rename_file(std::string_view from, std::string_view to) {
  if (strikes(Call::rename)) return plan_.error;
  return ForwardingPlatform::rename_file(from, to);
}

Status FaultInjectingPlatform::make_directory(std::string_view path) {
  if (strikes(Call::make_directory)) return plan_.error;
  return ForwardingPlatform::make_directory(path);
}

Status FaultInjectingPlatform::remove_directory(std::string_view path) {
  if (strikes(Call::remove_directory)) return plan_.error;
  return ForwardingPlatform::remove_directory(path);
}

Result<std::vector<DirEntry>> FaultInjectingPlatform::list_directory(std::string_view directory,
                                                                     std::string_view pattern) {
  if (strikes(Call::list_directory)) return plan_.error;
  return ForwardingPlatform::list_directory(directory, pattern);
}

Result<int> FaultInjectingPlatform::run_process(const ProcessSpec& spec) {
  if (strikes(Call::run_process)) return plan_.error;
  return ForwardingPlatform::run_process(spec);
}

}  // namespace kel
