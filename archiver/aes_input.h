// AES-encrypted members (the AE-1 and AE-2 extension), read by hand over nettle: the library
// reads them only when built with a cipher library, and Debian's is not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/decoders/method_decoder.h"
#include "platform/result.h"

namespace kel {

// The plain packed bytes of an AES member, from its raw bytes: salt, password check, the
// encrypted bytes (in counter mode, the counter little-endian from 1) and a 10-byte
// authentication code over them.
class AesInput : public PackedInput {
 public:
  // strength 1, 2 or 3 for 128, 192 or 256 bits; packed_size counts every raw byte.
  AesInput(PackedInput& raw, int strength, std::uint64_t packed_size, std::string password);
  ~AesInput() override;
  AesInput(const AesInput&) = delete;
  AesInput& operator=(const AesInput&) = delete;

  // Reads the salt and the password check; refused in the report's words unless the password
  // fits.
  Status start();
  long read(unsigned char* buffer, std::size_t size) override;
  // After the last byte: whether the authentication code matches.
  [[nodiscard]] bool authentic();

 private:
  struct State;
  PackedInput& raw_;
  int strength_;
  std::uint64_t left_;  // encrypted bytes not yet read
  std::string password_;
  State* state_;
};

}  // namespace kel
