// Member names taken apart, refused when they climb out, and each part given DOS's bytes.
#include "archiver/member_names.h"

#include "platform/dos_path.h"

namespace kel {

std::string safe_name_part(std::string_view part) {
  std::string safe(part);
  for (char& c : safe) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (!is_dos_name_byte(byte) || c == ' ' || c == '!') c = '_';
  }
  // DOS would open the device of that name, never a file: "_CON", "_LPT1.TXT" are files.
  if (dos_device_name(safe)) safe.insert(0, "_");
  return safe;
}

std::string device_name_note(std::string_view stored_name) {
  std::string name(stored_name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  while (!name.empty() && name.back() == '/') name.pop_back();
  std::optional<std::string> device = dos_device_name(name.substr(name.rfind('/') + 1));
  return device ? "(" + *device + " is a DOS device)" : std::string();
}

MemberPath safe_member_path(std::string_view stored_name, bool keep_paths) {
  MemberPath path;
  std::string name(stored_name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
  }

  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    // A name that ends in a separator or in "." ("D/", "D/.") names the folder before it.
    if (end == rest.size()) path.is_directory = part.empty() || part == ".";
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      path.refusal = "its path climbs out of the target directory";
      return path;
    }
    std::string safe = safe_name_part(part);
    if (safe.find_first_not_of('.') == std::string::npos) {
      path.refusal = "its name is made of periods only";
      return path;
    }
    parts.push_back(std::move(safe));
  }
  if (parts.empty()) {
    if (name.empty()) {
      path.refusal = "it has no name";
    } else {
      path.is_directory = true;
      path.names_target = true;
    }
    return path;
  }
  if (!path.is_directory) {
    path.file = parts.back();
    parts.pop_back();
  }
  if (keep_paths) path.directories = std::move(parts);
  return path;
}

std::string last_dos_parts(std::string_view dos_path, std::size_t count) {
  std::vector<std::string> parts = split_dos_path(dos_path).parts;
  std::size_t from = parts.size() > count ? parts.size() - count : 0;
  std::string text;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!text.empty()) text += '\\';
    text += parts[i];
  }
  return text;
}

}  // namespace kel
