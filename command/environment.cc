// The interpreter's environment and the two forms it takes for the programs it starts.
#include "command/environment.h"

#include <algorithm>

#include "platform/dos_path.h"

namespace kel {

namespace {

std::string name_of(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

bool same_name(std::string_view entry, std::string_view name) {
  return dos_upper(name_of(entry)) == dos_upper(name);
}

std::vector<std::string> split_on(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool dos_form(std::string_view directory) { return directory.find('/') == std::string_view::npos; }

}  // namespace

Environment::Environment(const std::vector<std::string>& process_entries) {
  std::optional<std::string> carried;
  std::optional<std::string> dos_names;
  for (const std::string& entry : process_entries) {
    std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    std::string_view name(entry.data(), equals), value(entry.data() + equals + 1);
    if (name == kDosPathVariable) {
      carried = std::string(value);
    } else if (name == kDosNamesVariable) {
      dos_names = std::string(value);
    } else if (name == "PATH") {
      host_search_path_ = std::string(value);
    } else {
      entries_.push_back(entry);
    }
  }
  std::string dos_path;
  if (carried) {
    dos_path = *carried;
  } else if (host_search_path_ && dos_form(*host_search_path_)) {
    dos_path = *host_search_path_;
  }
  if (!dos_path.empty()) entries_.push_back("PATH=" + dos_path);
  if (dos_names) {
    for (const std::string& name : split_on(*dos_names, ';')) dos_names_.push_back(dos_upper(name));
  } else {
    dos_names_ = {"COMSPEC", "PATH", "PROMPT"};
  }
  if (find("PATH") != entries_.end() &&
      std::find(dos_names_.begin(), dos_names_.end(), "PATH") == dos_names_.end()) {
    dos_names_.push_back("PATH");
  }
  // DOS always names its interpreter.
  if (!get("COMSPEC")) (void)set("COMSPEC", kMachineInterpreter);
}

bool Environment::is_dos_entry(std::string_view entry) const {
  std::string name = dos_upper(name_of(entry));
  return std::find(dos_names_.begin(), dos_names_.end(), name) != dos_names_.end();
}

std::vector<std::string> Environment::dos_entries() const {
  std::vector<std::string> entries;
  for (const std::string& entry : entries_) {
    if (is_dos_entry(entry)) entries.push_back(entry);
  }
  return entries;
}

std::vector<std::string>::iterator Environment::find(std::string_view name) {
  for (auto at = entries_.begin(); at != entries_.end(); ++at) {
    if (same_name(*at, name)) return at;
  }
  return entries_.end();
}

std::vector<std::string>::const_iterator Environment::find(std::string_view name) const {
  for (auto at = entries_.begin(); at != entries_.end(); ++at) {
    if (same_name(*at, name)) return at;
  }
  return entries_.end();
}

std::size_t Environment::used() const {
  std::size_t bytes = 0;
  for (const std::string& entry : entries_) bytes += entry.size() + 1;
  return bytes;
}

std::optional<std::string> Environment::get(std::string_view name) const {
  auto at = find(name);
  if (at == entries_.end() || !is_dos_entry(*at)) return std::nullopt;
  return at->substr(at->find('=') + 1);
}

bool Environment::set(std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  auto at = find(name);
  std::size_t freed = at == entries_.end() ? 0 : at->size() + 1;
  if (used() - freed + entry.size() + 1 > kRoom) return false;
  // A host variable of that name gives way to DOS's, which now stands last, as DOS's SET puts
  // a new one.
  if (at != entries_.end() && !is_dos_entry(*at)) {
    entries_.erase(at);
    at = entries_.end();
  }
  if (at == entries_.end()) {
    entries_.push_back(std::move(entry));
  } else {
    *at = std::move(entry);
  }
  std::string upper = dos_upper(name);
  if (std::find(dos_names_.begin(), dos_names_.end(), upper) == dos_names_.end()) {
    dos_names_.push_back(std::move(upper));
  }
  return true;
}

void Environment::remove(std::string_view name) {
  auto at = find(name);
  if (at != entries_.end() && is_dos_entry(*at)) entries_.erase(at);
}

std::vector<std::string> Environment::dos_path_directories() const {
  std::vector<std::string> directories;
  for (std::string& part : split_on(get("PATH").value_or(""), ';')) {
    if (dos_form(part)) directories.push_back(std::move(part));
  }
  return directories;
}

std::vector<std::string> Environment::for_program() const {
  std::vector<std::string> entries;
  for (const std::string& entry : entries_) {
    if (same_name(entry, "PATH")) {
      entries.push_back(std::string(kDosPathVariable) + entry.substr(4));
    } else {
      entries.push_back(entry);
    }
  }
  if (host_search_path_) entries.push_back("PATH=" + *host_search_path_);
  std::string names;
  for (const std::string& name : dos_names_) names += (names.empty() ? "" : ";") + name;
  entries.push_back(std::string(kDosNamesVariable) + "=" + names);
  return entries;
}

}  // namespace kel
