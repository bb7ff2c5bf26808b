// The report's lines formatted and written, and questions answered blind told once it ends.
#include "archiver/report.h"

#include <algorithm>

namespace kel {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// How much of a report going into a file is held before it is written.
constexpr std::size_t kHeld = 64 * 1024;
// Ends at column 22, so the "!" that follows stands at column 23.
constexpr std::string_view kQuestionLead = "  Warning, file exists";
static_assert(kQuestionLead.size() == kQuestionMarkColumn - 1);

}  // namespace

std::string file_line_text(std::string_view verb, std::string_view name, std::string_view note) {
  std::string line;
  if (verb.size() < kFileMarkColumn - 1) line.assign(kFileMarkColumn - 1 - verb.size(), ' ');
  line += verb.substr(0, kFileMarkColumn - 1);
  line += ": ";
  line += name;
  if (!note.empty()) {
    line += ' ';
    line += note;
  }
  return line;
}

std::string question_text(std::string_view name) {
  std::string line(kQuestionLead);
  line += "! ";
  line += name;
  line += " Overwrite? (Y)es, (N)o, (A)ll: ";
  return line;
}

std::string guarded_line(std::string_view text) {
  std::string line(text);
  // A blank pushed in before a mark moves it on; fixing column 12 first cannot spoil column 23's
  // fix, and inserting at 23 leaves column 12 alone.
  if (line.size() >= kFileMarkColumn && line[kFileMarkColumn - 1] == ':') {
    line.insert(kFileMarkColumn - 1, 1, ' ');
  }
  if (line.size() >= kQuestionMarkColumn && line[kQuestionMarkColumn - 1] == '!') {
    line.insert(kQuestionMarkColumn - 1, 1, ' ');
  }
  return line;
}

void Report::put(std::string_view bytes) {
  if (buffered_) {
    held_ += bytes;
    if (held_.size() >= kHeld) flush();
    return;
  }
  // A report that cannot be written is no reason to stop unpacking.
  (void)platform_.write(kStdout, bytes.data(), bytes.size());
}

void Report::flush() {
  if (held_.empty()) return;
  (void)platform_.write(kStdout, held_.data(), held_.size());  // as put, whatever the disk says
  held_.clear();
}

void Report::file_line(std::string_view verb, std::string_view name, std::string_view note) {
  put(file_line_text(verb, name, note) + std::string(kLineEnd));
}

void Report::question(std::string_view name) {
  put(question_text(name));
  flush();
  asked_ = std::string(name);
}

void Report::answer(std::string_view shown) {
  put(std::string(shown) + std::string(kLineEnd));
  if (!asked_.empty()) answered_.push_back(asked_ + ": " + std::string(shown));
  asked_.clear();
}

Report::~Report() {
  flush();
  // When the report went into a file, the user answered blind; afterwards each question is told
  // on standard error with its file's name, so the user knows what the keys did.
  if (program_name_.empty() || answered_.empty() || platform_.is_device(kStdout)) return;
  for (const std::string& each : answered_) {
    std::string line = program_name_ + ": asked whether to overwrite " + each + "\n";
    (void)platform_.write(kStderr, line.data(), line.size());  // told as far as it can be
  }
}

void Report::message(std::string_view text) {
  // A message never spans lines: the reader would test each piece on its own.
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  put(guarded_line(flat) + std::string(kLineEnd));
}

void Report::problem(std::string_view text) {
  message(text);
  if (program_name_.empty() || platform_.is_device(kStdout)) return;
  flush();
  std::string_view words = text.substr(std::min(text.size(), text.find_first_not_of(' ')));
  std::string line = program_name_ + ": " + std::string(words) + "\n";
  (void)platform_.write(kStderr, line.data(), line.size());  // told as far as it can be
}

}  // namespace kel
