// The directory handle's optional calls answered "this machine cannot", once, for the handles
// that do only what every machine does: the default handle, and the machine in memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_calls.h"

namespace kel {

// A handle whose machine makes no unnamed files, swaps nothing and neither writes a file again
// nor compares one: each of those calls says so, and the caller takes the plain road (a
// temporary renamed, a file deleted and made anew, a member written). A handle that does one of
// them better overrides it.
class PlainDirectoryHandle : public DirectoryHandle {
 public:
  Result<std::optional<Handle>> create_unnamed_file() override { return std::optional<Handle>(); }
  Status name_unnamed_file(Handle, std::string_view) override { return DosError::access_denied; }
  Result<std::optional<std::string>> swap_files(std::string_view, std::string_view) override {
    return std::optional<std::string>();
  }
  Result<std::optional<Handle>> reopen_file(std::string_view, std::uint64_t,
                                            std::optional<std::uint32_t>) override {
    return std::optional<Handle>();
  }
  Result<std::optional<std::string>> same_file(std::string_view, std::string_view, std::int64_t,
                                               std::optional<std::uint32_t>) override {
    return std::optional<std::string>();
  }
};

}  // namespace kel
