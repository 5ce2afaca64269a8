#pragma once
// Checking a typed PIN against the stored one, and hashing PINs for storage.
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::sqlite {

inline constexpr int kPinBcryptCost = 10;

// The stored value is trimmed first; empty never matches. A stored "$2a$", "$2b$" or "$2y$"
// value is a bcrypt hash and is verified as one; any other value is a plain PIN that must equal
// `pin` byte for byte (compared in constant time).
bool PinMatches(std::string_view stored, std::string_view pin);
// True for a stored value (after trimming) that is not a bcrypt hash.
bool IsPlainPin(std::string_view stored);
// A bcrypt hash of `pin` with a fresh salt.
Result<std::string> HashPin(std::string_view pin, int cost = kPinBcryptCost);

}  // namespace pos::sqlite
