// Opening an archive for reading over the machine, each refusal of the library put in words.
#include "archiver/archive_handle.h"

#include "archiver/platform_source.h"

namespace kel {

ArchiveHandle open_archive(Platform& platform, const std::string& path, std::string& problem) {
  // The library takes an empty file for an empty archive; a user means a file that is not one.
  Result<FileInfo> info = platform.file_info(path);
  if (info && info->size == 0) {
    problem = "  This is truncated or not a ZIP archive (it is empty): " + path;
    return ArchiveHandle(nullptr);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make_platform_source(platform, path, false, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    int code = zip_error_code_zip(&error);
    if (code == ZIP_ER_NOZIP) {
      problem = "  This is truncated or not a ZIP archive: " + path;
    } else if (code == ZIP_ER_INCONS) {
      problem = "  The archive is damaged: " + path;
    } else {
      problem =
          std::string("  The archive cannot be read (") + zip_error_strerror(&error) + "): " + path;
    }
  }
  zip_error_fini(&error);
  return ArchiveHandle(archive);
}

}  // namespace kel
