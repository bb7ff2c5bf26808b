// How the DOS emulator shows host names to the programs inside it. It has no long names: a host
// name that is not a DOS 8.3 name appears under a short alias, so every path handed in must be
// spelt in names the emulator knows, and every path it hands back must be read back onto the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kel::emulator {

// A letter, or every letter of a name, as DOS upper-cases them: a to z only, other bytes as they
// are.
char upper_letter(char c);
std::string upper_letters(std::string_view text);
// The letters A to Z made a to z, for the emulator's own names, which it takes in any case.
std::string lower_letters(std::string_view text);

// Whether the emulator shows the host name as it stands (upper-cased): at most 8 characters, a
// dot and at most 3, no blank.
bool fits_dos_name(std::string_view host_name);

// The hashed short name by which the emulator also finds a long-named entry ("LONG~2X1" for
// "LONGDIRECTORY"). It depends on the name alone, never on what else the folder holds, so it can
// be worked out before the emulator starts. Case does not change it.
std::string hashed_short_name(std::string_view host_name);

// The name to hand the emulator for a host entry: the name itself, upper-cased, when it fits,
// else its hashed short name.
std::string emulator_name(std::string_view host_name);

// The numbered alias ("LONGDI~1") that the emulator shows for each entry of a folder, in the
// order it reads the folder. A program that changes into a long-named directory uses these.
// Gives the host entry in the folder that an emulator name stands for: the entry itself, its
// hashed name or its numbered alias.
std::optional<std::string> host_entry_for(const std::string& host_folder,
                                          std::string_view emulator_component);

}  // namespace kel::emulator
