// Whole files of the machine folder, read at once and replaced by a rename.
#include "platform/host_text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_error.h"
#include "platform/owned_fd.h"

namespace kel {

Result<std::optional<std::string>> read_host_text(const std::string& path, std::size_t longest) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid() && errno == ENOENT) return std::optional<std::string>();
  if (!fd.valid()) return host_refusal("cannot read ", path, errno);
  std::string text;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    text.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), longest) + 1);
  }
  char buffer[64 * 1024];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return host_refusal("cannot read ", path, errno);
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > longest) return host_refusal("cannot read ", path, EFBIG);
  }
  return std::optional<std::string>(std::move(text));
}

Status replace_host_text(const std::string& path, const std::string& text) {
  std::string temporary = path + ".tmp." + std::to_string(::getpid());
  OwnedFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return host_refusal("cannot write ", temporary, errno);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd.get(), text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      int error = put < 0 ? errno : ENOSPC;
      fd.reset();
      ::unlink(temporary.c_str());
      return host_refusal("cannot write ", temporary, error);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::fsync(fd.get()) != 0 || !fd.close()) {
    int error = errno;
    ::unlink(temporary.c_str());
    return host_refusal("cannot write ", temporary, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return host_refusal("cannot replace ", path, error);
  }
  return Error::none();
}

}  // namespace kel
