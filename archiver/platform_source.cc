// libzip's source commands answered over the Platform: reading ahead in large steps, and a
// writable archive replaced by a locked temporary renamed over it once whole.
#include "archiver/platform_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "archiver/archive_file.h"
#include "platform/temporary_files.h"

namespace kel {

namespace {

// libzip moves data in small steps; the machine is asked in larger ones. Reading ahead starts
// small after each jump, since a member may be short, and grows while reading goes straight on.
constexpr std::size_t kBuffer = 1024 * 1024;
constexpr std::size_t kFirstReadAhead = 16 * 1024;

int errno_for(DosError error) {
  switch (error) {
    case DosError::file_not_found:
    case DosError::path_not_found:
      return ENOENT;
    case DosError::access_denied:
    case DosError::write_protected:
      return EACCES;
    case DosError::disk_full:
    case DosError::no_directory_entry:
      return ENOSPC;
    default:
      return EIO;
  }
}

Whence whence_for(int whence) {
  if (whence == SEEK_CUR) return Whence::current;
  if (whence == SEEK_END) return Whence::end;
  return Whence::begin;
}

class PlatformSource {
 public:
  PlatformSource(FileCalls& platform, std::string path, bool writable, std::uint64_t keep_front,
                 std::shared_ptr<const ArchiveSpan> span)
      : platform_(platform),
        path_(std::move(path)),
        writable_(writable),
        keep_front_(keep_front),
        span_(std::move(span)),
        temporary_(platform, kPkzipTemporary) {
    zip_error_init(&error_);
  }
  ~PlatformSource() {
    drop_temporary();
    zip_error_fini(&error_);
  }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    return static_cast<PlatformSource*>(self)->handle(data, length, cmd);
  }

 private:
  zip_int64_t fail(int zip_code, DosError error) {
    zip_error_set(&error_, zip_code, errno_for(error));
    return -1;
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN: {
        Result<ArchiveReader> opened =
            span_ ? ArchiveReader::open(platform_, span_) : ArchiveReader::open(platform_, path_);
        if (!opened) return fail(ZIP_ER_OPEN, opened.error());
        in_ = std::move(*opened);
        drop_read_buffer(0);
        return 0;
      }
      case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        in_.reset();  // only read
        return 0;
      case ZIP_SOURCE_SEEK:
        return seek_read(data, length);
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_STAT:
        return stat(data, length);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return writable_ ? ZIP_SOURCE_SUPPORTS_WRITABLE : ZIP_SOURCE_SUPPORTS_SEEKABLE;
      case ZIP_SOURCE_BEGIN_WRITE:
        return begin_write();
      case ZIP_SOURCE_WRITE:
        return write(static_cast<const char*>(data), length);
      case ZIP_SOURCE_SEEK_WRITE:
        return seek_write(data, length);
      case ZIP_SOURCE_TELL_WRITE:
        // Asked several times for every member: the place is kept here, not asked of the host.
        return static_cast<zip_int64_t>(out_at_ + cursor_);
      case ZIP_SOURCE_COMMIT_WRITE:
        return commit_write();
      case ZIP_SOURCE_ROLLBACK_WRITE:
        drop_temporary();
        return 0;
      case ZIP_SOURCE_REMOVE: {
        in_.reset();  // only read
        Status removed = platform_.delete_file(path_);
        if (removed != DosError::none) return fail(ZIP_ER_REMOVE, removed);
        return 0;
      }
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // Reads go through a buffer that holds the bytes from buffer_start_ on; position_ is where
  // libzip stands.
  void drop_read_buffer(std::uint64_t position) {
    buffer_.clear();
    buffer_start_ = position;
    position_ = position;
  }

  zip_int64_t read(char* into, zip_uint64_t length) {
    std::uint64_t buffered_end = buffer_start_ + buffer_.size();
    if (position_ < buffer_start_ || position_ >= buffered_end) {
      if (position_ != buffered_end || buffer_.empty()) {
        read_ahead_ = kFirstReadAhead;
      } else {
        read_ahead_ = std::min(read_ahead_ * 2, kBuffer);
      }
      // A large read goes straight into libzip's buffer.
      if (length >= kBuffer) {
        Result<std::size_t> got = in_->read_at(position_, into, length);
        if (!got) return fail(ZIP_ER_READ, got.error());
        drop_read_buffer(position_ + *got);
        return static_cast<zip_int64_t>(*got);
      }
      buffer_.resize(std::max<std::size_t>(read_ahead_, length));
      Result<std::size_t> got = in_->read_at(position_, buffer_.data(), buffer_.size());
      if (!got) {
        drop_read_buffer(position_);
        return fail(ZIP_ER_READ, got.error());
      }
      buffer_.resize(*got);
      buffer_start_ = position_;
      if (*got == 0) return 0;
    }
    std::size_t offset = static_cast<std::size_t>(position_ - buffer_start_);
    std::size_t take = std::min<std::size_t>(length, buffer_.size() - offset);
    std::memcpy(into, buffer_.data() + offset, take);
    position_ += take;
    return static_cast<zip_int64_t>(take);
  }

  zip_int64_t seek_read(void* data, zip_uint64_t length) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
    if (!args) return -1;
    std::int64_t target = args->offset;
    if (args->whence == SEEK_CUR) {
      target += static_cast<std::int64_t>(position_);
    } else if (args->whence == SEEK_END) {
      target += static_cast<std::int64_t>(in_->size());
    }
    if (target < 0) {
      zip_error_set(&error_, ZIP_ER_INVAL, 0);
      return -1;
    }
    position_ = static_cast<std::uint64_t>(target);
    return 0;
  }

