// The ZIP library's calls for kel, which loads the library when it first needs one rather than
// at every start: most of kel's verbs never open an archive in the process, and loading the
// library, with the cryptography library it brings, was half of kel's start. pkzip and pkunzip,
// which always need it, link it as usual. A call the list below lacks fails kel's link.
#include <dlfcn.h>
#include <zip.h>

#include <string>

namespace {

// The calls kel makes, each a pointer into the loaded library.
#define KEL_LIBZIP_CALLS(CALL)           \
  CALL(zip_close)                        \
  CALL(zip_discard)                      \
  CALL(zip_error_code_zip)               \
  CALL(zip_error_fini)                   \
  CALL(zip_error_init)                   \
  CALL(zip_error_set)                    \
  CALL(zip_error_strerror)               \
  CALL(zip_error_to_data)                \
  CALL(zip_fclose)                       \
  CALL(zip_file_add)                     \
  CALL(zip_file_get_error)               \
  CALL(zip_file_get_external_attributes) \
  CALL(zip_file_set_mtime)               \
  CALL(zip_fopen)                        \
  CALL(zip_fopen_index_encrypted)        \
  CALL(zip_fread)                        \
  CALL(zip_get_error)                    \
  CALL(zip_get_name)                     \
  CALL(zip_get_num_entries)              \
  CALL(zip_open_from_source)             \
  CALL(zip_source_buffer)                \
  CALL(zip_source_free)                  \
  CALL(zip_source_function_create)       \
  CALL(zip_source_zip)                   \
  CALL(zip_stat_index)                   \
  CALL(zip_stat_init)                    \
  CALL(zip_strerror)

struct Library {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name to declare, not a value.
#define KEL_LIBZIP_POINTER(name) decltype(&::name) name = nullptr;
  KEL_LIBZIP_CALLS(KEL_LIBZIP_POINTER)
#undef KEL_LIBZIP_POINTER
  bool loaded = false;
  std::string problem;  // why it is not, in words for a message
};

// Loaded once, by whichever thread asks first; never let go, as the process ends with it.
const Library& library() {
  static const Library loaded = [] {
    Library found;
    void* handle = ::dlopen(KEL_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      found.problem = std::string("the ZIP library cannot be loaded: ") + (why ? why : "");
      return found;
    }
    bool whole = true;
#define KEL_LIBZIP_RESOLVE(name)                                            \
  found.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  whole = whole && found.name != nullptr;
    KEL_LIBZIP_CALLS(KEL_LIBZIP_RESOLVE)
#undef KEL_LIBZIP_RESOLVE
    if (!whole) {
      found = Library{};
      found.problem = "the ZIP library " KEL_LIBZIP_SONAME " lacks a call kel makes";
      return found;
    }
    found.loaded = true;
    return found;
  }();
  return loaded;
}

}  // namespace

// The calls that take an archive, a file or a source need the library loaded, since nothing
// else makes those. The others, on errors, stats and new sources, work without it, and a source
// asked for then fails with the reason the library is missing.

int zip_close(zip_t* archive) { return library().zip_close(archive); }
void zip_discard(zip_t* archive) { library().zip_discard(archive); }
int zip_fclose(zip_file_t* file) { return library().zip_fclose(file); }
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source,
                         zip_flags_t flags) {
  return library().zip_file_add(archive, name, source, flags);
}
zip_error_t* zip_file_get_error(zip_file_t* file) { return library().zip_file_get_error(file); }
int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                     zip_uint8_t* system, zip_uint32_t* attributes) {
  return library().zip_file_get_external_attributes(archive, index, flags, system, attributes);
}
int zip_file_set_mtime(zip_t* archive, zip_uint64_t index, time_t when, zip_flags_t flags) {
  return library().zip_file_set_mtime(archive, index, when, flags);
}
zip_file_t* zip_fopen(zip_t* archive, const char* name, zip_flags_t flags) {
  return library().zip_fopen(archive, name, flags);
}
zip_file_t* zip_fopen_index_encrypted(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                      const char* password) {
  return library().zip_fopen_index_encrypted(archive, index, flags, password);
}
zip_int64_t zip_fread(zip_file_t* file, void* into, zip_uint64_t length) {
  return library().zip_fread(file, into, length);
}
zip_error_t* zip_get_error(zip_t* archive) { return library().zip_get_error(archive); }
const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return library().zip_get_name(archive, index, flags);
}
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  return library().zip_get_num_entries(archive, flags);
}
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  return library().zip_open_from_source(source, flags, error);
}
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length,
                                int free_it) {
  return library().zip_source_buffer(archive, data, length, free_it);
}
zip_source_t* zip_source_zip(zip_t* archive, zip_t* from, zip_uint64_t index, zip_flags_t flags,
                             zip_uint64_t start, zip_int64_t length) {
  return library().zip_source_zip(archive, from, index, flags, start, length);
}
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
  return library().zip_stat_index(archive, index, flags, stat);
}
const char* zip_strerror(zip_t* archive) { return library().zip_strerror(archive); }

void zip_source_free(zip_source_t* source) {
  if (source != nullptr) library().zip_source_free(source);
}

zip_source_t* zip_source_function_create(zip_source_callback callback, void* data,
                                         zip_error_t* error) {
  const Library& zip = library();
  if (!zip.loaded) {
    zip_error_set(error, ZIP_ER_INTERNAL, 0);
    return nullptr;
  }
  return zip.zip_source_function_create(callback, data, error);
}

void zip_error_init(zip_error_t* error) {
  const Library& zip = library();
  if (zip.loaded) return zip.zip_error_init(error);
  *error = zip_error_t{};
}

void zip_error_fini(zip_error_t* error) {
  const Library& zip = library();
  if (zip.loaded) zip.zip_error_fini(error);
}

void zip_error_set(zip_error_t* error, int zip_code, int system_code) {
  const Library& zip = library();
  if (zip.loaded) return zip.zip_error_set(error, zip_code, system_code);
  if (error == nullptr) return;
  error->zip_err = zip_code;
  error->sys_err = system_code;
}

int zip_error_code_zip(const zip_error_t* error) {
  const Library& zip = library();
  return zip.loaded ? zip.zip_error_code_zip(error) : error->zip_err;
}

const char* zip_error_strerror(zip_error_t* error) {
  const Library& zip = library();
  return zip.loaded ? zip.zip_error_strerror(error) : zip.problem.c_str();
}

zip_int64_t zip_error_to_data(const zip_error_t* error, void* data, zip_uint64_t length) {
  const Library& zip = library();
  return zip.loaded ? zip.zip_error_to_data(error, data, length) : -1;
}

void zip_stat_init(zip_stat_t* stat) {
  const Library& zip = library();
  if (zip.loaded) return zip.zip_stat_init(stat);
  *stat = zip_stat_t{};
}
