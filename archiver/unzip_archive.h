// The archive pkunzip unpacks, opened and checked as a whole before any member is planned: its
// central directory read here where that can be done exactly as the library would, else by the
// library with the layout read beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archiver/archive_file.h"
#include "archiver/archive_handle.h"
#include "archiver/archive_layout.h"
#include "archiver/central_directory.h"
#include "archiver/unzip_plan.h"
#include "platform/platform.h"

namespace kel {

class ArchiveMembers {
 public:
  std::uint64_t count() const;
  // Hands each member in order to visit. False when the directory could not be read again.
  [[nodiscard]] bool each(const std::function<void(const MemberEntry&)>& visit);
  // The library's handle, when the library read the directory.
  ArchiveHandle take_library() { return std::move(library_); }
  // Lets go of the directory and the file, once every member is planned.
  void close();
  // The warning line the archive's files give (bytes before its start), or "".
  std::string warning(const std::string& path) const;

 private:
  friend Result<ArchiveMembers> open_members(Platform& platform, const std::string& path);

  std::shared_ptr<const ArchiveSpan> span_;
  std::unique_ptr<CentralDirectory> directory_;
  std::vector<std::uint64_t> data_starts_;  // by index, where the directory was read here
  ArchiveHandle library_;
  ArchiveLayout layout_;  // where the library read the directory
};

// The member of the central directory read here, as the library gives it.
MemberEntry central_member(const CentralEntry& entry, std::uint64_t data_start);

// Opens the archive and makes the checks of the whole: those the library makes on opening, the
// local headers found and inside the file, and no member's bytes shared with another's or with
// the directory. A refusal says why in the words of the report.
Result<ArchiveMembers> open_members(Platform& platform, const std::string& path);

}  // namespace kel
