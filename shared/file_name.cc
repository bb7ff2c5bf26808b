// Completing a file name with the current drive and directory, and refusing bytes and drives
// that no DOS name holds.
#include "shared/file_name.h"

#include <cstring>

#include "platform/dos_path.h"
#include "shared/failure.h"

namespace kel {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_forbidden_byte(unsigned char c) {
  return c < 32 || std::strchr("*?\"+,;<=>[]|", c) != nullptr;
}

void check_bytes(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool drive_colon = c == ':' && i == 1 && is_letter(name[0]);
    if (is_forbidden_byte(c) || (c == ':' && !drive_colon)) raise_failure(failure::bad_file_name);
  }
}

}  // namespace

std::string full_file_path(Platform& platform, std::string_view name) {
  if (name.empty()) raise_failure(failure::bad_file_name_or_number);
  check_bytes(name);
  DosPathParts path = split_dos_path(name);
  char drive = path.drive.value_or(platform.current_drive());
  // The system finds out about a missing drive before it looks at the rest of the name.
  if (!platform.drive_exists(drive)) raise_failure(failure::device_unavailable);

  std::vector<std::string> parts;
  if (!path.absolute) {
    Result<std::string> current = platform.current_directory(drive);
    if (!current) raise_failure(failure::device_unavailable);
    parts = split_dos_path(*current).parts;
  }
  for (const std::string& part : path.parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (parts.empty()) raise_failure(failure::bad_file_name);
      parts.pop_back();
      continue;
    }
    if (part.find('.') != part.rfind('.')) raise_failure(failure::bad_file_name);
    parts.push_back(dos_upper(part));
  }
  std::string full = std::string(1, drive) + ":" + dos_directory_text(parts);
  if (full.size() > kMaxFullPath) raise_failure(failure::bad_file_name);
  return full;
}

}  // namespace kel
