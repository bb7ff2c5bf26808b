// Takes arbitrary bytes apart as an interpreter command line and checks what the parts may hold.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command/line_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  kel::Result<kel::ParsedLine> result = kel::parse_command_line(line);
  if (!result) return 0;  // refused in words: nothing further to hold
  const kel::ParsedLine& parsed = *result;
  if (parsed.kind == kel::CommandKind::builtin) {
    const auto& names = kel::builtin_names();
    if (std::find(names.begin(), names.end(), parsed.word) == names.end()) std::abort();
  }
  if (parsed.kind == kel::CommandKind::empty && !parsed.arguments.empty()) std::abort();
  for (const std::string& argument : parsed.arguments) {
    if (argument.empty() || argument.find_first_of(" \t") != std::string::npos) std::abort();
  }
  for (const auto& target : {parsed.redirections.input, parsed.redirections.output}) {
    if (target && target->empty()) std::abort();
  }
  return 0;
}
