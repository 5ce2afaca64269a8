/*
 * Recognises bcrypt hashes by prefix and makes new ones through libcrypt with a fresh salt each
 * time.
 */
#include <crypt.h>

#include <memory>
#include <string>

#include "platform/db/bcrypt_internal.h"

namespace pos::db::internal {

bool IsBcryptHash(std::string_view s) {
  return s.starts_with("$2a$") || s.starts_with("$2b$") || s.starts_with("$2y$");
}

Result<std::string> BcryptHash(std::string_view secret) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // Cost 10 means 2^10 = 1024 rounds; the null source makes libcrypt draw its own random bytes.
  if (crypt_gensalt_rn("$2b$", 10, nullptr, 0, salt, sizeof salt) == nullptr) {
    return Fail("bcrypt: generating salt failed");
  }
  auto data = std::make_unique<crypt_data>();  // 32 KiB: keep it off the stack
  const char* out = crypt_rn(std::string(secret).c_str(), salt, data.get(), sizeof(crypt_data));
  // libcrypt reports failure as null or as a text starting with an asterisk.
  if (out == nullptr || out[0] == '*') return Fail("bcrypt: hashing failed");
  return std::string(out);
}

}  // namespace pos::db::internal
