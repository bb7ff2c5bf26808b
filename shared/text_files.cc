// Buffered reading and writing of the numbered text files: fields and lines with their limits,
// the old content of a file written anew cut off as its buffer first goes out, an append at the
// end-of-text mark.
#include "shared/text_files.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/dos_path.h"
#include "shared/dos_failures.h"
#include "shared/failure.h"
#include "shared/file_name.h"

namespace kel {

namespace {

constexpr std::size_t kBufferSize = 512;
constexpr unsigned char kEndOfText = 0x1a;
// Appending looks for an end-of-text mark only this far back from the end of the file.
constexpr std::int64_t kMarkSearch = 128;
constexpr int kEnd = -1;

// The longest values a read may give: one byte less than a text can hold for a line or an
// unquoted field, two less for a quoted field.
constexpr std::size_t kLongestLine = kMaxText - 1;
constexpr std::size_t kLongestQuoted = kMaxText - 2;

void add_byte(Text& text, int byte, std::size_t longest) {
  if (text.size() >= longest) raise_failure(failure::illegal_function_call);
  text.push_back(static_cast<char>(byte));
}

}  // namespace

struct TextFiles::OpenFile {
  Platform& platform;
  FileMode mode;
  OwnedHandle handle;
  std::string key;  // the full path as the machine spells it, upper case
  char buffer[kBufferSize];
  std::size_t count = 0;
  std::size_t next = 0;
  bool end_met = false;
  bool cut_pending = false;

  // The next byte without taking it, or kEnd at the end of the text.
  int peek() {
    if (end_met) return kEnd;
    if (next == count && !refill()) return kEnd;
    int byte = static_cast<unsigned char>(buffer[next]);
    if (byte == kEndOfText) {
      end_met = true;
      return kEnd;
    }
    return byte;
  }

  int take() {
    int byte = peek();
    if (byte != kEnd) ++next;
    return byte;
  }

  void take_if(int wanted) {
    if (peek() == wanted) ++next;
  }

