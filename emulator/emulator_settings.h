// The emulator's settings: sections of name=value lines, as its own settings files have them.
// A machine keeps one file of them; a program may carry its own beside it; the run adds what it
// must decide itself. Later layers win, line by line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel::emulator {

// The machine's settings file, in the machine folder.
inline constexpr std::string_view kMachineSettingsName = "emulator.conf";
// A program's own settings file beside it: its name with this extension (GAME.EXE: GAME.CONF).
inline constexpr std::string_view kProgramSettingsExtension = ".CONF";

class Settings {
 public:
  // Reads settings text: "[section]" heads, "name=value" lines, "#" or ";" comments. The lines
  // of the section "autoexec" are kept as they stand, in order.
  static Settings parse(std::string_view text);

  // Sets one value; names of sections and settings are compared without case.
  void set(std::string_view section, std::string_view name, std::string_view value);
  std::optional<std::string> get(std::string_view section, std::string_view name) const;
  // Lays other over this one: its values replace these, its autoexec lines follow these.
  void overlay(const Settings& other);
  // Takes a section out, for the settings that are the machine's and not the emulator's.
  void remove_section(std::string_view section);
  const std::vector<std::string>& autoexec() const { return autoexec_; }
  void set_autoexec(std::vector<std::string> lines) { autoexec_ = std::move(lines); }
  // Every value as (section, name, value), sections and names in lower case, in file order.
  struct Entry {
    std::string section, name, value;
  };
  std::vector<Entry> entries() const;
  void remove(std::string_view section, std::string_view name);

  // The text of a settings file, without the autoexec section.
  std::string format() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
  };
  Section& section(std::string_view name);

  std::vector<Section> sections_;
  std::vector<std::string> autoexec_;
};

// A text for a line of the emulator's start-up batch: "%" doubled, as a batch line expands it.
std::string batch_text(std::string_view text);

// What a new machine's settings file holds: the settings users change most, with comments.
std::string default_machine_settings_text();

}  // namespace kel::emulator
