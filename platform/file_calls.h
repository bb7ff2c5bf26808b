// The machine's file and directory calls: DOS paths resolved, files opened, read, written and
// named, directories made and listed, names locked. One part of Platform (platform.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kel {

// A file handle of the machine. 0, 1 and 2 are standard input, output and error.
using Handle = int;
inline constexpr Handle kStdin = 0;
inline constexpr Handle kStdout = 1;
inline constexpr Handle kStderr = 2;

enum class Access { read, write, read_write };
enum class Whence { begin, current, end };
// Whether taking a lock that another holder has waits for it or is refused at once.
enum class LockWait { wait, no_wait };

// Where a DOS path leads on the machine.
struct ResolvedPath {
  char drive = 'C';
  std::string
      dos;  // full DOS path with drive, parts in the case they have, e.g. "C:\KEL\KELZIP.DAT"
  std::string host;  // the host path it stands for
  bool exists = false;
  bool is_directory = false;
  // The DOS device the last name stands for ("NUL" for "C:\SUB\NUL.TXT"): it exists, dos is
  // the device's name and host is empty, for no host file stands behind it.
  std::optional<std::string> device;
};

struct FileInfo {
  bool is_directory = false;
  bool is_device = false;  // a DOS device such as NUL, never a file on the disk
  bool read_only = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;    // seconds since 1970, local clock of the host
  std::uint32_t unix_mode = 0;  // permission bits, 0 when the host has none
};

// The attributes DOS gives a file beside read-only (which is FileInfo::read_only, the host's write
// permission): the host has no bits for them, so the machine keeps them beside the file.
struct DosAttributes {
  bool archive = true;  // written since it was last cleared, as DOS marks every file it writes
  bool hidden = false;
  bool system = false;
};

// A change to a file's DosAttributes: each one set, cleared, or left as it is.
struct DosAttributeChange {
  std::optional<bool> archive;
  std::optional<bool> hidden;
  std::optional<bool> system;
};

struct DirEntry {
  std::string name;  // as the host keeps it
  FileInfo info;     // of what a link leads to
  // A symbolic link, which resolving the name checks against the drive; a machine without links
  // leaves it false.
  bool is_link = false;
};

// A directory of the machine looked up once, in which files are made, renamed, removed and given
// their details by name alone, without the whole path being looked up again for each. A name is
// one DOS name under the rules of a path: an existing entry is matched ignoring case, a new one is
// made in upper case, and what is made here is seen by the machine's next lookup at once. One
// handle may serve several threads at once, for different files. Every call is pure, as in
// FileCalls, so a wrapper that hands calls on cannot leave one out.
class DirectoryHandle {
 public:
  virtual ~DirectoryHandle() = default;

  // The directory's full DOS path as the machine spells it, e.g. "C:\OUT\DOCS" ("C:\" for a root).
  [[nodiscard]] virtual const std::string& dos() const = 0;
  // As FileCalls::create_new_file, for the name in this directory.
  virtual Result<Handle> create_new_file(std::string_view name) = 0;
  // A new file with no name yet, for reading and writing, that gets one in this directory only
  // from name_unnamed_file: a file closed before then, or a process cut off, leaves nothing
  // behind. Nothing where the machine or its disk makes no such files (the default handle), and
  // the caller then makes its file under a temporary name and renames it instead.
  virtual Result<std::optional<Handle>> create_unnamed_file() = 0;
  // Gives a file made by create_unnamed_file the name, which no entry may hold yet in any case
  // (already_exists when one does). The file stays open.
  virtual Status name_unnamed_file(Handle file, std::string_view name) = 0;
  // As FileCalls::rename_file, from one name in this directory to another; an existing target is
  // replaced.
  virtual Status rename_file(std::string_view from, std::string_view to) = 0;
  // Swaps a file made through this handle under the name from with the existing file to, in one
  // step, so each name holds one of the two files at every moment; gives the name to as it
  // stands. Nothing where the machine or its disk cannot swap (the default handle) or no plain
  // file is there under to: the caller renames instead.
  virtual Result<std::optional<std::string>> swap_files(std::string_view from,
                                                        std::string_view to) = 0;
  // Opens the file under the name, a temporary of the caller's holding a file it has no more use
  // for (the old file a swap left there), to be written again from its start as a new file of
  // size bytes would be: cheaper than deleting it and making a new one. Nothing where the file
  // must not be written over (another name or another open file holds it, its owner, group or
  // extended attributes are not those of a file made here, its bytes would first be read from
  // the disk) or the machine cannot tell (the default handle): the caller then deletes it and
  // makes a new one. A file reopened holds no more than size bytes and the permission bits given,
  // else those of a new one.
  virtual Result<std::optional<Handle>> reopen_file(std::string_view name, std::uint64_t size,
                                                    std::optional<std::uint32_t> unix_mode) = 0;
  // The name as it stands where the file under it is what a new file of these bytes, this time
  // and these permission bits (else a new file's) made here would be: a plain file of one link,
  // of the owner, group and no attributes of its own that a new one would have. Nothing where it
  // is not, or the machine cannot tell (the default handle): the caller then writes the file.
  virtual Result<std::optional<std::string>> same_file(std::string_view name,
                                                       std::string_view bytes,
                                                       std::int64_t modified,
                                                       std::optional<std::uint32_t> unix_mode) = 0;
  virtual Status delete_file(std::string_view name) = 0;
  virtual Status set_modified(std::string_view name, std::int64_t modified) = 0;
  virtual Status set_unix_mode(std::string_view name, std::uint32_t mode) = 0;
};

