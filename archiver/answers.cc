// Reading one answer to an overwrite question from the keyboard or from redirected input.
#include "archiver/answers.h"

namespace kel {

namespace {

std::optional<Answer> answer_for(char c) {
  switch (c) {
    case 'Y':
    case 'y':
      return Answer::yes;
    case 'N':
    case 'n':
      return Answer::no;
    case 'A':
    case 'a':
      return Answer::all;
    default:
      return std::nullopt;
  }
}

}  // namespace

Answer read_answer(Platform& platform) {
  if (platform.is_device(kStdin)) {
    while (true) {
      Result<Keystroke> key = platform.read_keystroke();
      if (!key || key->bytes.empty()) return Answer::no;
      if (key->bytes.size() == 1) {
        char c = key->bytes[0];
        if (auto answer = answer_for(c)) return *answer;
        if (c == '\x1b' || c == '\x03' || c == '\r' || c == '\n') return Answer::no;
      }
    }
  }
  while (true) {
    char c = 0;
    Result<std::size_t> got = platform.read(kStdin, &c, 1);
    if (!got || *got == 0) return Answer::no;
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    return answer_for(c).value_or(Answer::no);
  }
}

}  // namespace kel
