// The DOS path a host path stands for on this machine, told in the refusal of a request.
#include "controller/host_paths.h"

#include <filesystem>

#include "platform/dos_path.h"
#include "platform/host_platform.h"

namespace kel {

namespace {

// Holds the request's words for the whole process: note_request overwrites them and request_with
// reads them. Until note_request runs the list is empty, and so is the line that request_with
// builds.
std::vector<std::string>& noted_request() {
  static std::vector<std::string> words;
  return words;
}

// A word as a POSIX shell takes it back: in single quotes unless it holds only plain letters.
std::string shell_word(std::string_view word) {
  // An empty word is not plain, since unquoted it would vanish from the line; it comes out as ''.
  // The backslash is not in the list either, so C:\PLAY gets its quotes.
  bool plain = !word.empty() && word.find_first_not_of(
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"
                                    "opqrstuvwxyz0123456789._-+=:,/@%") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the word ends the quoting, adds an
  // escaped quote and starts again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::filesystem::path normal(std::string_view path) {
  std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
  // A trailing slash leaves an empty last part, which is dropped so that /m/c/ and /m/c compare
  // alike.
  return normal.has_filename() ? normal : normal.parent_path();
}

// The DOS path below a drive's root of a host path inside it, compared as the host spells both.
std::optional<std::string> inside(const std::string& root, std::string_view host) {
  // Works on the spelling alone: the disk is not asked, so links are not followed and the path
  // need not exist.
  std::filesystem::path relative = normal(host).lexically_relative(normal(root));
  // The comparison goes part by part. With root /m/c, /m/c/play/a gives play/a and so \PLAY\A,
  // while /m/cd gives ../cd and is outside.
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  std::string dos;
  for (const std::filesystem::path& part : relative) {
    if (part == "." || part.empty()) continue;
    dos += "\\" + dos_upper(part.string());
  }
  // The root itself leaves no parts, because "." is skipped, and stands for a lone backslash.
  return dos.empty() ? "\\" : dos;
}

}  // namespace

DriveRoots drive_roots(HostPlatform& platform) {
  DriveRoots roots;
  Result<MachineState> state = platform.store().load();
  if (!state) return roots;
  for (const auto& [letter, drive] : state->drives) roots[letter] = drive.host_root;
  return roots;
}

std::string refusal_words(const DriveRoots& roots, std::string_view role, std::string words,
                          std::string_view given) {
  // With no drives known, nothing can be said of inside or outside, so the words stay as they are.
  std::optional<HostPathHint> hint = roots.empty() ? std::nullopt : host_path_hint(roots, given);
  if (!hint) return words;
  if (hint->inside) return role.empty() ? hint->words : std::string(role) + " " + hint->words;
  return words + "; " + hint->words;
}

void note_request(const std::string& verb, const std::vector<std::string>& words) {
  noted_request() = {"kel", verb};
  noted_request().insert(noted_request().end(), words.begin(), words.end());
}

std::string request_with(std::string_view given, std::string_view replacement) {
  std::string line;
  for (const std::string& word : noted_request()) {
    if (!line.empty()) line += " ";
    // Whole words are compared, so a path that is only part of a longer word stays as typed.
    line += shell_word(word == given ? replacement : word);
  }
  return line;
}

bool looks_like_host_path(std::string_view given) {
  return given.starts_with("/") && given.find('\\') == std::string_view::npos;
}

std::optional<HostPathHint> host_path_hint(const DriveRoots& roots, std::string_view given) {
  if (!looks_like_host_path(given)) return std::nullopt;
  // A drive mounted inside another's folder is the nearer one.
  std::optional<std::string> dos;
  std::size_t longest = 0;
  for (const auto& [letter, root] : roots) {
    std::optional<std::string> below = inside(root, given);
    // Of the roots that hold the path, the longest is the deepest. With C: at /m/c and D: at
    // /m/c/games, /m/c/games/a becomes D:\A.
    if (!below || (dos && root.size() <= longest)) continue;
    dos = std::string(1, letter) + ":" + *below;
    longest = root.size();
  }
  if (dos) {
    std::string request = request_with(given, *dos);
    return HostPathHint{true, std::string(given) + " is " + *dos + " on this machine" +
                                  (request.empty() ? "" : ": " + request)};
  }
  return HostPathHint{false, "as a host path, " + std::string(given) +
                                 " lies outside every drive of this machine (a host folder is "
                                 "used once mounted: kel mount LETTER HOSTFOLDER)"};
}

}  // namespace kel
