// The emulator's short names worked out on the host: the hashed names that reach a long-named
// entry whatever the folder holds, and the numbered aliases it gives entries in folder order.
#include "emulator/emulator_names.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kel::emulator {

namespace {

int lower_signed(char c) {
  // The emulator hashes plain chars, which are signed on the hosts it runs on.
  int value = static_cast<signed char>(c);  // NOLINT(bugprone-signed-char-misuse): on purpose
  return value >= 'A' && value <= 'Z' ? value - 'A' + 'a' : value;
}

bool invalid_in_hashed_name(char c) {
  return static_cast<signed char>(c) < 0 || std::strchr("*?<>|\"+=,;[] ~.", c) != nullptr;
}

// The emulator drops a dot that ends a name with no extension, but not from "." or "..".
std::string without_trailing_dot(std::string name) {
  if (name.size() > 1 && name.back() == '.' && name != "..") name.pop_back();
  return name;
}

// The folder's entries as the host reads them, "." and ".." included, as the emulator sees them.
std::vector<std::string> read_folder(const std::string& host_folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(host_folder.c_str()), ::closedir);
  if (!folder) return names;
  while (struct dirent* entry = ::readdir(folder.get())) names.emplace_back(entry->d_name);
  return names;
}

// The numbered aliases of one folder, given out one entry at a time in reading order: an entry
// needs one when its name has blanks, an extension of more than 3, more than 8 before the dot,
// or when its upper-cased name is taken already; the number is one past the highest given to a
// name with the same beginning.
class AliasNumbering {
 public:
  std::string add(const std::string& host_name) {
    std::string whole = upper_letters(host_name);
    bool needs_alias = std::erase(whole, ' ') > 0;
    std::string_view name = whole;
    std::size_t dot = name.find('.');
    if (dot != std::string_view::npos && name.size() - dot > 4) {
      while (!name.empty() && name.front() == '.') name.remove_prefix(1);
      needs_alias = true;
      dot = name.find('.');
    }
    std::size_t length = dot == std::string_view::npos ? name.size() : dot;
    needs_alias = needs_alias || length > 8 || taken(without_trailing_dot(std::string(name)));
    std::string shown;
    if (needs_alias) {
      int number = next_number(name);
      std::string digits = std::to_string(number);
      std::size_t kept = length + digits.size() + 1 > 8 ? 8 - digits.size() - 1 : length;
      shown = std::string(name.substr(0, kept)) + "~" + digits;
      if (dot != std::string_view::npos) {
        shown += name.substr(name.rfind('.'), 4);
        if (shown.size() > 12) shown.resize(12);
      }
      insert_sorted(aliased_, Aliased{shown, number});
    } else {
      shown = std::string(name);
    }
    shown = without_trailing_dot(shown);
    shown_.insert(std::upper_bound(shown_.begin(), shown_.end(), shown), shown);
    return shown;
  }

 private:
  struct Aliased {
    std::string shown;
    int number;
  };

  static void insert_sorted(std::vector<Aliased>& list, Aliased item) {
    auto at = std::upper_bound(list.begin(), list.end(), item.shown,
                               [](const std::string& s, const Aliased& a) { return s < a.shown; });
    list.insert(at, std::move(item));
  }

  bool taken(const std::string& name) const {
    return std::binary_search(shown_.begin(), shown_.end(), name);
  }

  // Compares a whole name with an alias on the alias's beginning, as the emulator does.
  static int compare_beginning(std::string_view name, const std::string& alias) {
    std::size_t tilde = alias.find('~');
    if (tilde == std::string::npos) return name.compare(alias);
    std::size_t count = tilde;
    std::size_t number_size = std::min(alias.find('.', tilde), alias.size()) - tilde;
    std::size_t name_length = std::min<std::size_t>(std::min(name.find('.'), name.size()), 8);
    if (name_length > count + number_size) count = name_length - number_size;
    return std::string_view(name.substr(0, count))
        .compare(std::string_view(alias).substr(0, count));
  }

