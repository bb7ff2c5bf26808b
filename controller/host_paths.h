// Host paths given where kel wants a DOS path: a refusal names the DOS path that a host path
// inside a drive is on this machine, with the request as it would then be typed, and tells how
// a host folder outside every drive comes into the machine.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Each drive's host folder, by letter.
using DriveRoots = std::map<char, std::string>;

class HostPlatform;
// The machine's drives; none when its state cannot be read.
DriveRoots drive_roots(HostPlatform& platform);

// Notes the verb and its words as given, for the request a refusal suggests instead.
void note_request(const std::string& verb, const std::vector<std::string>& words);

// The noted request with one word put in place of another, quoted for a shell where it needs to
// be: "kel run 'C:\PLAY' GAME.Z". Empty when no request was noted.
std::string request_with(std::string_view given, std::string_view replacement);

// Whether a value given for a DOS path reads as a host path: from the host's root, with no drive
// letter and no backslash.
bool looks_like_host_path(std::string_view given);

// What a refusal tells of a value that reads as a host path: inside a drive, "/home/u/m/c/PLAY
// is C:\PLAY on this machine: kel run 'C:\PLAY' GAME.Z"; outside every drive, how a host folder
// comes into the machine.
struct HostPathHint {
  bool inside = false;
  std::string words;
};
std::optional<HostPathHint> host_path_hint(const DriveRoots& roots, std::string_view given);

// The words of a refusal of a value given for a DOS path: for a host path inside a drive, the
// role ("the program directory", or none) and what the path is on this machine in their place;
// for one outside, the words and how a host folder is mounted; else the words as they are.
std::string refusal_words(const DriveRoots& roots, std::string_view role, std::string words,
                          std::string_view given);

}  // namespace kel
