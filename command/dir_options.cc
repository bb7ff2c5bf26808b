// DIR's switches read and its entries sorted.
#include "command/dir_options.h"

#include <algorithm>

#include "platform/dos_path.h"

namespace kel {

namespace {

std::string extension_of(const std::string& name) {
  // The last dot counts, so "A.TAR.GZ" sorts under GZ. A name without a dot, or whose only dot is
  // its first character, has no extension and sorts before those that have one.
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : dos_upper(name.substr(dot + 1));
}

// The attribute letters of /A (D, R, H, S, A, each may be after "-"), which replace any before.
void take_attributes(std::string_view letters, DirOptions& options) {
  options.directories.reset();
  options.read_only.reset();
  options.hidden.reset();
  options.system.reset();
  options.archive.reset();
  options.every_attribute = true;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    bool wanted = true;
    // The "-" turns only the letter right after it: "-HS" means not hidden, but system. A "-" at
    // the very end matches no letter and changes nothing.
    if (letters[i] == '-' && i + 1 < letters.size()) {
      wanted = false;
      ++i;
    }
    if (letters[i] == 'D') options.directories = wanted;
    if (letters[i] == 'R') options.read_only = wanted;
    if (letters[i] == 'H') options.hidden = wanted;
    if (letters[i] == 'S') options.system = wanted;
    if (letters[i] == 'A') options.archive = wanted;
  }
}

}  // namespace

std::optional<std::string> take_dir_switches(const std::string& argument, DirOptions& options,
                                             std::vector<std::string>& paths) {
  std::size_t slash = argument.find('/');
  // Without a slash the whole argument is the path; "*.TXT/w/p" gives "*.TXT" and then goes
  // through "w" and "p". An argument that starts with a slash adds no path.
  if (slash != 0) paths.push_back(argument.substr(0, slash));
  while (slash != std::string::npos) {
    std::size_t next = argument.find('/', slash + 1);
    // For the last switch next is npos, and the length becomes so large that substr stops at the
    // end of the argument.
    std::string text = dos_upper(argument.substr(slash + 1, next - slash - 1));
    std::string shown = "/" + argument.substr(slash + 1, next - slash - 1);
    slash = next;
    bool on = true;
    std::string word = text;
    if (!word.empty() && word[0] == '-') {
      on = false;
      word.erase(0, 1);
    }
    // A bare "/" or "/-" is refused here, before word[0] is read as the letter. Switches taken
    // earlier in the argument stay set in options.
    if (word.empty()) return shown;
    char letter = word[0];
    std::string rest = word.substr(1);
    // "/O:N" is read as "/ON".
    if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
    if ((letter != 'O' && letter != 'A') && !rest.empty()) return shown;
    switch (letter) {
      case 'W':
        options.wide = on;
        break;
      case 'P':
        options.paged = on;
        break;
      case 'S':
        options.subdirectories = on;
        break;
      case 'B':
        options.bare = on;
        break;
      case 'L':
        options.lower = on;
        break;
      case 'O':
        if (rest.find_first_not_of("NESDG-") != std::string::npos) return shown;
        // "/-O" clears the order, and "/O" alone means directories first, then by name.
        options.order = !on ? "" : rest.empty() ? "GN" : rest;
        break;
      case 'A':
        if (rest.find_first_not_of("DRHSA-") != std::string::npos) return shown;
        take_attributes(rest, options);
        break;
      default:
        return shown;
    }
  }
  return std::nullopt;
}

void sort_dir_entries(std::vector<DirEntry>& entries, std::string_view order) {
  if (order.empty()) return;
  auto compare = [order](const DirEntry& a, const DirEntry& b) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      bool reverse = order[i] == '-';
      // Steps from the "-" to the letter it reverses; a "-" with no letter after it ends the
      // comparison. With "-SN" the largest come first, and equal sizes go by name.
      if (reverse && ++i == order.size()) break;
      int difference = 0;
      switch (order[i]) {
        case 'N':
          difference = dos_upper(a.name).compare(dos_upper(b.name));
          break;
        case 'E':
          difference = extension_of(a.name).compare(extension_of(b.name));
          break;
        case 'S':
          // Compared and not subtracted, so a large difference cannot wrap or be cut to fit an
          // int.
          difference = a.info.size < b.info.size ? -1 : a.info.size > b.info.size ? 1 : 0;
          break;
        case 'D':
          difference = a.info.modified < b.info.modified   ? -1
                       : a.info.modified > b.info.modified ? 1
                                                           : 0;
          break;
        case 'G':
          difference = a.info.is_directory == b.info.is_directory ? 0
                       : a.info.is_directory                      ? -1
                                                                  : 1;
          break;
      }
      // The first letter that tells the two apart decides. Equal entries give false both ways,
      // reversed or not, as the sort requires of its comparison.
      if (difference != 0) return reverse ? difference > 0 : difference < 0;
    }
    return false;
  };
  std::stable_sort(entries.begin(), entries.end(), compare);
}

}  // namespace kel
