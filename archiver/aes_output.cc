// AES members written with nettle's key derivation, cipher and MAC; see aes_output.h.
#include "archiver/aes_output.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archiver/password.h"
#include "archiver/readable_source.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

constexpr std::size_t kCheck = 2;
constexpr std::size_t kAuthentication = 10;
constexpr unsigned kIterations = 1000;
// Deflate's stored blocks hold at most so many bytes each, after a header of five.
constexpr std::size_t kStoredBlock = 65535;

std::size_t key_size(int strength) { return 8 + 8 * static_cast<std::size_t>(strength); }
std::size_t salt_size(int strength) { return 4 + 4 * static_cast<std::size_t>(strength); }

zip_uint16_t encryption_method(int strength) {
  return strength == 1 ? ZIP_EM_AES_128 : strength == 2 ? ZIP_EM_AES_192 : ZIP_EM_AES_256;
}

class AesSource : public ReadableSource<AesSource> {
 public:
  AesSource(zip_source_t* inner, const AesRequest& request)
      : inner_(inner), strength_(request.strength), password_(request.password) {}
  ~AesSource() {
    zip_source_free(inner_);  // frees the packed member too
    std::fill(password_.begin(), password_.end(), '\0');
  }
  AesSource(const AesSource&) = delete;
  AesSource& operator=(const AesSource&) = delete;

 private:
  friend class ReadableSource<AesSource>;

  void close() { zip_source_close(inner_); }

  void take_inner_error() {
    zip_error_t* inner = zip_source_error(inner_);
    zip_error_set(&error_, zip_error_code_zip(inner), zip_error_code_system(inner));
  }

  zip_int64_t stat(void* data, zip_uint64_t length) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
    if (!st) return -1;
    if (zip_source_stat(inner_, st) != 0) {
      take_inner_error();
      return -1;
    }
    if (st->valid & ZIP_STAT_COMP_METHOD) {
      if (st->comp_method == ZIP_CM_STORE) framed_ = true;
      st->comp_method = ZIP_CM_DEFLATE;
    }
    if (st->valid & ZIP_STAT_SIZE) size_ = st->size;
    // The packed size grows by the salt, the check, the code and any block headers; libzip
    // measures it as it writes.
    st->valid &= ~static_cast<zip_uint64_t>(ZIP_STAT_COMP_SIZE);
    st->crc = 0;  // AE-2: the authentication code stands in for it
    st->encryption_method = encryption_method(strength_);
    st->valid |= ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    return sizeof(zip_stat_t);
  }

  zip_int64_t open() {
    std::size_t keys = key_size(strength_), salt = salt_size(strength_);
    unsigned char header[16 + kCheck], derived[2 * 32 + kCheck];
    if (::getrandom(header, salt, 0) != static_cast<ssize_t>(salt)) {
      zip_error_set(&error_, ZIP_ER_INTERNAL, errno);
      return -1;
    }
    pbkdf2_hmac_sha1(password_.size(), reinterpret_cast<const uint8_t*>(password_.data()),
                     kIterations, salt, header, 2 * keys + kCheck, derived);
    if (strength_ == 1) aes128_set_encrypt_key(&cipher_.aes128, derived);
    if (strength_ == 2) aes192_set_encrypt_key(&cipher_.aes192, derived);
    if (strength_ == 3) aes256_set_encrypt_key(&cipher_.aes256, derived);
    hmac_sha1_set_key(&mac_, keys, derived + keys);
    std::memcpy(header + salt, derived + 2 * keys, kCheck);
    std::fill(std::begin(derived), std::end(derived), 0);
    if (zip_source_open(inner_) != 0) {
      take_inner_error();
      return -1;
    }
    ready_.assign(header, header + salt + kCheck);
    at_ = 0;
    std::fill(std::begin(counter_), std::end(counter_), 0);
    used_ = 16;
    block_left_ = 0;
    plain_left_ = size_;
    last_block_ = false;
    finished_ = false;
    return 0;
  }

  zip_int64_t read(unsigned char* into, zip_uint64_t length) {
    zip_uint64_t given = 0;
    while (given < length) {
      if (at_ == ready_.size()) {
        if (finished_) break;
        at_ = 0;
        if (!make_more()) return -1;
        continue;
      }
      std::size_t take = std::min<std::size_t>(ready_.size() - at_, length - given);
      std::memcpy(into + given, ready_.data() + at_, take);
      at_ += take;
      given += take;
    }
    return static_cast<zip_int64_t>(given);
  }

  // Fills ready_ with the next encrypted bytes, and the authentication code after the last.
  bool make_more() {
    unsigned char plain[64 * 1024];
    std::size_t count = 0;
    std::size_t room = sizeof plain;
    if (framed_) {
      if (block_left_ == 0 && !last_block_) {
        // A stored block's header: the final flag, then its length and the length's complement.
        auto block = static_cast<std::size_t>(std::min<std::uint64_t>(plain_left_, kStoredBlock));
        last_block_ = block == plain_left_;
        plain[0] = last_block_ ? 1 : 0;
        plain[1] = static_cast<unsigned char>(block & 0xff);
        plain[2] = static_cast<unsigned char>(block >> 8);
        plain[3] = static_cast<unsigned char>(~block & 0xff);
        plain[4] = static_cast<unsigned char>((~block >> 8) & 0xff);
        count = 5;
        block_left_ = block;
      }
      room = std::min(sizeof plain - count, block_left_);
    }
    if (room > 0) {
      zip_int64_t got = zip_source_read(inner_, plain + count, room);
      if (got < 0 || (got == 0 && framed_)) {  // framed: the file ended before its size
        if (got < 0) take_inner_error();
        if (got == 0) zip_error_set(&error_, ZIP_ER_READ, EIO);
        return false;
      }
      count += static_cast<std::size_t>(got);
      if (framed_) {
        block_left_ -= static_cast<std::size_t>(got);
        plain_left_ -= static_cast<std::uint64_t>(got);
      }
      if (got == 0) finished_ = true;
    }
    if (framed_ && last_block_ && block_left_ == 0) finished_ = true;
    encrypt(plain, count);
    ready_.assign(plain, plain + count);
    if (finished_) {
      unsigned char digest[SHA1_DIGEST_SIZE];
      hmac_sha1_digest(&mac_, SHA1_DIGEST_SIZE, digest);
      ready_.insert(ready_.end(), digest, digest + kAuthentication);
    }
    return true;
  }

  void encrypt(unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (used_ == 16) {
        for (unsigned char& byte : counter_) {  // little-endian, from 1
          if (++byte != 0) break;
        }
        if (strength_ == 1) aes128_encrypt(&cipher_.aes128, 16, key_stream_, counter_);
        if (strength_ == 2) aes192_encrypt(&cipher_.aes192, 16, key_stream_, counter_);
        if (strength_ == 3) aes256_encrypt(&cipher_.aes256, 16, key_stream_, counter_);
        used_ = 0;
      }
      bytes[i] ^= key_stream_[used_++];
    }
    hmac_sha1_update(&mac_, count, bytes);
  }

  zip_source_t* inner_;
  int strength_;
  std::string password_;
  union {
    aes128_ctx aes128;
    aes192_ctx aes192;
    aes256_ctx aes256;
  } cipher_{};
  hmac_sha1_ctx mac_{};
  unsigned char counter_[16] = {};
  unsigned char key_stream_[16] = {};
  std::size_t used_ = 16;
  bool framed_ = false;  // the data comes stored and goes into stored blocks
  std::uint64_t size_ = 0;
  std::uint64_t plain_left_ = 0;  // file bytes not yet framed
  std::size_t block_left_ = 0;    // bytes still to come in the current stored block
  bool last_block_ = false;       // the current stored block is the final one
  bool finished_ = false;         // the last bytes and the code are in ready_
  std::vector<unsigned char> ready_;
  std::size_t at_ = 0;
};

}  // namespace

