// Opening a line's redirections, ">>" at the end of its file, and closing them again.
#include "command/redirection.h"

#include <string>

#include "command/builtins.h"

namespace kel {

namespace {

// ">>" writes after what the file holds, and makes the file when there is none.
Result<OwnedHandle> open_for_append(Platform& platform, const std::string& path) {
  Result<OwnedHandle> existing = owned(platform, platform.open_file(path, Access::write));
  if (!existing) {
    if (existing.error() == DosError::file_not_found)
      return owned(platform, platform.create_file(path));
    return existing;
  }
  Result<std::uint64_t> end = platform.seek(existing->get(), 0, Whence::end);
  if (!end) return end.error();  // nothing was written to it
  return existing;
}

}  // namespace

bool OpenedRedirections::open(const Redirections& redirections, CommandIo& messages) {
  if (redirections.input) {
    Result<OwnedHandle> file =
        owned(platform_, platform_.open_file(*redirections.input, Access::read));
    if (!file) {
      refuse_with(messages, "Cannot read " + *redirections.input, file.error());
      return false;
    }
    opened_input_ = std::move(*file);
  }
  if (redirections.output) {
    const std::string& path = *redirections.output;
    Result<OwnedHandle> file = redirections.append ? open_for_append(platform_, path)
                                                   : owned(platform_, platform_.create_file(path));
    if (!file) {
      refuse_with(messages, "Cannot write " + path, file.error());
      return false;
    }
    opened_output_ = std::move(*file);
  }
  return true;
}

}  // namespace kel
