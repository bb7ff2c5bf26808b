// Reading, layering and writing the emulator's settings files.
#include "emulator/emulator_settings.h"

#include <algorithm>

#include "base/text_lines.h"
#include "emulator/emulator_names.h"

namespace kel::emulator {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The names of sections and settings: letters, digits, "_", "." and "-".
bool is_setting_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  });
}

}  // namespace

Settings Settings::parse(std::string_view text) {
  Settings settings;
  std::string current;
  for (std::string_view raw : text_lines(text)) {
    std::string_view line = trimmed(raw);
    // As the emulator reads its files: a line that begins with "[" heads a section named up to
    // its first "]", whatever follows it, so "[autoexec]x=1" starts the autoexec section.
    if (!line.empty() && line.front() == '[') {
      std::size_t close = line.find(']');
      std::string name = lower_letters(trimmed(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
      current = is_setting_name(name) ? name : std::string();
      continue;
    }
    if (current == "autoexec") {
      if (!line.empty()) settings.autoexec_.emplace_back(line);
      continue;
    }
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || current.empty()) continue;
    // A name the emulator would read otherwise than we do (one that begins a section, say) is
    // no setting of ours, so what is written back is always what was read.
    std::string_view key = trimmed(line.substr(0, equals));
    if (!is_setting_name(key)) continue;
    settings.set(current, key, trimmed(line.substr(equals + 1)));
  }
  return settings;
}

Settings::Section& Settings::section(std::string_view name) {
  std::string key = lower_letters(name);
  for (Section& s : sections_) {
    if (s.name == key) return s;
  }
  sections_.push_back(Section{key, {}});
  return sections_.back();
}

void Settings::set(std::string_view section_name, std::string_view name, std::string_view value) {
  Section& s = section(section_name);
  std::string key = lower_letters(name);
  for (auto& [existing, old] : s.values) {
    if (existing == key) {
      old = std::string(value);
      return;
    }
  }
  s.values.emplace_back(key, std::string(value));
}

std::optional<std::string> Settings::get(std::string_view section_name,
                                         std::string_view name) const {
  std::string section_key = lower_letters(section_name), key = lower_letters(name);
  for (const Section& s : sections_) {
    if (s.name != section_key) continue;
    for (const auto& [existing, value] : s.values) {
      if (existing == key) return value;
    }
  }
  return std::nullopt;
}

void Settings::overlay(const Settings& other) {
  for (const Section& s : other.sections_) {
    for (const auto& [name, value] : s.values) set(s.name, name, value);
  }
  autoexec_.insert(autoexec_.end(), other.autoexec_.begin(), other.autoexec_.end());
}

std::vector<Settings::Entry> Settings::entries() const {
  std::vector<Entry> result;
  for (const Section& s : sections_) {
    for (const auto& [name, value] : s.values) result.push_back(Entry{s.name, name, value});
  }
  return result;
}

void Settings::remove(std::string_view section_name, std::string_view name) {
  std::string section_key = lower_letters(section_name), key = lower_letters(name);
  for (Section& s : sections_) {
    if (s.name == section_key) {
      std::erase_if(s.values, [&](const auto& value) { return value.first == key; });
    }
  }
}

void Settings::remove_section(std::string_view name) {
  std::string key = lower_letters(name);
  std::erase_if(sections_, [&](const Section& s) { return s.name == key; });
}

std::string Settings::format() const {
  std::string text;
  for (const Section& s : sections_) {
    text += "[" + s.name + "]\n";
    for (const auto& [name, value] : s.values) text += name + "=" + value + "\n";
  }
  return text;
}

std::string batch_text(std::string_view text) {
  std::string result;
  for (char c : text) {
    result += c;
    if (c == '%') result += '%';
  }
  return result;
}

std::string default_machine_settings_text() {
  return "# Settings of the DOS emulator for the DOS programs of this machine, in the emulator's\n"
         "# own form. A file NAME.CONF beside a program (GAME.CONF beside GAME.EXE) overrides\n"
         "# them for that program. Lines of an [autoexec] section run inside the emulator just\n"
         "# before the program. Without a display, sound is off unless [mixer] says otherwise.\n"
         "\n"
         "[dosbox]\n"
         "machine=svga_s3\n"
         "memsize=16\n"
         "\n"
         "[cpu]\n"
         "core=auto\n"
         "cputype=auto\n"
         "cycles=auto\n"
         "\n"
         "[kel]\n"
         "# Seconds a DOS program may run without a window before it is stopped (600 unless\n"
         "# set here; 0 for no limit). With a window there is none unless set: closing the\n"
         "# window ends the program. A program's own file may only make it shorter.\n"
         "# timeout=600\n"
         "# Whether a host program (not a DOS one) that lies on a drive of the machine may be\n"
         "# started there; programs out of archives are not to be trusted with the host.\n"
         "host-programs=no\n";
}

}  // namespace kel::emulator
