// kel's calls into the ZIP library when the library cannot be loaded: this program carries the
// forwarding calls with a library name that exists nowhere. Every call that needs no archive
// works or fails with the reason, and none crashes, so kel names why where it would check an
// archive.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>

namespace kel {
namespace {

zip_int64_t no_source(void*, void*, zip_uint64_t, zip_source_cmd_t) { return -1; }

TEST(MissingZipLibrary, ASourceFailsWithTheReasonAndTheErrorCallsStillWork) {
  zip_error_t error;
  zip_error_init(&error);
  EXPECT_EQ(zip_error_code_zip(&error), ZIP_ER_OK);
  EXPECT_EQ(zip_source_function_create(no_source, nullptr, &error), nullptr);
  EXPECT_EQ(zip_error_code_zip(&error), ZIP_ER_INTERNAL);
  std::string words = zip_error_strerror(&error);
  EXPECT_NE(words.find("the ZIP library cannot be loaded"), std::string::npos) << words;
  EXPECT_NE(words.find("libkel-no-such-library.so.0"), std::string::npos) << words;
  zip_error_set(&error, ZIP_ER_MEMORY, 0);
  EXPECT_EQ(zip_error_code_zip(&error), ZIP_ER_MEMORY);
  zip_error_fini(&error);

  zip_stat_t stat;
  zip_stat_init(&stat);
  EXPECT_EQ(stat.valid, 0u);
  zip_source_free(nullptr);
  zip_error_set(nullptr, ZIP_ER_MEMORY, 0);
}

}  // namespace
}  // namespace kel
