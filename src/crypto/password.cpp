/*
 * Makes and checks bcrypt hashes with the system's crypt library. BcryptHash and
 * BcryptHashWithSalt share Bcrypt, which turns cost and salt into a setting string and hashes the
 * password under it. BcryptVerify passes the stored hash itself as the setting, since it carries
 * the version, cost and salt, and compares the outcome with it. IsBcryptHash looks at the prefix
 * alone, IsWellFormedBcryptHash at the whole shape.
 */
#include <crypt.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/core.h>

#include "crypto/crypto.h"

namespace pos::crypto {

namespace {
// bcrypt reads at most this many bytes of a password.
constexpr size_t kBcryptMaxPassword = 72;
}  // namespace

bool IsBcryptHash(std::string_view s) {
  return s.starts_with("$2a$") || s.starts_with("$2b$") || s.starts_with("$2y$");
}

namespace {

// `salt` empty: the library draws the salt from the system's random source.
Result<std::string> Bcrypt(std::string_view password, std::string_view salt, int cost) {
  if (password.size() > kBcryptMaxPassword) return Fail("bcrypt: password length exceeds 72 bytes");
  // crypt_rn reads a C string and would stop at the NUL, so passwords differing only after it
  // would share a hash.
  if (password.find('\0') != std::string_view::npos)
    return Fail("bcrypt: password contains a NUL byte");
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost),
                       salt.empty() ? nullptr : salt.data(), static_cast<int>(salt.size()), setting,
                       sizeof setting) == nullptr)
    return Fail(fmt::format("bcrypt: cannot make salt (cost {}): {}", cost, std::strerror(errno)));
  // crypt_data is 32 KiB: keep it off the stack.
  auto data = std::make_unique<crypt_data>();
  // A string_view need not end in NUL, which the C call requires.
  std::string pw(password);
  const char* hash = crypt_rn(pw.c_str(), setting, data.get(), sizeof(crypt_data));
  // The prefix test also refuses a returned text that is no hash, such as a failure token starting
  // with '*'.
  if (hash == nullptr || !IsBcryptHash(hash))
    return Fail(fmt::format("bcrypt: hashing failed: {}", std::strerror(errno)));
  return std::string(hash);
}

}  // namespace

Result<std::string> BcryptHash(std::string_view password, int cost) {
  return Bcrypt(password, {}, cost);
}

Result<std::string> BcryptHashWithSalt(std::string_view password, std::string_view salt16,
                                       int cost) {
  if (salt16.size() != 16) return Fail("bcrypt: salt must be 16 bytes");
  return Bcrypt(password, salt16, cost);
}

bool BcryptVerify(std::string_view hash, std::string_view password) {
  if (!IsBcryptHash(hash)) return false;
  // c_str() would end at a NUL here too, so neither text may hold one.
  if (hash.find('\0') != std::string_view::npos) return false;
  if (password.find('\0') != std::string_view::npos) return false;
  auto data = std::make_unique<crypt_data>();
  std::string h(hash), pw(password);
  const char* out = crypt_rn(pw.c_str(), h.c_str(), data.get(), sizeof(crypt_data));
  if (out == nullptr) return false;  // malformed hash
  // Compares the entire stored text, so extra characters after a valid hash give false.
  return ConstantTimeEqual(out, h);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads the same count from both sides, so the lengths must agree first.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool IsWellFormedBcryptHash(std::string_view s) {
  // The length test comes first and makes the fixed indexes below valid. "$2b$10$" takes 7 of the
  // 60 characters, leaving 53 for salt and digest.
  if (s.size() != 60 || !IsBcryptHash(s)) return false;
  if (s[4] < '0' || s[4] > '9' || s[5] < '0' || s[5] > '9' || s[6] != '$') return false;
  for (char c : s.substr(7)) {
    const bool alphabet = c == '.' || c == '/' || (c >= 'A' && c <= 'Z') ||
                          (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alphabet) return false;
  }
  return true;
}

}  // namespace pos::crypto
