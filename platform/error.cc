// How a refusal is said: the details an Error carries and the message made of them.
#include "platform/error.h"

#include <cstring>

namespace kel {

Error Error::from_host(DosError code, int host_errno, std::string_view subject) {
  Error error(code);
  error.detail_ = std::make_shared<const Detail>(Detail{host_errno, std::string(subject), {}});
  return error;
}

Error Error::in_words(std::string words, DosError code, int host_errno, std::string_view subject) {
  Error error(code);
  error.detail_ =
      std::make_shared<const Detail>(Detail{host_errno, std::string(subject), std::move(words)});
  return error;
}

const std::string& Error::subject() const {
  static const std::string nothing;
  return detail_ ? detail_->subject : nothing;
}

bool Error::has_words() const { return detail_ && !detail_->words.empty(); }

std::string Error::message() const {
  if (detail_ && !detail_->words.empty()) return detail_->words;
  std::string text;
  if (!subject().empty()) text = subject() + ": ";
  text += describe(code_);
  if (host_errno() != 0) text += std::string(" (") + std::strerror(host_errno()) + ")";
  return text;
}

Error Error::about(std::string_view subject) const {
  if (!failed() || !this->subject().empty()) return *this;
  Error error(code_);
  Detail detail;
  if (detail_) detail = *detail_;
  detail.subject = std::string(subject);
  error.detail_ = std::make_shared<const Detail>(std::move(detail));
  return error;
}

Error Error::success_without_value() {
  return in_words("internal failure: a result was given success in place of its value");
}

std::string_view describe(const Error& error) { return describe(error.code()); }

}  // namespace kel
