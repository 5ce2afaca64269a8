/*
 * Checks a typed PIN against a stored value that may be a bcrypt hash or plain text, and makes new
 * hashes.
 */
#include "repository/sqlite/cashier_pin.h"

#include "base/text.h"
#include "crypto/crypto.h"

namespace pos::sqlite {

bool PinMatches(std::string_view stored, std::string_view pin) {
  stored = text::TrimSpace(stored);
  // Without this, a blank stored value would equal an empty typed PIN in the comparison below.
  if (stored.empty()) return false;
  if (crypto::IsBcryptHash(stored)) return crypto::BcryptVerify(stored, pin);
  return crypto::ConstantTimeEqual(stored, pin);
}

bool IsPlainPin(std::string_view stored) {
  stored = text::TrimSpace(stored);
  return !stored.empty() && !crypto::IsBcryptHash(stored);
}

Result<std::string> HashPin(std::string_view pin, int cost) { return crypto::BcryptHash(pin, cost); }

}  // namespace pos::sqlite
