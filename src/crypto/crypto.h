#pragma once
// Checked wrappers over the system's cryptographic libraries: digests, MACs, authenticated
// encryption, base64 and hex codecs, random bytes and password hashes. Binary values travel as
// std::string holding raw bytes. This header stays free of the libraries' own headers.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::crypto {

// --- Digests and MACs -----------------------------------------------------------------------

constexpr size_t kSha256Size = 32;

// The 32-byte SHA-256 digest.
std::string Sha256(std::string_view data);
// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);
// The 32-byte HMAC-SHA256 of `data` under `key`.
std::string HmacSha256(std::string_view key, std::string_view data);

// Incremental SHA-256, for data read in pieces (files).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  void Update(std::string_view data);
  // The 32-byte digest; the hasher starts over afterwards.
  std::string Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// --- AES-256-GCM ----------------------------------------------------------------------------

constexpr size_t kAesKeySize = 32;
constexpr size_t kGcmNonceSize = 12;
constexpr size_t kGcmTagSize = 16;

// Encrypts `plain` with a 32-byte key and a 12-byte nonce, no additional data; gives the
// encrypted bytes followed by the 16-byte tag.
Result<std::string> SealAesGcm(std::string_view key, std::string_view nonce,
                               std::string_view plain);
// Reverses SealAesGcm; a wrong key, altered bytes or a missing tag fail with
// "cipher: message authentication failed".
Result<std::string> OpenAesGcm(std::string_view key, std::string_view nonce,
                               std::string_view sealed);
// Seal with a fresh random nonce: nonce || encrypted bytes || tag.
Result<std::string> Seal(std::string_view key, std::string_view plain);
// Opens the layout Seal writes.
Result<std::string> Open(std::string_view key, std::string_view box);

// --- Codecs ---------------------------------------------------------------------------------

enum class Base64 {
  kStd,     // "+/" alphabet, padded with '='
  kRawStd,  // "+/" alphabet, no padding
  kUrl,     // "-_" alphabet, padded
  kRawUrl,  // "-_" alphabet, no padding
};

std::string EncodeBase64(std::string_view data, Base64 variant = Base64::kStd);
// Strict about the alphabet and the padding of the variant; line breaks are skipped. Errors
// read "illegal base64 data at input byte N".
Result<std::string> DecodeBase64(std::string_view text, Base64 variant = Base64::kStd);

// Lower-case hexadecimal.
std::string HexEncode(std::string_view data);
// Accepts either case; an odd length or a non-hex digit fails.
Result<std::string> HexDecode(std::string_view text);

// --- Randomness -----------------------------------------------------------------------------

// `n` bytes from the cryptographic random source.
Result<std::string> RandomBytes(size_t n);
// `n` random bytes as 2n lower-case hexadecimal digits.
Result<std::string> RandomHex(size_t n);

// --- Passwords ------------------------------------------------------------------------------

constexpr int kBcryptCost = 10;

// True for texts that begin with "$2a$", "$2b$" or "$2y$" (the stored-hash marker the system
// uses everywhere).
bool IsBcryptHash(std::string_view s);
// A complete bcrypt hash: 60 characters, "$2a$"/"$2b$"/"$2y$", a two-digit cost, then the bcrypt
// alphabet. Only such a value may be stored as a PIN as given; anything else is hashed.
bool IsWellFormedBcryptHash(std::string_view s);
// A new "$2b$" hash with a fresh salt. Passwords longer than 72 bytes or holding a NUL byte
// are refused (bcrypt would silently ignore the rest).
Result<std::string> BcryptHash(std::string_view password, int cost = kBcryptCost);
// The same with the 16 salt bytes given: one password and salt always give one hash (for
// documents whose bytes must not change between two writes of unchanged data).
Result<std::string> BcryptHashWithSalt(std::string_view password, std::string_view salt16,
                                       int cost = kBcryptCost);
// True when `password` matches the "$2a$"/"$2b$"/"$2y$" hash; a malformed hash gives false.
bool BcryptVerify(std::string_view hash, std::string_view password);

// Equality of two byte strings in time that depends only on their lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace pos::crypto