  bool refill() {
    Result<std::size_t> got = platform.read(handle.get(), buffer, kBufferSize);
    if (!got) raise_failure(transfer_failure(got.error()), got.error());
    count = *got;
    next = 0;
    if (count == 0) end_met = true;
    return count > 0;
  }
};

TextFiles::TextFiles(Platform& platform) : platform_(platform) {}

// NOLINTNEXTLINE(bugprone-exception-escape): close_all_files raises only Failure, caught here.
TextFiles::~TextFiles() {
  try {
    close_all_files();
  } catch (const Failure&) {
    // The files are closed all the same; there is no one left to tell.
  }
}

bool TextFiles::any_open() const {
  return std::any_of(files_.begin(), files_.end(),
                     [](const auto& file) { return file != nullptr; });
}

TextFiles::OpenFile& TextFiles::open_file(int number) {
  if (number < kFirstFileNumber || number > kLastFileNumber || !files_[number]) {
    raise_failure(failure::bad_file_name_or_number);
  }
  return *files_[number];
}

void TextFiles::open_text_file(std::string_view name, int number, FileMode mode) {
  if (number < kFirstFileNumber || number > kLastFileNumber) {
    raise_failure(failure::bad_file_name_or_number);
  }
  if (files_[number]) raise_failure(failure::file_already_open);
  std::string full_path = full_file_path(platform_, name);
  Result<ResolvedPath> where = platform_.resolve(full_path);
  if (!where) raise_failure(opening_failure(where.error(), mode), where.error().about(full_path));
  std::string key = dos_upper(where->dos);
  if (mode != FileMode::read) {
    for (const auto& other : files_) {
      if (other && other->key == key) raise_failure(failure::file_already_open);
    }
  }
  OwnedHandle handle = open_handle(full_path, mode);
  try {
    // NOLINTNEXTLINE(modernize-make-unique): an aggregate, which make_unique cannot brace.
    files_[number].reset(new OpenFile{platform_, mode, std::move(handle), std::move(key), {}});
  } catch (const std::bad_alloc&) {
    raise_failure(failure::out_of_memory);  // the handle closes as this leaves
  }
  files_[number]->cut_pending = mode == FileMode::write_anew;
}

OwnedHandle TextFiles::open_handle(const std::string& full_path, FileMode mode) {
  Access access = mode == FileMode::read         ? Access::read
                  : mode == FileMode::write_anew ? Access::write
                                                 : Access::read_write;
  Result<Handle> opened = platform_.open_file(full_path, access);
  bool created = false;
  if (!opened && opened.error() == DosError::file_not_found && mode != FileMode::read) {
    // Made only if it is truly missing: an existing file must never be cut here because its
    // opening was refused for a passing reason.
    opened = platform_.create_new_file(full_path);
    created = true;
    if (!opened && opened.error() == DosError::already_exists) {
      opened = platform_.open_file(full_path, access);
      created = false;
    }
  }
  if (!opened)
    raise_failure(opening_failure(opened.error(), mode), opened.error().about(full_path));
  OwnedHandle handle(platform_, *opened);
  // Nothing was written when placing fails; the handle closes as the failure leaves.
  if (mode == FileMode::append && !created) place_after_text(handle.get());
  return handle;
}

// Appending goes on at the first end-of-text mark in the last bytes of the file, overwriting it,
// or at the physical end when there is none.
void TextFiles::place_after_text(Handle handle) {
  auto fail = [](const Error& error) {
    raise_failure(opening_failure(error, FileMode::append), error);
  };
  Result<std::uint64_t> size = platform_.seek(handle, 0, Whence::end);
  if (!size) fail(size.error());
  if (*size == 0) return;
  std::int64_t length = static_cast<std::int64_t>(*size);
  std::int64_t start = std::max<std::int64_t>(0, length - kMarkSearch);
  Result<std::uint64_t> at = platform_.seek(handle, start, Whence::begin);
  if (!at) fail(at.error());
  char tail[kMarkSearch];
  std::size_t wanted = static_cast<std::size_t>(length - start), got = 0;
  while (got < wanted) {
    Result<std::size_t> read = platform_.read(handle, tail + got, wanted - got);
    if (!read) fail(read.error());
    if (*read == 0) break;
    got += *read;
  }
  const void* mark = std::memchr(tail, kEndOfText, got);
  std::int64_t position =
      mark ? start + (static_cast<const char*>(mark) - tail) : static_cast<std::int64_t>(length);
  at = platform_.seek(handle, position, Whence::begin);
  if (!at) fail(at.error());
}

// Writes the buffer out, cutting off the old content first when that is still to be done.
void TextFiles::write_out(int number) {
  OpenFile& file = *files_[number];
  if (file.cut_pending) {
    Status cut = platform_.truncate(file.handle.get());
    if (cut != DosError::none) raise_failure(transfer_failure(cut), cut);
    file.cut_pending = false;
  }
  if (file.count == 0) return;
  Result<std::size_t> put = platform_.write(file.handle.get(), file.buffer, file.count);
  if (!put) raise_failure(transfer_failure(put.error()), put.error());
  if (*put < file.count) {
    files_[number].reset();  // closed, its outcome dropped: the failure raised is the full disk
    raise_failure(failure::disk_full);
  }
  file.count = 0;
}

void TextFiles::close_all_files() {
  std::optional<Failure> first;
  for (int number = kFirstFileNumber; number <= kLastFileNumber; ++number) {
    if (!files_[number]) continue;
    try {
      if (files_[number]->mode != FileMode::read) write_out(number);
    } catch (const Failure& failed) {
      if (!first) first = failed;
    }
    if (!files_[number]) continue;  // a full disk closed it already
    Status closed = files_[number]->handle.close();
    files_[number].reset();
    if (closed != DosError::none && !first) first = Failure(transfer_failure(closed));
  }
  if (first) throw *first;
}

bool TextFiles::end_of_file(int number) {
  OpenFile& file = open_file(number);
  if (file.mode != FileMode::read) raise_failure(failure::bad_file_mode);
  return file.peek() == kEnd;
}

Text TextFiles::read_field(int number) {
  OpenFile& file = open_file(number);
  if (file.mode != FileMode::read) raise_failure(failure::input_past_end);
  try {
    int byte = file.take();
    while (byte == ' ') byte = file.take();
    if (byte == kEnd) raise_failure(failure::input_past_end);

    Text value;
    if (byte == '"') {
      while ((byte = file.take()) != kEnd && byte != '"') {
        if (byte != '\0') add_byte(value, byte, kLongestQuoted);
      }
      if (byte == kEnd) return value;
      while (file.peek() == ' ') file.take();
      int after = file.peek();
      if (after == ',') {
        file.take();
      } else if (after == '\r') {
        file.take();
        file.take_if('\n');
      }
      return value;
    }

    // An LF inside a field is dropped, and so is a CR straight after it: such a pair is a line
    // break inside the value, not its end.
    bool after_dropped_lf = false;
    for (; byte != kEnd; byte = file.take()) {
      if (byte == ',') break;
      if (byte == '\r' && !after_dropped_lf) {
        file.take_if('\n');
        break;
      }
      bool dropped_lf = byte == '\n';
      if (byte != '\n' && byte != '\r' && byte != '\0') add_byte(value, byte, kLongestLine);
      after_dropped_lf = dropped_lf;
    }
    std::size_t first = value.find_first_not_of(" \t");
    if (first == Text::npos) return Text();
    if (value[first] == '"') {
      std::size_t closing = value.find('"', first + 1);
      std::size_t end = closing == Text::npos ? value.size() : closing;
      return value.substr(first + 1, end - first - 1);
    }
    std::size_t last = value.find_last_not_of(' ');
    return value.substr(first, last - first + 1);
  } catch (const std::bad_alloc&) {
    raise_failure(failure::out_of_string_space);
  }
}

Text TextFiles::read_line(int number) {
  OpenFile& file = open_file(number);
  if (file.mode != FileMode::read) raise_failure(failure::input_past_end);
  try {
    int byte = file.take();
    if (byte == kEnd) raise_failure(failure::input_past_end);
    Text line;
    // A CR straight after an LF belongs to the line; any other CR ends it.
    bool after_lf = false;
    for (; byte != kEnd; byte = file.take()) {
      if (byte == '\r' && !after_lf) {
        file.take_if('\n');
        break;
      }
      if (byte == '\0') {
        after_lf = false;
        continue;
      }
      add_byte(line, byte, kLongestLine);
      after_lf = byte == '\n';
    }
    return line;
  } catch (const std::bad_alloc&) {
    raise_failure(failure::out_of_string_space);
  }
}

void TextFiles::write_line(int number, std::string_view text) {
  OpenFile& file = open_file(number);
  if (file.mode == FileMode::read) raise_failure(failure::bad_file_mode);
  auto put = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t room = std::min(kBufferSize - file.count, bytes.size());
      std::memcpy(file.buffer + file.count, bytes.data(), room);
      file.count += room;
      bytes.remove_prefix(room);
      if (file.count == kBufferSize) write_out(number);
    }
  };
  put(text);
  put("\r\n");
}

}  // namespace kel
