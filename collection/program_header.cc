// The launcher's checks of a program file, on the member's head instead of the file.
#include "collection/program_header.h"

#include "platform/dos_path.h"

namespace kel::collection {

namespace {

constexpr std::uint64_t kLargestComImage = 0xFF00;

unsigned word_at(std::string_view head, std::size_t at) {
  return static_cast<unsigned char>(head[at]) | (static_cast<unsigned char>(head[at + 1]) << 8);
}

bool extension_is(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() &&
         dos_upper(name.substr(name.size() - extension.size())) == extension;
}

// The MZ header's own sizes against the file's: a cut-short or damaged executable is refused.
std::string mz_refusal(std::string_view head, std::uint64_t size) {
  if (head.size() < 0x1C) return "its MZ header is cut short";
  unsigned last_page = word_at(head, 2);
  unsigned pages = word_at(head, 4);
  if (last_page >= 512 || pages == 0) return "its MZ header is damaged";
  std::uint64_t image =
      (static_cast<std::uint64_t>(pages) - 1) * 512 + (last_page ? last_page : 512);
  if (image > size) return "it is cut short (its MZ header names more bytes than it holds)";
  if (static_cast<std::uint64_t>(word_at(head, 8)) * 16 > image) return "its MZ header is damaged";
  if (static_cast<std::uint64_t>(word_at(head, 6)) * 4 + word_at(head, 0x18) > size) {
    return "its relocation table runs past its end";
  }
  return "";
}

}  // namespace

bool program_name(std::string_view name) {
  return extension_is(name, ".EXE") || extension_is(name, ".COM");
}

std::string program_refusal(std::string_view name, std::string_view head, std::uint64_t size) {
  if (head.size() >= 2 && (head.substr(0, 2) == "MZ" || head.substr(0, 2) == "ZM")) {
    return mz_refusal(head, size);
  }
  if (head.substr(0, 4) ==
      "\x7f"
      "ELF")
    return "it is a program of the host (ELF), not of DOS";
  if (head.substr(0, 2) == "#!") return "it is a script of the host, not a DOS program";
  // Without the signature DOS would run an .EXE as a .COM image: the launcher refuses that.
  if (!extension_is(name, ".COM")) return "it is not a DOS program (it has no MZ header)";
  if (size == 0) return "it is empty";
  if (size > kLargestComImage) return "it is too large for a .COM image";
  return "";
}

}  // namespace kel::collection
