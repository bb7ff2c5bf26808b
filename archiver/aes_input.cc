// AES members decrypted with nettle's key derivation, cipher and MAC; see aes_input.h.
#include "archiver/aes_input.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>

#include <cstring>

namespace kel {

namespace {

constexpr std::size_t kCheck = 2;
constexpr std::size_t kAuthentication = 10;
constexpr unsigned kIterations = 1000;

std::size_t key_size(int strength) { return 8 + 8 * static_cast<std::size_t>(strength); }
std::size_t salt_size(int strength) { return 4 + 4 * static_cast<std::size_t>(strength); }

bool read_exactly(PackedInput& in, unsigned char* buffer, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    long read = in.read(buffer + got, count - got);
    if (read <= 0) return false;
    got += static_cast<std::size_t>(read);
  }
  return true;
}

}  // namespace

struct AesInput::State {
  union {
    aes128_ctx aes128;
    aes192_ctx aes192;
    aes256_ctx aes256;
  } cipher;
  hmac_sha1_ctx mac;
  unsigned char counter[16] = {};
  unsigned char stream[16] = {};
  std::size_t used = 16;  // bytes of the key stream already used

  void encrypt(int strength, const unsigned char* in, unsigned char* out) {
    if (strength == 1) aes128_encrypt(&cipher.aes128, 16, out, in);
    if (strength == 2) aes192_encrypt(&cipher.aes192, 16, out, in);
    if (strength == 3) aes256_encrypt(&cipher.aes256, 16, out, in);
  }
};

AesInput::AesInput(PackedInput& raw, int strength, std::uint64_t packed_size, std::string password)
    : raw_(raw), strength_(strength), left_(0), password_(std::move(password)), state_(new State) {
  std::uint64_t overhead = salt_size(strength) + kCheck + kAuthentication;
  left_ = packed_size > overhead ? packed_size - overhead : 0;
}

AesInput::~AesInput() { delete state_; }

Status AesInput::start() {
  auto refused = [](const char* why, DosError code) { return Error::in_words(why, code); };
  if (strength_ < 1 || strength_ > 3) {
    return refused("it is encrypted by a method this program does not know", DosError::bad_format);
  }
  if (password_.empty()) {
    return refused("it is encrypted and no password was given", DosError::access_denied);
  }
  std::size_t keys = key_size(strength_);
  unsigned char salt[16], check[kCheck], derived[2 * 32 + kCheck];
  if (!read_exactly(raw_, salt, salt_size(strength_)) || !read_exactly(raw_, check, kCheck)) {
    return refused("it is damaged (its encryption header ends early)", DosError::bad_format);
  }
  pbkdf2_hmac_sha1(password_.size(), reinterpret_cast<const uint8_t*>(password_.data()),
                   kIterations, salt_size(strength_), salt, 2 * keys + kCheck, derived);
  if (std::memcmp(derived + 2 * keys, check, kCheck) != 0) {
    return refused("the password is wrong", DosError::access_denied);
  }
  if (strength_ == 1) aes128_set_encrypt_key(&state_->cipher.aes128, derived);
  if (strength_ == 2) aes192_set_encrypt_key(&state_->cipher.aes192, derived);
  if (strength_ == 3) aes256_set_encrypt_key(&state_->cipher.aes256, derived);
  hmac_sha1_set_key(&state_->mac, keys, derived + keys);
  return Error::none();
}

long AesInput::read(unsigned char* buffer, std::size_t size) {
  if (size > left_) size = static_cast<std::size_t>(left_);
  if (size == 0) return 0;
  long got = raw_.read(buffer, size);
  if (got <= 0) return got < 0 ? -1 : 0;
  left_ -= static_cast<std::uint64_t>(got);
  hmac_sha1_update(&state_->mac, static_cast<std::size_t>(got), buffer);
  for (long i = 0; i < got; ++i) {
    if (state_->used == 16) {
      for (unsigned char& byte : state_->counter) {  // little-endian, from 1
        if (++byte != 0) break;
      }
      state_->encrypt(strength_, state_->counter, state_->stream);
      state_->used = 0;
    }
    buffer[i] ^= state_->stream[state_->used++];
  }
  return got;
}

bool AesInput::authentic() {
  unsigned char stored[kAuthentication], digest[SHA1_DIGEST_SIZE];
  if (left_ != 0 || !read_exactly(raw_, stored, kAuthentication)) return false;
  hmac_sha1_digest(&state_->mac, SHA1_DIGEST_SIZE, digest);
  return std::memcmp(stored, digest, kAuthentication) == 0;
}

}  // namespace kel
