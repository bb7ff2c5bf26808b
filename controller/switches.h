// The verbs' switches: each verb's in a table, read wherever they stand among the operands as
// getopt-style tools read them ("--" ends them), and the nearest known word offered for one that
// is not known, so a slip of the fingers is answered with what was meant.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kel {

using Arguments = std::vector<std::string>;

// One switch: "--keep", or "--program" with its value named MEMBER, and a line that tells it.
struct Switch {
  const char* name;
  const char* value;  // the value's name when the switch takes one ("--after SECONDS"), else null
  const char* help;
};

// A verb's switches. Where the first operand ends them, the words after it belong to what the
// verb starts (as kel shell hands its words to the interpreter).
struct SwitchTable {
  std::vector<Switch> switches;
  bool first_operand_ends = false;
};

// The switches given (by name, with the values of each standing in their order; a flag's is
// empty) and the operands in their order.
struct SwitchesRead {
  std::map<std::string, std::vector<std::string>, std::less<>> given;
  Arguments operands;

  bool has(std::string_view name) const { return given.find(name) != given.end(); }
  // The last value given, as a repeated switch that takes one value means.
  std::optional<std::string> value(std::string_view name) const;
  // Every value given, for a switch that may stand more than once.
  std::vector<std::string> values(std::string_view name) const;
};

// Reads the verb's words: "--NAME" and "--NAME=VALUE" before "--" are switches of the table
// (one that takes a value takes the next word when it has no "="); every other word, a lone
// "-" or one word of "-o" included, is an operand. A switch the table lacks is refused, naming
// the nearest one.
[[nodiscard]] Result<SwitchesRead> read_switches(std::string_view verb, const Arguments& words,
                                                 const SwitchTable& table);

// Takes out every standing of a switch that kel's front reads for every verb (--no-wait) where
// the verb's own switches may stand; tells whether there was one.
bool take_front_switch(Arguments& words, std::string_view name, const SwitchTable& table);

// The verb's switches as "kel help VERB" shows them, a line each; empty without any.
std::string describe_switches(const SwitchTable& table, const std::vector<Switch>& front);

// The known word nearest to one that is not known, when one is near enough to be what was meant:
// a letter left out, added, changed or two swapped (two of them in longer words), or the start
// of only one known word.
std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string>& known);

// ": did you mean run?" for the nearest known word, else nothing.
std::string did_you_mean(std::string_view word, const std::vector<std::string>& known);

}  // namespace kel
