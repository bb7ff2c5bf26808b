// The numbered text files the programs exchange with the controller through: fields, lines,
// writing anew and appending after the end-of-text mark, every refusal raised as a Failure.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/owned_handle.h"
#include "platform/platform.h"
#include "shared/text.h"

namespace kel {

enum class FileMode { read, write_anew, append };

inline constexpr int kFirstFileNumber = 1;
inline constexpr int kLastFileNumber = 255;

// The numbered open files through which the programs read and write their exchange files. Every
// refusal becomes the failure of the suite's tables, raised as a Failure.
class TextFiles {
 public:
  explicit TextFiles(Platform& platform);
  // Closes what is still open, as close_all_files does, without raising.
  ~TextFiles();  // NOLINT(bugprone-exception-escape): only Failure is raised, and caught
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // The name becomes a full path with the current drive and directory of this moment.
  void open_text_file(std::string_view name, int number, FileMode mode);
  // Writes what is buffered (with a pending cut of old content first) and closes every file.
  void close_all_files();
  bool end_of_file(int number);
  Text read_field(int number);
  Text read_line(int number);
  void write_line(int number, std::string_view text);

  bool any_open() const;

 private:
  struct OpenFile;
  OpenFile& open_file(int number);  // "Bad file name or number" (52) when none is open under it
  OwnedHandle open_handle(const std::string& full_path, FileMode mode);
  void place_after_text(Handle handle);
  void write_out(int number);
  Platform& platform_;
  std::array<std::unique_ptr<OpenFile>, kLastFileNumber + 1> files_;
};

}  // namespace kel
