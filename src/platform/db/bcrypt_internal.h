#pragma once
// bcrypt hashing of PINs as the back office stores them.
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::db::internal {

// True for texts that already are bcrypt hashes ("$2a$", "$2b$", "$2y$").
bool IsBcryptHash(std::string_view s);
// A new bcrypt hash at cost 10.
Result<std::string> BcryptHash(std::string_view secret);

}  // namespace pos::db::internal
