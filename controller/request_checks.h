// What the controller checks on the machine before it writes a request: that the directories,
// files and archives a request names are there and fit what the program will do with them, so that
// a request the program would carry out wrongly is refused with its reason and nothing changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/host_paths.h"
#include "platform/host_platform.h"
#include "platform/platform.h"

namespace kel {

// The longest command line the suite's programs can run.
inline constexpr std::size_t kLongestCommandLine = 124;

class RequestChecks {
 public:
  explicit RequestChecks(Platform& platform);
  // On the host's machine, a refusal of a host path names what it is on the machine.
  explicit RequestChecks(HostPlatform& platform);

  // The current drive's home directory, from which the programs start.
  std::string home() const;

  // A path as seen from a directory (a full DOS path with drive): a path with its own drive
  // stays as it is, one from the root goes onto the directory's drive, any other below it.
  std::string seen_from(std::string_view directory, std::string_view path) const;

  // Each check gives what it found or the refusal, in words that say why; the role names the
  // thing in them ("the target directory").

  // An existing directory, as a full DOS path.
  Result<std::string> directory(std::string_view role, std::string_view given,
                                std::string_view full);
  // The same, and on the current drive, where the program works.
  Result<std::string> directory_on_current_drive(std::string_view role, std::string_view given,
                                                 std::string_view full);
  // An existing file; a name with wildcards must match at least one.
  Status file(std::string_view role, std::string_view full);
  // An existing ZIP archive, whole as far as its end record tells.
  Status archive(std::string_view role, std::string_view full);
  // A directory with drive of a list or command file, which the program takes on the current
  // drive without its letter: the letter must be the current drive's and the directory there.
  Result<std::string> listed_directory(std::string_view role, std::string_view given);
  // A command line the program will compose must fit what it can run.
  Status command_line(std::string_view line);
  // A value that goes into a command line as one argument must not hold a blank.
  Status one_word(std::string_view role, std::string_view value);
  // A name alone, without drive or directory.
  Status plain_name(std::string_view role, std::string_view value);
  // The archive name of the run program, which runs the name less its last character followed
  // by "exe": only a name NAME.X gives NAME.exe.
  Status run_archive_form(const std::string& archive);

  // A refusal of the request in words, concerning the named path or value.
  static Error refuse(std::string words, std::string_view subject = {},
                      DosError code = DosError::access_denied);
  // The same for a value the user gave in a role: a host path inside a drive is refused with
  // what it is on this machine in place of the words, one outside with the words and how to
  // mount it.
  Error refuse_given(std::string_view role, std::string words, std::string_view given,
                     std::string_view subject, DosError code) const;

 private:
  Platform& platform_;
  char drive_;
  DriveRoots roots_;
};

// Refused, saying in words why ("is empty (0 bytes), not a ZIP archive"), unless the bytes of the
// file look like a whole ZIP archive. Reads only the file's start and its last 64 KiB.
Status looks_like_whole_zip(FileCalls& platform, std::string_view dos_path);

}  // namespace kel
