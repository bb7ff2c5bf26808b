// A running batch file: where it is read (a byte offset, so a file changed on disk goes on from
// the same place, as DOS reads it), its parameters, and the labels GOTO looks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/environment.h"
#include "platform/platform.h"

namespace kel {

class BatchFile {
 public:
  // The path is the file's full DOS path, so a change of directory does not lose it; the
  // parameters are %0 (the name as called) and the arguments.
  BatchFile(std::string path, std::vector<std::string> parameters);

  const std::string& path() const { return path_; }
  // The next line without its line end, read from the file as it is now; nothing at its end (or
  // at a Ctrl-Z). A refusal to read ends the file and is given as its error.
  Result<std::optional<std::string>> next_line(Platform& platform);
  // Goes on after the label's line. False when no line holds the label.
  [[nodiscard]] Result<bool> go_to(Platform& platform, std::string_view label);
  // Drops %0; %1 becomes %0, and so on.
  void shift();
  // Another batch file started without CALL takes this one's place, as in DOS.
  void replace(std::string path, std::vector<std::string> parameters);
  bool replaced() const { return replaced_; }
  void clear_replaced() { replaced_ = false; }
  void end() { ended_ = true; }
  bool ended() const { return ended_; }

  // The line with %0 to %9, %NAME% and %% put in place, as DOS does before it reads the line.
  std::string substitute(std::string_view line, const Environment& environment) const;

 private:
  std::string path_;
  std::vector<std::string> parameters_;
  std::size_t shifted_ = 0;
  std::uint64_t offset_ = 0;
  bool ended_ = false;
  bool replaced_ = false;
};

// The label a ":" line names: its first word after the colon, at most 8 characters, upper case.
// Nothing when the line is no label.
std::optional<std::string> label_of(std::string_view line);

}  // namespace kel
