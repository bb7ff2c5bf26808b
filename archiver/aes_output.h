// Members written encrypted with AES, in the AE-2 form of the AES extension: the keys derived
// from the password and a random salt by PBKDF2-HMAC-SHA1, the packed bytes in counter mode,
// a 10-byte authentication code after them and no CRC. libzip writes the headers (method 99 and
// the extension's field) and takes the bytes, made here with nettle, as they are.
#pragma once

#include <zip.h>

#include <string>

#include "archiver/packed_source.h"
#include "archiver/report.h"
#include "platform/platform.h"

namespace kel {

struct AesRequest {
  int strength = 0;          // 0: no AES; 1, 2, 3: 128, 192, 256 bits
  bool traditional = false;  // the old, weak encryption that every reader knows, in its place
  std::string password;
  bool password_given = false;  // on the command line

  bool encrypts() const { return strength != 0 || traditional; }
};

// The warning that "-st" gives.
inline constexpr const char* kTraditionalWarning =
    "Warning: traditional encryption is weak; an archive of it can be opened without the "
    "password in hours. -s (AES) is not, but unzip and DOS's tools read only the weak one";

// Takes "-s" (AES-256), "-s128", "-s192", "-s256", "-st" (traditional encryption) and
// "-pPASSWORD" (which asks for AES-256 when no -s does otherwise): true when the argument is one of
// them, false for any other argument, a refusal in the report's words for a malformed one.
Result<bool> take_aes_switch(const std::string& arg, AesRequest& request);

// The password when encryption is asked for and none was given: the environment's
// PKZIP_PASSWORD, else asked for twice on the terminal. False, with the reason reported, when
// there is none or the two differ.
[[nodiscard]] bool settle_aes_password(Platform& platform, AesRequest& request, Report& report);

// A source over a member's packed source that hands its data over encrypted (stored data put
// into deflate's stored blocks, so the member is always deflated); it owns the packed source.
// Null, with the packed source freed, when there is no memory.
[[nodiscard]] zip_source_t* make_aes_source(zip_source_t* packed_source, const AesRequest& request,
                                            zip_error_t* error);

// Marks the entry as AES-encrypted and deflated; false when this libzip writes no AES headers.
[[nodiscard]] bool seal_aes_member(zip_t* archive, zip_uint64_t index, PackedMember* packed,
                                   const AesRequest& request);

}  // namespace kel
