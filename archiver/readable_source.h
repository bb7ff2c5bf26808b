// The frame of a libzip source that is only read, written once for the sources the archiver makes
// of its own (a member the jobs packed, an AES member over it): libzip's commands handed to the
// few a readable source answers, its error kept for libzip to ask, the source freed at the end.
#pragma once

#include <zip.h>

namespace kel {

// The base of a readable source: Source answers open(), read(into, length), close() and
// stat(data, length), setting error_ when it refuses, and is made with new, handed to
// zip_source_function_create with callback, and deleted by libzip's last command (its
// destructor lets go of what it reads from).
template <typename Source>
class ReadableSource {
 public:
  ReadableSource(const ReadableSource&) = delete;
  ReadableSource& operator=(const ReadableSource&) = delete;

  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    ReadableSource& frame = *static_cast<Source*>(self);
    return frame.handle(data, length, cmd);
  }

 protected:
  ReadableSource() { zip_error_init(&error_); }
  ~ReadableSource() { zip_error_fini(&error_); }

  zip_error_t error_;

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto& source = static_cast<Source&>(*this);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        return source.open();
      case ZIP_SOURCE_READ:
        return source.read(static_cast<unsigned char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        source.close();
        return 0;
      case ZIP_SOURCE_STAT:
        return source.stat(data, length);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete &source;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

}  // namespace kel