// Every call is pure: a machine says what each one does, and a wrapper that hands calls on to
// another machine (the tests' ForwardingPlatform) fails to compile when it leaves one out.
class FileCalls {
 public:
  virtual ~FileCalls() = default;

  // Turns a DOS path into a place on the machine. A missing last part is not a refusal (exists is
  // false and the host path holds the name in upper case); a missing directory on the way is.
  virtual Result<ResolvedPath> resolve(std::string_view dos_path) = 0;

  // Files.
  virtual Result<Handle> open_file(std::string_view dos_path, Access access) = 0;
  // Creates a file, or cuts an existing one to length 0, and opens it for writing.
  virtual Result<Handle> create_file(std::string_view dos_path) = 0;
  // Creates a file that must not exist yet, for reading and writing.
  virtual Result<Handle> create_new_file(std::string_view dos_path) = 0;
  // Reads up to size bytes; 0 at the end of the file.
  virtual Result<std::size_t> read(Handle handle, void* buffer, std::size_t size) = 0;
  // Writes the bytes; fewer than size written means the disk is full.
  virtual Result<std::size_t> write(Handle handle, const void* buffer, std::size_t size) = 0;
  virtual Result<std::uint64_t> seek(Handle handle, std::int64_t offset, Whence whence) = 0;
  // Sets the file's length to the current position.
  virtual Status truncate(Handle handle) = 0;
  virtual Status close(Handle handle) = 0;
  // Whether the handle is a device (a terminal) rather than a file.
  virtual bool is_device(Handle handle) = 0;

  virtual Result<FileInfo> file_info(std::string_view dos_path) = 0;
  virtual Status set_read_only(std::string_view dos_path, bool read_only) = 0;
  // The DOS attributes of an existing file or directory, as DOS gives them to FindFirst. A file
  // the machine keeps none for, a symbolic link among them, has its archive attribute only.
  virtual Result<DosAttributes> dos_attributes(std::string_view dos_path) = 0;
  // Changes them for an existing file or directory; a symbolic link is refused, as is a disk that
  // can keep none (saying why, and naming the file) unless the change leaves nothing to keep.
  virtual Status set_dos_attributes(std::string_view dos_path,
                                    const DosAttributeChange& change) = 0;
  virtual Status set_unix_mode(std::string_view dos_path, std::uint32_t mode) = 0;
  virtual Status set_modified(std::string_view dos_path, std::int64_t modified) = 0;
  // Gives an open file its time and, when given, its permission bits, as set_modified and
  // set_unix_mode do by name but without looking the name up again. False where this machine
  // cannot do it by the handle (the caller then does it by name) or the host refused.
  [[nodiscard]] virtual bool set_file_details(Handle handle, std::int64_t modified,
                                              std::optional<std::uint32_t> unix_mode) = 0;
  virtual Status delete_file(std::string_view dos_path) = 0;
  // Renames a file within its drive; an existing target is replaced.
  virtual Status rename_file(std::string_view from, std::string_view to) = 0;
  // Gives a directory, with all it holds, a new name on its drive in one step: nothing is ever
  // half moved. The new name must not exist yet, nor lie inside the directory; a drive's root
  // keeps its name.
  virtual Status rename_directory(std::string_view from, std::string_view to) = 0;
  // Takes the machine's advisory lock on a name, a DOS path whose file need not exist, for
  // whoever writes it: held, by one holder at a time, until the handle is closed or the process
  // ends. The lock lives outside the drives and makes no file a directory shows. Busy without
  // waiting: lock_violation.
  virtual Result<Handle> lock_name(std::string_view dos_path, LockWait wait) = 0;
  // Whether the file (a DOS path) is removed should a terminate or hang-up signal end this
  // process: a temporary that no normal end would be left to remove. Set while the file lives,
  // cleared when it goes or is handed on; the signal still ends the process as it would.
  virtual void remove_on_ending_signal(std::string_view dos_path, bool removed) = 0;
  // The bytes that can still be written on the disk that holds the path.
  virtual Result<std::uint64_t> free_space(std::string_view dos_path) = 0;

  // Directories.
  virtual Status make_directory(std::string_view dos_path) = 0;
  virtual Status remove_directory(std::string_view dos_path) = 0;
  // The entries of a directory whose names match a DOS wildcard pattern ("*.*" matches every
  // name), sorted by name. Without "." and "..".
  virtual Result<std::vector<DirEntry>> list_directory(std::string_view dos_directory,
                                                       std::string_view pattern) = 0;
  // An existing directory held for making many files in it (open_path_directory where the machine
  // can do no better).
  virtual Result<std::unique_ptr<DirectoryHandle>> open_directory(std::string_view dos_path) = 0;
};

// The directory handle every machine has unless it does better: each call made by the joined
// path, through the machine's own calls by path, and no unnamed files.
Result<std::unique_ptr<DirectoryHandle>> open_path_directory(FileCalls& files,
                                                             std::string_view dos_path);

}  // namespace kel
