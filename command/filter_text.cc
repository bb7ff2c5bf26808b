// Lines read up to the end mark and lines written in blocks, for the filter commands.
#include "command/filter_text.h"

namespace kel {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

}  // namespace

Status TextReader::fill() {
  buffer_.erase(0, at_);
  at_ = 0;
  std::size_t kept = buffer_.size();
  buffer_.resize(kept + kBlock);
  Result<std::size_t> got = platform_.read(handle_, buffer_.data() + kept, kBlock);
  if (!got) {
    buffer_.resize(kept);
    ended_ = true;
    return got.error();
  }
  buffer_.resize(kept + *got);
  std::size_t mark = buffer_.find(kEndOfText, kept);
  if (mark != std::string::npos) {
    buffer_.resize(mark);
    ended_ = true;
  }
  if (*got == 0) ended_ = true;
  return DosError::none;
}

Result<std::optional<std::string>> TextReader::next_line() {
  std::size_t end;
  while ((end = buffer_.find('\n', at_)) == std::string::npos && !ended_) {
    Status filled = fill();
    if (filled.failed()) return filled;
  }
  if (end == std::string::npos) {
    if (at_ == buffer_.size()) return std::optional<std::string>();
    end = buffer_.size();
  }
  std::string text = buffer_.substr(at_, end - at_);
  at_ = end < buffer_.size() ? end + 1 : end;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return std::optional<std::string>(std::move(text));
}

Result<std::string> TextReader::next_bytes() {
  if (at_ == buffer_.size() && !ended_) {
    Status filled = fill();
    if (filled.failed()) return filled;
  }
  std::string bytes = buffer_.substr(at_);
  at_ = buffer_.size();
  return bytes;
}

void TextWriter::write(std::string_view bytes) {
  if (failed_.failed()) return;
  buffer_ += bytes;
  if (buffer_.size() >= kBlock) (void)flush();
}

void TextWriter::line(std::string_view text) {
  write(text);
  write("\r\n");
}

Status TextWriter::flush() {
  std::size_t done = 0;
  while (!failed_.failed() && done < buffer_.size()) {
    Result<std::size_t> put =
        platform_.write(handle_, buffer_.data() + done, buffer_.size() - done);
    if (!put) {
      failed_ = put.error();
    } else if (*put == 0) {
      failed_ = DosError::write_fault;
    } else {
      done += *put;
    }
  }
  buffer_.clear();
  return failed_;
}

}  // namespace kel