  // Writes are gathered and handed on in large steps. libzip goes back over every member's local
  // header once the member is written; while that lies among the gathered bytes, the header is
  // written over there, which spares the host two seeks and a write per member.
  zip_int64_t write(const char* data, zip_uint64_t length) {
    if (cursor_ < pending_.size()) {
      std::size_t over = std::min<std::size_t>(length, pending_.size() - cursor_);
      std::memcpy(pending_.data() + cursor_, data, over);
      cursor_ += over;
      data += over;
      length -= over;
      if (length == 0) return static_cast<zip_int64_t>(over);
      return static_cast<zip_int64_t>(over) + write(data, length);
    }
    if (pending_.size() + length > kBuffer && flush() < 0) return -1;
    if (length >= kBuffer) {
      Result<std::size_t> put = platform_.write(out_, data, length);
      if (!put) return fail(ZIP_ER_WRITE, put.error());
      out_at_ += *put;
      if (*put < length) return fail(ZIP_ER_WRITE, DosError::disk_full);
      return static_cast<zip_int64_t>(length);
    }
    pending_.insert(pending_.end(), data, data + length);
    cursor_ = pending_.size();
    return static_cast<zip_int64_t>(length);
  }

  // Hands the gathered bytes to the host and leaves its handle where libzip stands.
  zip_int64_t flush() {
    if (pending_.empty()) return 0;
    Result<std::size_t> put = platform_.write(out_, pending_.data(), pending_.size());
    std::size_t wanted = pending_.size();
    std::uint64_t standing = out_at_ + cursor_;
    pending_.clear();
    cursor_ = 0;
    if (!put) return fail(ZIP_ER_WRITE, put.error());
    out_at_ += *put;
    if (*put < wanted) return fail(ZIP_ER_WRITE, DosError::disk_full);
    if (standing != out_at_) {
      Result<std::uint64_t> at =
          platform_.seek(out_, static_cast<std::int64_t>(standing), Whence::begin);
      if (!at) return fail(ZIP_ER_SEEK, at.error());
      out_at_ = *at;
    }
    return 0;
  }

  zip_int64_t seek_write(void* data, zip_uint64_t length) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
    if (!args) return -1;
    // A place among the gathered bytes, or just after them, is taken without the host.
    if (args->whence == SEEK_SET && args->offset >= 0 &&
        static_cast<std::uint64_t>(args->offset) >= out_at_ &&
        static_cast<std::uint64_t>(args->offset) <= out_at_ + pending_.size()) {
      cursor_ = static_cast<std::size_t>(static_cast<std::uint64_t>(args->offset) - out_at_);
      return 0;
    }
    if (flush() < 0) return -1;
    Result<std::uint64_t> at = platform_.seek(out_, args->offset, whence_for(args->whence));
    if (!at) return fail(ZIP_ER_SEEK, at.error());
    out_at_ = *at;
    return 0;
  }

