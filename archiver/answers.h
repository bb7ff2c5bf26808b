// The answer to pkunzip's overwrite question, taken as DOS takes it: one keystroke from a
// terminal, one byte from redirected input.
#pragma once

#include <optional>

#include "platform/platform.h"

namespace kel {

enum class Answer { yes, no, all };

// Takes the answer to an overwrite question from the keyboard. On a terminal one keystroke
// decides: Y, N or A in either case; Escape, Ctrl-C and Enter say no; other keys are passed
// over. From redirected standard input one byte decides, line ends, blanks and tabs passed over;
// a byte other than Y, N or A says no, and so does the end of the input.
Answer read_answer(Platform& platform);

}  // namespace kel
