// A libzip source over a file of the machine: the archivers' only road to archive files, so that
// they find and replace them through the Platform as every other program does.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>

#include "archiver/archive_file.h"
#include "platform/file_calls.h"

namespace kel {

// A libzip source over one file of the machine, read through the Platform, so that archives and
// the files put into them are found the way every other program finds them.
//
// A writable source also lets libzip replace the file: the new archive is written to a temporary
// file in the same directory and renamed over the old one only when libzip commits it whole; a
// rollback deletes the temporary and leaves the old archive as it was.
//
// The new archive starts with the first keep_front bytes of the old one, as a self-extracting
// archive starts with its program; the library's offsets then count them, since it takes every
// offset from where writing stands.
//
// Each source holds its own handle, so every worker can open the same archive on its own. The
// archive is read as its span says (its parts, its directory made right), found on the first
// look at it unless given.
zip_source_t* make_platform_source(FileCalls& platform, const std::string& dos_path, bool writable,
                                   zip_error_t* error, std::uint64_t keep_front = 0,
                                   std::shared_ptr<const ArchiveSpan> span = nullptr);

// The DOS directory part of a path with its trailing separator ("" for a bare name).
std::string dos_directory_prefix(const std::string& dos_path);

}  // namespace kel
