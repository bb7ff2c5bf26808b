// The archivers' report with its fixed columns, kept in one place so that every line it writes
// is guarded against the marks its readers look for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kel {

// The archivers' report on standard output. Readers of the extractor's report pick names out by
// two fixed columns: a ":" at column 12 marks a file written (name from column 14) and a "!" at
// column 23 an overwrite question (name from column 25). Only those lines may carry those marks;
// every other line is guarded against them. Lines end with CR LF.
inline constexpr std::size_t kFileMarkColumn = 12;
inline constexpr std::size_t kQuestionMarkColumn = 23;

class Report {
 public:
  explicit Report(Platform& platform)
      : platform_(platform), buffered_(!platform.is_device(kStdout)) {}
  // Writes what is held and tells the questions answered blind, when there were any (see below).
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // "  Inflating: NAME": the verb is right-aligned so that the colon stands at column 12.
  void file_line(std::string_view verb, std::string_view name, std::string_view note = {});
  // Writes the question and leaves the line open for the answer.
  void question(std::string_view name);
  // Ends the question line with the answer taken. When standard output is a file, as when the
  // report is captured, the questions are told on standard error once the report ends.
  void answer(std::string_view shown);
  // Any other line: headers, warnings, errors. These lead with fixed words and put names last,
  // so the guard seldom has to shift anything.
  void message(std::string_view text);
  // A line that tells of a failure. When standard output is a file, as when the report is
  // captured, it goes to standard error as well, after the program's name, so a user sees it.
  void problem(std::string_view text);
  void set_program_name(std::string_view name) { program_name_ = name; }
  // Writes the lines held back now.
  void flush();

 private:
  void put(std::string_view bytes);

  Platform& platform_;
  // A report that goes into a file is written in large pieces, a line each costing a write
  // otherwise; it is written out before anything goes to standard error, which may be the same
  // file, and before a question waits for its answer.
  const bool buffered_;
  std::string held_;
  std::string program_name_;
  std::string asked_;                  // the file of the question that waits for its answer
  std::vector<std::string> answered_;  // each question's file and its answer
};

// Formats, without writing; exposed so that the layout can be checked.
std::string file_line_text(std::string_view verb, std::string_view name, std::string_view note);
std::string question_text(std::string_view name);
// Shifts a free line so that it has no ":" at column 12 and no "!" at column 23.
std::string guarded_line(std::string_view text);

}  // namespace kel
