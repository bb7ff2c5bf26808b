// Switches, full names, directories made on the way and one-letter answers for the commands that
// work on whole trees.
#include "command/tree_names.h"

#include <cctype>

#include "command/dos_names.h"
#include "platform/dos_path.h"

namespace kel {

NamesAndSwitches split_switches(const Arguments& arguments) {
  NamesAndSwitches split;
  for (const std::string& argument : arguments) {
    std::size_t slash = argument.find('/');
    if (slash > 0) split.names.push_back(argument.substr(0, slash));
    while (slash != std::string::npos) {
      std::size_t next = argument.find('/', slash + 1);
      std::string piece = dos_upper(argument.substr(slash, next - slash));
      bool dated = piece.size() > 3 && piece.compare(0, 3, "/D:") == 0;
      if (dated) {
        while (next != std::string::npos && next + 1 < argument.size() &&
               std::isdigit(static_cast<unsigned char>(argument[next + 1]))) {
          std::size_t after = argument.find('/', next + 1);
          piece += argument.substr(next, after - next);
          next = after;
        }
      }
      split.switches.push_back(piece);
      slash = next;
    }
  }
  return split;
}

std::string without_trailing_backslash(std::string_view path) {
  while (path.size() > 1 && path.back() == '\\' && !(path.size() == 3 && path[1] == ':')) {
    path.remove_suffix(1);
  }
  return std::string(path);
}

std::optional<std::string> full_dos_name(Platform& platform, std::string_view path) {
  DosPathParts parts = split_dos_path(path);
  char drive = parts.drive.value_or(platform.current_drive());
  if (!platform.drive_exists(drive)) return std::nullopt;
  std::vector<std::string> base;
  if (!parts.absolute) {
    Result<std::string> current = platform.current_directory(drive);
    if (!current) return std::nullopt;
    base = split_dos_path(*current).parts;
  }
  Result<std::vector<std::string>> combined = combine_dos_parts(base, parts.parts);
  if (!combined) return std::nullopt;
  return dos_upper(std::string(1, drive) + ":" + dos_directory_text(*combined));
}

bool lies_within(std::string_view inner, std::string_view outer) {
  if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || outer.back() == '\\' || inner[outer.size()] == '\\';
}

std::vector<std::string> current_directories(Platform& platform) {
  std::vector<std::string> directories;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    if (!platform.drive_exists(drive)) continue;
    Result<std::string> current = platform.current_directory(drive);
    if (current) directories.push_back(dos_upper(std::string(1, drive) + ":" + *current));
  }
  return directories;
}

Status make_directories(Platform& platform, std::string_view path) {
  std::optional<std::string> full = full_dos_name(platform, path);
  if (!full) return DosError::path_not_found;
  std::string reached = full->substr(0, 2);
  for (const std::string& part : split_dos_path(*full).parts) {
    reached += "\\" + part;
    Result<ResolvedPath> place = platform.resolve(reached);
    if (!place) return place.error();
    if (place->exists) {
      if (!place->is_directory) return DosError::access_denied;
      continue;
    }
    Status made = platform.make_directory(reached);
    if (made != DosError::none) return made;
  }
  return DosError::none;
}

std::optional<char> ask_letter(CommandIo& io, std::string_view question, std::string_view letters) {
  while (true) {
    std::optional<std::string> answer = ask(io, question);
    if (!answer) return std::nullopt;
    char letter = first_letter(*answer);
    if (letter != 0 && letters.find(letter) != std::string_view::npos) return letter;
  }
}

}  // namespace kel
