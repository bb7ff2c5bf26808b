// The interpreter's environment: the variables SET, PATH and PROMPT change, which live as long as
// the interpreter and reach every program it starts. DOS's PATH (DOS directories) is kept apart
// from the host's search path, which host programs need to find their own tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Carries DOS's PATH through a host program (kelzip, kel) to the interpreter it starts, whose
// host PATH is the host's search path again.
inline constexpr std::string_view kDosPathVariable = "KEL_DOS_PATH";
// Carries the names of DOS's variables (";" between them) through a host program, so the
// interpreter it starts tells them from the host's again.
inline constexpr std::string_view kDosNamesVariable = "KEL_DOS_VARIABLES";
// The machine's interpreter, which DOS's COMSPEC names when the caller named none.
inline constexpr std::string_view kMachineInterpreter = "C:\\COMMAND.COM";

class Environment {
 public:
  // The room DOS gives an environment at most; the host's own variables count against it too.
  static constexpr std::size_t kRoom = 32768;

  // Takes the process environment apart: DOS's PATH comes from KEL_DOS_PATH when a host program
  // carried it, else from the DOS directories in PATH; the host's PATH becomes the search path.
  // DOS's variables are those KEL_DOS_VARIABLES names, else COMSPEC, PATH and PROMPT; the
  // others are the host's, which only host programs get.
  explicit Environment(const std::vector<std::string>& process_entries);

  // DOS's variables: names compare case-blind, as DOS upper-cases them.
  std::optional<std::string> get(std::string_view name) const;
  // Sets one of DOS's variables. False when it does not fit into the room left; nothing is
  // changed then.
  [[nodiscard]] bool set(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  // DOS's variables as NAME=value, in the order they were made, as SET lists them.
  std::vector<std::string> dos_entries() const;

  // The DOS directories of PATH, in order.
  std::vector<std::string> dos_path_directories() const;
  // What a program gets: PATH is the host's search path, DOS's PATH rides in KEL_DOS_PATH (a
  // DOS program sees it as its PATH; an interpreter a host program starts takes it back).
  std::vector<std::string> for_program() const;

 private:
  std::vector<std::string>::iterator find(std::string_view name);
  std::vector<std::string>::const_iterator find(std::string_view name) const;
  std::size_t used() const;

  bool is_dos_entry(std::string_view entry) const;

  std::vector<std::string> entries_;    // the host's and DOS's, in order
  std::vector<std::string> dos_names_;  // in upper case
  std::optional<std::string> host_search_path_;
};

}  // namespace kel
