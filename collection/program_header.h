// Whether an archive member is a DOS program that the machine's launcher would load, judged
// from its first bytes and its size as the launcher judges the file: an MZ header that fits the
// file, or a .COM image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kel::collection {

// The bytes of a member's head that the judgement needs.
inline constexpr std::size_t kProgramHeadBytes = 64;

// Why the member would not be loaded as a DOS program; empty when it would be.
std::string program_refusal(std::string_view name, std::string_view head, std::uint64_t size);

// Whether the name is one a DOS program is started by (.EXE or .COM).
bool program_name(std::string_view name);

}  // namespace kel::collection
