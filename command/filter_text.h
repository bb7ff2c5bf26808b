// The text FIND, SORT and MORE take in and give out: lines read up to a Ctrl-Z with either line
// end, and lines written with DOS's, gathered so a long text costs few writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kel {

// DOS's end-of-text mark: nothing after it in a text belongs to the text.
inline constexpr char kEndOfText = '\x1a';

// Reads a handle's text in large blocks: a filter takes all of its input, so nothing after it
// needs to find the rest unread.
class TextReader {
 public:
  TextReader(Platform& platform, Handle handle) : platform_(platform), handle_(handle) {}

  // The next line without its LF or CR LF; nothing after the last. A last line without a line
  // end is a line too.
  Result<std::optional<std::string>> next_line();
  // The next bytes as they stand, up to the end mark; empty at the end.
  Result<std::string> next_bytes();

 private:
  Status fill();

  Platform& platform_;
  Handle handle_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

// Writes through a buffer; the first refusal is kept and later writes are dropped, so a full
// disk stops the output once and the command can say so.
class TextWriter {
 public:
  TextWriter(Platform& platform, Handle handle) : platform_(platform), handle_(handle) {}
  ~TextWriter() { (void)flush(); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void write(std::string_view bytes);
  // The text and a DOS line end.
  void line(std::string_view text);
  // Writes what is gathered; gives the first refusal met so far.
  Status flush();

 private:
  Platform& platform_;
  Handle handle_;
  std::string buffer_;
  Status failed_;
};

}  // namespace kel