Result<bool> take_aes_switch(const std::string& arg, AesRequest& request) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  char letter = dos_upper(arg[1]);
  std::string rest = arg.substr(2);
  if (letter == 'P') {
    request.password = rest;
    request.password_given = true;
    if (request.strength == 0 && !request.traditional) request.strength = 3;
    if (rest.empty()) {
      return Error::in_words("The switch -p needs the password right after it (-pPASSWORD)",
                             DosError::bad_name, 0, arg);
    }
    return true;
  }
  if (letter != 'S') return false;
  request.traditional = false;
  if (rest == "t" || rest == "T") {
    request.strength = 0;
    request.traditional = true;
  } else if (rest.empty() || rest == "256") {
    request.strength = 3;
  } else if (rest == "192") {
    request.strength = 2;
  } else if (rest == "128") {
    request.strength = 1;
  } else {
    return Error::in_words("The switch -s takes 128, 192 or 256 bits, or t: " + arg,
                           DosError::bad_name, 0, arg);
  }
  return true;
}

bool settle_aes_password(Platform& platform, AesRequest& request, Report& report) {
  if (!request.encrypts() || request.password_given) return true;
  std::optional<std::string> from_environment = environment_value(platform, "PKZIP_PASSWORD");
  if (from_environment && !from_environment->empty()) {
    request.password = *from_environment;
    return true;
  }
  request.password = ask_password(platform, "Password: ");
  if (request.password.empty()) {
    report.problem("No password was given; nothing was added");
    return false;
  }
  if (ask_password(platform, "Password again: ") != request.password) {
    report.problem("The two passwords differ; nothing was added");
    return false;
  }
  return true;
}

zip_source_t* make_aes_source(zip_source_t* packed_source, const AesRequest& request,
                              zip_error_t* error) {
  auto* state = new AesSource(packed_source, request);
  zip_source_t* source = zip_source_function_create(AesSource::callback, state, error);
  if (!source) delete state;  // and the packed source with it
  return source;
}

bool seal_aes_member(zip_t* archive, zip_uint64_t index, PackedMember* packed,
                     const AesRequest& request) {
  packed->method = ZIP_CM_DEFLATE;
  packed->method_fixed = true;
  zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 0);
  return zip_file_set_encryption(archive, index, encryption_method(request.strength), nullptr) == 0;
}

}  // namespace kel
