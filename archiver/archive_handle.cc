// Opening an archive for reading over the machine, each refusal of the library put in words.
#include "archiver/archive_handle.h"

#include "archiver/archive_file.h"
#include "archiver/platform_source.h"

namespace kel {

Result<ArchiveHandle> open_archive(FileCalls& platform, const std::string& path) {
  // The library takes an empty file for an empty archive; a user means a file that is not one.
  Result<FileInfo> info = platform.file_info(path);
  if (info && info->size == 0) {
    return Error::in_words("  This is truncated or not a ZIP archive (it is empty): " + path,
                           DosError::bad_format, 0, path);
  }
  // A part of a split archive missing is named, not taken for a file that cannot be opened.
  Result<std::shared_ptr<const ArchiveSpan>> span = find_archive_span(platform, path);
  if (!span) {
    return Error::in_words(span.error().message(), DosError::bad_format, 0, path);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make_platform_source(platform, path, false, &error, 0, *span);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  Result<ArchiveHandle> opened = ArchiveHandle(archive);
  if (!archive) {
    if (source) zip_source_free(source);
    int code = zip_error_code_zip(&error);
    std::string words;
    if (code == ZIP_ER_NOZIP) {
      words = "  This is truncated or not a ZIP archive: " + path;
    } else if (code == ZIP_ER_INCONS) {
      words = "  The archive is damaged: " + path;
    } else {
      words =
          std::string("  The archive cannot be read (") + zip_error_strerror(&error) + "): " + path;
    }
    opened = Error::in_words(std::move(words), DosError::bad_format, 0, path);
  }
  zip_error_fini(&error);
  return opened;
}

zip_t* LibraryArchive::get() {
  if (!handle_ && !tried_) {
    tried_ = true;
    Result<ArchiveHandle> opened = open_archive(platform_, path_);
    if (opened) handle_ = std::move(*opened);
  }
  return handle_.get();
}

}  // namespace kel
