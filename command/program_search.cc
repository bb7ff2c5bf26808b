// The search for a program file by the names DOS tries, in the machine first, then on the host.
#include "command/program_search.h"

#include <optional>

#include "command/dos_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

bool names_a_place(std::string_view word) {
  return word.find(':') != std::string_view::npos || word.find('\\') != std::string_view::npos;
}

// A name the host may know a program by: not empty, no folder in it and not "." or "..", so a
// search beside the interpreter or on the host's path never lands on a folder.
bool is_plain_host_name(std::string_view word) {
  return word.find_first_not_of('.') != std::string_view::npos &&
         word.find('/') == std::string_view::npos;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// The names to try in a DOS directory: the name as given when it has an extension, else with
// each of the extensions of a program, in the order DOS tries them.
std::vector<std::string> dos_names_for(std::string_view word) {
  if (split_last_name(word).name.find('.') != std::string::npos) return {std::string(word)};
  std::string base(word);
  return {base + ".COM", base + ".EXE", base + ".BAT"};
}

std::optional<ProgramCandidate> find_in_machine(Platform& platform, std::string_view word) {
  for (const std::string& name : dos_names_for(word)) {
    Result<ResolvedPath> place = platform.resolve(name);
    if (!place || !place->exists || place->is_directory || place->device) continue;
    ProgramCandidate found;
    found.host_path = place->host;
    found.shown_name = place->dos;
    found.batch = dos_upper(split_last_name(place->dos).name).ends_with(".BAT");
    found.in_machine = true;
    return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProgramCandidate> find_dos_program(Platform& platform, std::string_view word,
                                                 const std::vector<std::string>& dos_path) {
  if (std::optional<ProgramCandidate> found = find_in_machine(platform, word)) return found;
  if (names_a_place(word)) return std::nullopt;
  for (const std::string& directory : dos_path) {
    if (std::optional<ProgramCandidate> found =
            find_in_machine(platform, join_dos(directory, word))) {
      return found;
    }
  }
  return std::nullopt;
}

std::vector<ProgramCandidate> program_candidates(Platform& platform, std::string_view word,
                                                 const std::vector<std::string>& dos_path) {
  if (std::optional<ProgramCandidate> found = find_dos_program(platform, word, dos_path)) {
    return {*found};
  }
  if (names_a_place(word) || !is_plain_host_name(word)) return {};
  std::vector<ProgramCandidate> candidates;
  std::string host_name = lower(word);
  ProgramCandidate beside;
  beside.host_path = platform.program_directory() + "/" + host_name;
  beside.shown_name = host_name;
  beside.may_be_missing = true;
  candidates.push_back(beside);
  if (std::optional<std::string> on_path = platform.find_host_program(host_name)) {
    ProgramCandidate host;
    host.host_path = *on_path;
    host.shown_name = host_name;
    candidates.push_back(host);
  }
  return candidates;
}

}  // namespace kel
