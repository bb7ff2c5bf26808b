// Writing the launcher's request and reading its report; both are lines ending CR LF.
#include "emulator/launcher_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>

#include "base/owned_fd.h"
#include "base/text_lines.h"
#include "emulator/emulator_names.h"

namespace kel::emulator {

namespace {

constexpr std::string_view kTokenWord = "TOKEN ";

// The launcher writes a 16-bit word in decimal: digits only, no sign.
std::optional<int> number_at(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc() || end == rest.data() || value > 0xffff) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return static_cast<int>(value);
}

bool random_bytes(unsigned char* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t now = ::getrandom(bytes + got, size - got, 0);
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) break;
    got += static_cast<std::size_t>(now);
  }
  if (got == size) return true;
  OwnedFd device(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!device.valid()) return false;
  got = 0;
  while (got < size) {
    ssize_t now = ::read(device.get(), bytes + got, size - got);
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) break;
    got += static_cast<std::size_t>(now);
  }
  return got == size;
}

}  // namespace

std::string fresh_token() {
  unsigned char bytes[8] = {};
  if (!random_bytes(bytes, sizeof bytes)) {
    // No random source at all: a mark that still differs from line to line, against a program
    // that merely writes a report of its own.
    static unsigned long long count = 0;
    unsigned long long mixed = static_cast<unsigned long long>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()) ^
                               (static_cast<unsigned long long>(::getpid()) << 40) ^
                               (++count * 0x9e3779b97f4a7c15ULL);
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mixed);
      mixed >>= 8;
    }
  }
  static const char kDigits[] = "0123456789ABCDEF";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xf];
  }
  return token;
}

std::string format_launcher_request(const LauncherRequest& request) {
  std::string text;
  if (!request.token.empty()) text = std::string(kTokenWord) + request.token + "\r\n";
  text += request.program + "\r\n" + request.tail + "\r\n";
  text += std::string(1, request.current_drive) + "\r\n";
  for (const std::string& directory : request.directories) text += directory + "\r\n";
  return text;
}

LauncherReport parse_launcher_report(std::string_view text) {
  LauncherReport report;
  std::vector<std::string_view> lines = text_lines(text);
  if (!lines.empty() && lines[0].starts_with(kTokenWord)) {
    report.token = std::string(lines[0].substr(kTokenWord.size()));
    lines.erase(lines.begin());
  }
  if (lines.empty()) return report;
  static const std::pair<std::string_view, LauncherReport::Kind> kKinds[] = {
      {"EXIT", LauncherReport::Kind::exited},
      {"LOAD", LauncherReport::Kind::load_refused},
      {"BAD", LauncherReport::Kind::bad_program},
      {"SETUP", LauncherReport::Kind::setup_refused},
  };
  std::string_view first = lines[0];
  for (const auto& [word, kind] : kKinds) {
    if (!first.starts_with(word) || (first.size() > word.size() && first[word.size()] != ' ')) {
      continue;
    }
    std::string_view rest = first.substr(word.size());
    std::optional<int> number = number_at(rest);
    if (!number) return report;
    report.kind = kind;
    report.number = *number;
    if (kind == LauncherReport::Kind::exited) report.termination = number_at(rest).value_or(0);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    report.detail = std::string(rest);
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line == "DAMAGED") {
      report.damaged = true;
    } else if (line.starts_with("DRIVE ") && line.size() >= 7) {
      report.current_drive = upper_letter(line[6]);
    } else if (line.size() >= 3 && line[1] == ':' && line[2] == '\\') {
      report.directories[upper_letter(line[0])] = std::string(line.substr(2));
    }
  }
  return report;
}

}  // namespace kel::emulator
