// The refusal value: it stands for its DOS error in comparisons and switches, and says which file
// and why when the host told it.
#include <gtest/gtest.h>

#include <cerrno>
#include <type_traits>

#include "platform/host_platform.h"
#include "platform/result.h"

namespace kel::testing {
namespace {

TEST(Error, StandsForItsDosErrorAndSaysWhatTheHostSaid) {
  Error bare = DosError::path_not_found;
  EXPECT_TRUE(bare == DosError::path_not_found);
  EXPECT_TRUE(bare.failed());
  EXPECT_FALSE(Status(Error::none()).failed());
  EXPECT_EQ(bare.message(), "path not found");
  EXPECT_EQ(bare.about("C:\\GAMES").message(), "C:\\GAMES: path not found");

  Error host = host_error(EACCES, "C:\\SAVE.DAT");
  EXPECT_EQ(host.code(), DosError::access_denied);
  EXPECT_EQ(host.host_errno(), EACCES);
  EXPECT_EQ(host.message(), "C:\\SAVE.DAT: access denied (Permission denied)");
  // A name already given stays; the DOS error alone is what a switch sees.
  EXPECT_EQ(host.about("OTHER").subject(), "C:\\SAVE.DAT");
  switch (host) {
    case DosError::access_denied:
      break;
    default:
      ADD_FAILURE() << "switched on the wrong error";
  }
  EXPECT_EQ(host_error(ENOSPC, "C:\\D", DosError::no_directory_entry).code(),
            DosError::no_directory_entry);

  Error words = Error::in_words("the machine state file is damaged", DosError::device_error);
  EXPECT_EQ(words.message(), "the machine state file is damaged");
  Result<int> refused = words;
  EXPECT_EQ(refused.error().message(), words.message());
  EXPECT_TRUE(refused.error() == DosError::device_error);
}

// A Result is a value or a refusal: success handed to one is refused by the compiler where it can
// see it, and made a named failure where it comes only at run time.
static_assert(!std::is_convertible_v<Success, Result<int>>);
static_assert(!std::is_constructible_v<Result<int>, Success>);

TEST(Result, ASuccessWithoutAValueIsANamedFailure) {
  Status worked = Error::none();
  for (const Result<int>& neither : {Result<int>(worked), Result<int>(DosError::none)}) {
    ASSERT_FALSE(neither.ok());
    EXPECT_TRUE(neither.error().failed());
    EXPECT_EQ(neither.error().message(),
              "internal failure: a result was given success in place of its value");
  }
}

}  // namespace
}  // namespace kel::testing
