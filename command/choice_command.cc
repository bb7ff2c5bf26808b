// CHOICE: the batch file's menu key. It shows the text and the keys, waits for one of them (from
// the keyboard, or a byte at a time from redirected input) and gives its place among the keys as
// the errorlevel, so IF ERRORLEVEL picks the branch.
#include "command/choice_command.h"

#include <optional>

#include "command/builtins.h"
#include "command/line_parser.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

constexpr int kChoiceFailed = 255;
constexpr int kChoiceBroken = 0;
constexpr int kLongestTimeout = 99;

struct ChoiceRequest {
  std::string keys = "YN";
  bool show_keys = true;
  bool case_sensitive = false;
  std::optional<char> default_key;
  int seconds = 0;
  std::string text;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view take_word(std::string_view& rest) {
  std::size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

std::string_view after_colon(std::string_view value) {
  if (!value.empty() && value.front() == ':') value.remove_prefix(1);
  return value;
}

// "/T:c,nn": the default key and the seconds, 0 to 99.
bool read_timeout(std::string_view value, ChoiceRequest& request) {
  value = after_colon(value);
  if (value.size() < 3 || value[1] != ',') return false;
  std::string_view digits = value.substr(2);
  if (digits.size() > 2) return false;
  int seconds = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
  }
  request.default_key = value[0];
  request.seconds = std::min(seconds, kLongestTimeout);
  return true;
}

// The switches come first; the rest of the line is the text, in quotes where it holds a slash.
std::optional<std::string> read_request(std::string_view tail, ChoiceRequest& request) {
  std::string_view rest = tail;
  while (true) {
    rest = trim_left(rest);
    if (rest.empty() || rest.front() != '/') break;
    std::string_view word = take_word(rest);
    char letter = word.size() >= 2 ? dos_upper(word[1]) : 0;
    std::string_view value = word.substr(std::min<std::size_t>(2, word.size()));
    if (letter == 'C' && !after_colon(value).empty()) {
      request.keys = std::string(after_colon(value));
    } else if (letter == 'N' && value.empty()) {
      request.show_keys = false;
    } else if (letter == 'S' && value.empty()) {
      request.case_sensitive = true;
    } else if (letter == 'T' && read_timeout(value, request)) {
    } else {
      return "Invalid switch - " + std::string(word);
    }
  }
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    rest = rest.substr(1, rest.size() - 2);
  }
  request.text = std::string(rest);
  if (!request.case_sensitive) request.keys = dos_upper(request.keys);
  return std::nullopt;
}

// The key's place among the keys, from 1; 0 when it is none of them.
std::size_t place_of(const ChoiceRequest& request, char key) {
  for (std::size_t i = 0; i < request.keys.size(); ++i) {
    char wanted = request.keys[i];
    if (wanted == key || (!request.case_sensitive && wanted == dos_upper(key))) return i + 1;
  }
  return 0;
}

// The next key: a keystroke of the terminal, waiting at most the seconds when there is a default,
// or a byte of redirected input. Nothing when the time passed or the input has ended.
std::optional<char> next_key(CommandIo& io, const ChoiceRequest& request, bool& timed_out) {
  Platform& platform = io.platform();
  if (io.input() == kStdin && platform.is_device(kStdin)) {
    int wait = request.default_key ? request.seconds * 1000 : -1;
    Result<std::optional<Keystroke>> typed = platform.read_keystroke_within(wait);
    if (!typed) return std::nullopt;
    if (!*typed) {
      timed_out = true;
      return std::nullopt;
    }
    // An extended key (its escape sequence) is none of the keys.
    return (*typed)->bytes.size() == 1 ? (*typed)->bytes[0] : '\0';
  }
  char byte;
  Result<std::size_t> got = platform.read(io.input(), &byte, 1);
  if (!got || *got == 0) return std::nullopt;
  return byte;
}

}  // namespace

ChoiceOutcome choice_command(CommandIo& io, std::string_view tail) {
  ChoiceRequest request;
  if (std::optional<std::string> wrong = read_request(tail, request)) {
    io.line(*wrong);
    return {kChoiceFailed, false};
  }
  if (request.default_key && place_of(request, *request.default_key) == 0) {
    io.line("Timeout default not in specified (or default) choices.");
    return {kChoiceFailed, false};
  }
  std::string prompt = request.text;
  if (request.show_keys) {
    if (!prompt.empty()) prompt += ' ';
    prompt += '[';
    for (std::size_t i = 0; i < request.keys.size(); ++i) {
      if (i > 0) prompt += ',';
      prompt += request.keys[i];
    }
    prompt += "]?";
  }
  io.write(prompt);
  while (true) {
    bool timed_out = false;
    std::optional<char> key = next_key(io, request, timed_out);
    // The default answers when the time is up, and when redirected input ends before a key.
    if (timed_out || !key) key = request.default_key;
    if (!key) {
      // Without a default, DOS would wait for ever on input that has ended.
      io.line("");
      io.line("CHOICE: the input ended before one of the keys came");
      return {kChoiceFailed, false};
    }
    if (*key == '\x03') {
      io.line("^C");
      return {kChoiceBroken, true};
    }
    std::size_t place = place_of(request, *key);
    if (place == 0) {
      // Line ends of redirected input are passed over; any other key is answered with the bell.
      if (*key != '\r' && *key != '\n') io.write("\a");
      continue;
    }
    io.line(std::string(1, request.keys[place - 1]));
    return {static_cast<int>(place), false};
  }
}

}  // namespace kel
