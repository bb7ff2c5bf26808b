// The loop that reads every field of an exchange file, a dropped step leaving its field empty.
#include "maintenance/field_reading.h"

#include <string>

namespace kel {

std::vector<Text> read_all_fields(Program& program, std::string_view file_name,
                                  const ReadingSteps& steps) {
  constexpr int kFile = 1;
  TextFiles& files = program.files();
  const std::string loop(steps.loop);
  std::vector<Text> fields;

  program.step(steps.open, [&] { files.open_text_file(file_name, kFile, FileMode::read); });
  for (;;) {
    // (a) Only a test that worked and found more text goes on; a dropped test ends the reading.
    bool more = false;
    program.step(loop + "a", [&] { more = !files.end_of_file(kFile); });
    if (!more) break;
    // (b) The entry counts before it is read, so a dropped read leaves it empty.
    fields.emplace_back();
    // (c)
    program.step(loop + "c", [&] { fields.back() = files.read_field(kFile); });
  }
  program.step(steps.close, [&] { files.close_all_files(); });
  return fields;
}

}  // namespace kel