  int next_number(std::string_view name) const {
    // A binary search for any alias with the same beginning, then on to the last such one.
    long low = 0, high = static_cast<long>(aliased_.size()) - 1;
    int found = 0;
    while (low <= high) {
      long middle = (low + high) / 2;
      int order = compare_beginning(name, aliased_[static_cast<std::size_t>(middle)].shown);
      if (order > 0) {
        low = middle + 1;
      } else if (order < 0) {
        high = middle - 1;
      } else {
        auto at = static_cast<std::size_t>(middle);
        do {
          found = aliased_[at].number;
          ++at;
        } while (at < aliased_.size() && compare_beginning(name, aliased_[at].shown) == 0);
        break;
      }
    }
    return found + 1;
  }

  std::vector<Aliased> aliased_;
  std::vector<std::string> shown_;
};

}  // namespace

char upper_letter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_letters(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper_letter(c);
  return result;
}

std::string lower_letters(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

bool fits_dos_name(std::string_view host_name) {
  if (host_name.empty() || host_name == "." || host_name == "..") return false;
  if (host_name.find(' ') != std::string_view::npos) return false;
  std::size_t dot = host_name.find('.');
  if (dot == std::string_view::npos) return host_name.size() <= 8;
  if (dot == 0 || dot > 8) return false;
  std::string_view extension = host_name.substr(dot + 1);
  return extension.size() <= 3 && extension.find('.') == std::string_view::npos;
}

std::string hashed_short_name(std::string_view host_name) {
  static const char kHashChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  if (host_name.empty()) return {};
  unsigned hash = 0xbeef;
  for (std::size_t i = 0; i + 1 < host_name.size(); ++i) {
    hash = ((hash << 3) ^ (hash >> 5) ^ static_cast<unsigned>(lower_signed(host_name[i])) ^
            (static_cast<unsigned>(lower_signed(host_name[i + 1])) << 8)) &
           0xffff;
  }
  hash =
      ((hash << 3) ^ (hash >> 5) ^ static_cast<unsigned>(lower_signed(host_name.back()))) & 0xffff;
  // The extension starts at the last dot that is neither first nor last.
  std::size_t extension = std::string_view::npos;
  for (std::size_t i = 1; i + 1 < host_name.size(); ++i) {
    if (host_name[i] == '.') extension = i;
  }
  std::string shown;
  for (std::size_t i = 0; i < 4 && i < host_name.size() && i != extension; ++i) {
    shown += invalid_in_hashed_name(host_name[i]) ? '_' : upper_letter(host_name[i]);
  }
  shown.append(5 - shown.size(), '~');
  shown += kHashChars[(hash >> 10) & 0x1f];
  shown += kHashChars[(hash >> 5) & 0x1f];
  shown += kHashChars[hash & 0x1f];
  if (extension != std::string_view::npos) {
    shown += '.';
    for (char c : host_name.substr(extension + 1, 3)) {
      shown += invalid_in_hashed_name(c) ? '_' : upper_letter(c);
    }
  }
  return shown;
}

std::string emulator_name(std::string_view host_name) {
  return fits_dos_name(host_name) ? upper_letters(host_name) : hashed_short_name(host_name);
}

std::optional<std::string> host_entry_for(const std::string& host_folder,
                                          std::string_view emulator_component) {
  std::string wanted = upper_letters(emulator_component);
  std::vector<std::string> names = read_folder(host_folder);
  for (const std::string& name : names) {
    if (fits_dos_name(name) && upper_letters(name) == wanted) return name;
  }
  for (const std::string& name : names) {
    if (name != "." && name != ".." && hashed_short_name(name) == wanted) return name;
  }
  AliasNumbering numbering;
  for (const std::string& name : names) {
    if (numbering.add(name) == wanted && name != "." && name != "..") return name;
  }
  return std::nullopt;
}

}  // namespace kel::emulator