  zip_int64_t stat(void* data, zip_uint64_t length) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
    if (!st) return -1;
    // libzip takes a missing file as a new archive only when it reads ENOENT here.
    Result<FileInfo> info = platform_.file_info(path_);
    if (!info) return fail(ZIP_ER_READ, info.error());
    if (info->is_directory) return fail(ZIP_ER_OPEN, DosError::access_denied);
    // An archive read as one may be made of several files, or hold bytes before its start.
    if (!span_) {
      Result<std::shared_ptr<const ArchiveSpan>> span = find_archive_span(platform_, path_);
      if (!span) return fail(ZIP_ER_OPEN, span.error());
      span_ = std::move(*span);
    }
    zip_stat_init(st);
    st->size = span_->size;
    st->mtime = static_cast<time_t>(info->modified);
    st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
  }

  // The new archive is written to a temporary of pkzip's kind beside the old one, locked while
  // it lives, so that a run that is killed leaves a file the next run knows to be stale.
  zip_int64_t begin_write() {
    Status created = temporary_.create(dos_directory_prefix(path_));
    if (created != DosError::none) return fail(ZIP_ER_TMPOPEN, created);
    out_ = temporary_.handle();
    out_at_ = 0;
    cursor_ = 0;
    return copy_front();
  }

  // The old archive's bytes before its first member, written ahead of the members.
  zip_int64_t copy_front() {
    if (keep_front_ == 0) return 0;
    Result<OwnedHandle> old = owned(platform_, platform_.open_file(path_, Access::read));
    if (!old) return fail(ZIP_ER_OPEN, old.error());
    std::vector<char> piece(std::min<std::uint64_t>(keep_front_, kBuffer));
    std::uint64_t left = keep_front_;
    zip_int64_t status = 0;
    while (left > 0 && status >= 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
      Result<std::size_t> got = platform_.read(old->get(), piece.data(), want);
      if (!got || *got == 0) {
        status = fail(ZIP_ER_READ, got ? DosError::device_error : DosError(got.error()));
      } else {
        status = write(piece.data(), *got);
        left -= *got;
      }
    }
    return status < 0 ? status : 0;  // the old archive only read: it closes as this returns
  }

  zip_int64_t commit_write() {
    if (flush() < 0) {
      drop_temporary();
      return -1;
    }
    out_ = -1;
    in_.reset();  // only read
    Status renamed = temporary_.rename_onto(path_);
    if (renamed != DosError::none) {
      drop_temporary();
      return fail(ZIP_ER_RENAME, renamed);
    }
    return 0;
  }

  void drop_temporary() {
    pending_.clear();
    cursor_ = 0;
    out_ = -1;
    temporary_.discard();
  }

  FileCalls& platform_;
  std::string path_;
  bool writable_;
  std::uint64_t keep_front_;
  std::shared_ptr<const ArchiveSpan> span_;  // found on the first look at the archive
  std::optional<ArchiveReader> in_;          // the archive read, only read
  Handle out_ = -1;           // the temporary's handle while the new archive is written
  std::uint64_t out_at_ = 0;  // where out_ stands: the bytes handed to it so far, or sought
  OwnedTemporary temporary_;
  zip_error_t error_;
  std::vector<char> buffer_;
  std::uint64_t buffer_start_ = 0;
  std::uint64_t position_ = 0;
  std::size_t read_ahead_ = kFirstReadAhead;
  std::vector<char> pending_;  // bytes gathered to be written at out_at_
  std::size_t cursor_ = 0;     // where in them the next write goes: libzip's place
};

}  // namespace

std::string dos_directory_prefix(const std::string& dos_path) {
  std::size_t cut = dos_path.find_last_of("\\/");
  if (cut != std::string::npos) return dos_path.substr(0, cut + 1);
  if (dos_path.size() >= 2 && dos_path[1] == ':') return dos_path.substr(0, 2);
  return "";
}

zip_source_t* make_platform_source(FileCalls& platform, const std::string& dos_path, bool writable,
                                   zip_error_t* error, std::uint64_t keep_front,
                                   std::shared_ptr<const ArchiveSpan> span) {
  auto* state = new PlatformSource(platform, dos_path, writable, keep_front, std::move(span));
  zip_source_t* source = zip_source_function_create(PlatformSource::callback, state, error);
  if (!source) delete state;
  return source;
}

}  // namespace kel
