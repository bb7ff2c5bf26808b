// Picking names out of report lines at their fixed columns, and reading the capture file through.
#include "unpack/report_parser.h"

namespace kel {

namespace {

constexpr std::size_t kQuestionMark = 23;  // "!" of an overwrite question
constexpr std::size_t kQuestionName = 25;
constexpr std::size_t kWrittenMark = 12;  // ":" of a file written
constexpr std::size_t kWrittenName = 14;

// The character at a position counted from 1, or 0 when the line is shorter.
char character_at(std::string_view line, std::size_t position) {
  return position <= line.size() ? line[position - 1] : '\0';
}

// From the position to the first space or the end of the line; only a space ends a name.
Text name_from(std::string_view line, std::size_t position) {
  if (position > line.size()) return Text();
  std::string_view rest = line.substr(position - 1);
  return Text(rest.substr(0, rest.find(' ')));
}

}  // namespace

void record_names_of_line(std::string_view line, UnpackList& list) {
  if (character_at(line, kQuestionMark) == '!') list.push_back(name_from(line, kQuestionName));
  if (character_at(line, kWrittenMark) == ':') list.push_back(name_from(line, kWrittenName));
}

UnpackList collect_unpack_list(TextFiles& files) {
  constexpr int kCapture = 1;
  UnpackList list;
  files.open_text_file(kCaptureFile, kCapture, FileMode::read);
  while (!files.end_of_file(kCapture)) record_names_of_line(files.read_line(kCapture), list);
  files.close_all_files();
  return list;
}

}  // namespace kel
