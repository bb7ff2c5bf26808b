// DOS attributes kept in a file's extended attribute, as words a user can read with the host's own
// tools ("hidden system cleared=1700000000.000000000"). The host cannot say when a file is
// written, so the archive attribute is kept as the time the file had when it was cleared: any
// write since gives it another, which turns the attribute on again.
#include "platform/host_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/owned_fd.h"
#include "platform/host_error.h"

namespace kel {

namespace {

// The longest record written is far shorter; a longer one is not the machine's and counts as none.
constexpr std::size_t kLongestRecord = 128;

struct Stamp {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp modified_stamp(const struct stat& info) {
  return {static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

struct Record {
  bool hidden = false;
  bool system = false;
  bool archive = false;          // of a directory, whose time changes with every name in it
  std::optional<Stamp> cleared;  // of a file: its time when the archive attribute was cleared
};

std::optional<Stamp> parse_stamp(std::string_view text) {
  std::string digits(text);
  char* end = nullptr;
  Stamp stamp;
  stamp.seconds = std::strtoll(digits.c_str(), &end, 10);
  if (end == digits.c_str() || *end != '.') return std::nullopt;
  const char* nanoseconds = end + 1;
  stamp.nanoseconds = std::strtoll(nanoseconds, &end, 10);
  if (end == nanoseconds || *end != '\0') return std::nullopt;
  return stamp;
}

// Words it does not know are passed over, so a later machine may add some.
Record parse_record(std::string_view text) {
  Record record;
  while (!text.empty()) {
    std::size_t blank = text.find(' ');
    std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? "" : text.substr(blank + 1);
    if (word == "hidden") record.hidden = true;
    if (word == "system") record.system = true;
    if (word == "archive") record.archive = true;
    if (word.starts_with("cleared=")) record.cleared = parse_stamp(word.substr(8));
  }
  return record;
}

std::string record_text(const Record& record) {
  std::string text;
  auto add = [&text](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
  if (record.hidden) add("hidden");
  if (record.system) add("system");
  if (record.archive) add("archive");
  if (record.cleared) {
    std::string nanoseconds = std::to_string(record.cleared->nanoseconds);
    add("cleared=" + std::to_string(record.cleared->seconds) + "." +
        std::string(nanoseconds.size() < 9 ? 9 - nanoseconds.size() : 0, '0') + nanoseconds);
  }
  return text;
}

// What the host gave for the attribute, got bytes of it or a refusal: no attribute, a disk that
// keeps none, one too long to be the machine's, or one the user may not read, all count as none.
std::optional<Record> record_read(ssize_t got, const char* buffer, int& error) {
  if (got >= 0) return parse_record(std::string_view(buffer, static_cast<std::size_t>(got)));
  if (errno == ENODATA || errno == ENOTSUP || errno == ERANGE || errno == EACCES ||
      errno == EPERM) {
    return Record{};
  }
  error = errno;
  return std::nullopt;
}

DosAttributes attributes_of(const Record& record, const struct stat& info) {
  DosAttributes attributes;
  attributes.hidden = record.hidden;
  attributes.system = record.system;
  attributes.archive = S_ISDIR(info.st_mode)
                           ? record.archive
                           : !record.cleared || *record.cleared != modified_stamp(info);
  return attributes;
}

// Writes the record onto the open file, or takes it away when it holds nothing. The host lets
// only a writer of the file change its extended attributes, so a read-only file of the user's is
// made writable for the moment it takes.
int write_record(int file, const struct stat& info, const std::string& text) {
  auto put = [&]() {
    if (!text.empty()) return ::fsetxattr(file, kDosAttributesName, text.data(), text.size(), 0);
    int removed = ::fremovexattr(file, kDosAttributesName);
    return removed != 0 && (errno == ENODATA || errno == ENOTSUP) ? 0 : removed;
  };
  if (put() == 0) return 0;
  if (errno != EACCES || (info.st_mode & S_IWUSR) != 0) return errno;
  mode_t mode = info.st_mode & 07777;
  if (::fchmod(file, mode | S_IWUSR) != 0) return EACCES;
  int error = put() == 0 ? 0 : errno;
  (void)::fchmod(file, mode);
  return error;
}

}  // namespace

Result<DosAttributes> host_dos_attributes(const std::string& host, const std::string& dos) {
  struct stat info;
  if (::lstat(host.c_str(), &info) != 0) return host_error(errno, dos);
  // A link's own attributes are not kept, and its target's are not looked at through it.
  if (S_ISLNK(info.st_mode)) return DosAttributes{};
  char buffer[kLongestRecord];
  int error = 0;
  std::optional<Record> record = record_read(
      ::lgetxattr(host.c_str(), kDosAttributesName, buffer, sizeof buffer), buffer, error);
  if (!record) return host_error(error, dos);
  return attributes_of(*record, info);
}

Status set_host_dos_attributes(const std::string& host, const std::string& dos,
                               const DosAttributeChange& change) {
  // Opened without following a link, so what is changed is the file whose time is read.
  OwnedFd file(::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ELOOP) {
      return Error::in_words("Cannot change the attributes of " + dos +
                                 ": it is a symbolic link, whose own are not kept",
                             DosError::access_denied, ELOOP, dos);
    }
    return host_error(errno, dos);
  }
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return host_error(errno, dos);
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return DosError::access_denied;
  if (info.st_uid != ::geteuid()) {
    return Error::in_words("Cannot change the attributes of " + dos + ": it is another user's",
                           DosError::access_denied, EPERM, dos);
  }
  char buffer[kLongestRecord];
  int error = 0;
  std::optional<Record> record = record_read(
      ::fgetxattr(file.get(), kDosAttributesName, buffer, sizeof buffer), buffer, error);
  if (!record) return host_error(error, dos);
  record->hidden = change.hidden.value_or(record->hidden);
  record->system = change.system.value_or(record->system);
  if (change.archive && S_ISDIR(info.st_mode)) {
    record->archive = *change.archive;
  } else if (change.archive) {
    record->cleared = *change.archive ? std::nullopt : std::optional(modified_stamp(info));
  }
  error = write_record(file.get(), info, record_text(*record));
  if (error == ENOTSUP) {
    return Error::in_words("Cannot change the attributes of " + dos +
                               ": its disk keeps no extended attributes, which hold the hidden, "
                               "system and archive attributes",
                           DosError::access_denied, ENOTSUP, dos);
  }
  if (error != 0) return host_error(error, dos);
  return DosError::none;
}

}  // namespace kel
