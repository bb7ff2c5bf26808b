// The first bytes of a program file decide which kind of program it is.
#include "emulator/program_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "emulator/scratch_files.h"

namespace kel::emulator {

namespace {

bool ends_with_case_blind(const std::string& text, const char* ending) {
  std::size_t length = std::strlen(ending);
  if (text.size() < length) return false;
  return ::strncasecmp(text.c_str() + text.size() - length, ending, length) == 0;
}

}  // namespace

bool is_dos_program(const std::string& host_path) {
  OwnedFd fd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  unsigned char head[4] = {};
  ssize_t got = ::read(fd.get(), head, sizeof head);
  if (got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
    return true;
  }
  if (got >= 4 && std::memcmp(head,
                              "\x7f"
                              "ELF",
                              4) == 0)
    return false;
  if (got >= 2 && head[0] == '#' && head[1] == '!') return false;
  std::size_t slash = host_path.rfind('/');
  std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  return ends_with_case_blind(name, ".COM") || ends_with_case_blind(name, ".EXE");
}

}  // namespace kel::emulator
