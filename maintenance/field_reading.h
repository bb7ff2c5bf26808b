// Reading an exchange file field by field as numbered steps, shared by the command file and the
// file list so both read to their end the same way whatever step fails.
#pragma once

#include <string_view>
#include <vector>

#include "shared/program.h"
#include "shared/text.h"

namespace kel {

// Every field of an exchange file, in order. A field whose read failed stays empty but still
// counts. A file that cannot be opened, or whose end cannot be tested, reads as ending there, so
// the reading never goes round without end.
struct ReadingSteps {
  std::string_view open;   // place of the opening
  std::string_view loop;   // place of the reading loop; its parts are named loop + "a" and so on
  std::string_view close;  // place of the closing
};
std::vector<Text> read_all_fields(Program& program, std::string_view file_name,
                                  const ReadingSteps& steps);

}  // namespace kel
