// Opening a line's redirections, ">>" at the end of its file, and closing them again.
#include "command/redirection.h"

#include <string>

#include "command/builtins.h"

namespace kel {

namespace {

// ">>" writes after what the file holds, and makes the file when there is none.
Result<Handle> open_for_append(Platform& platform, const std::string& path) {
  Result<Handle> existing = platform.open_file(path, Access::write);
  if (!existing) {
    if (existing.error() == DosError::file_not_found) return platform.create_file(path);
    return existing;
  }
  Result<std::uint64_t> end = platform.seek(*existing, 0, Whence::end);
  if (!end) {
    (void)platform.close(*existing);  // nothing was written to it
    return end.error();
  }
  return existing;
}

}  // namespace

OpenedRedirections::~OpenedRedirections() {
  if (opened_input_) (void)platform_.close(*opened_input_);  // only read
  // The command has ended and its output is written; a destructor has nobody to tell.
  if (opened_output_) (void)platform_.close(*opened_output_);
}

bool OpenedRedirections::open(const Redirections& redirections, CommandIo& messages) {
  if (redirections.input) {
    Result<Handle> file = platform_.open_file(*redirections.input, Access::read);
    if (!file) {
      refuse_with(messages, "Cannot read " + *redirections.input, file.error());
      return false;
    }
    opened_input_ = *file;
  }
  if (redirections.output) {
    const std::string& path = *redirections.output;
    Result<Handle> file =
        redirections.append ? open_for_append(platform_, path) : platform_.create_file(path);
    if (!file) {
      refuse_with(messages, "Cannot write " + path, file.error());
      return false;
    }
    opened_output_ = *file;
  }
  return true;
}

}  // namespace kel
