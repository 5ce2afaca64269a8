/*
 * Draws bytes from OpenSSL's random generator and returns an error, not the zero-filled buffer,
 * when it fails.
 */
#include <openssl/rand.h>

#include <climits>

#include "crypto/crypto.h"

namespace pos::crypto {

Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n == 0) return out;
  // RAND_bytes takes an int count, so a larger request must stop before the cast.
  if (n > static_cast<size_t>(INT_MAX)) return Fail("crypto/rand: request too large");
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    return Fail("crypto/rand: random source failed");
  return out;
}

Result<std::string> RandomHex(size_t n) {
  auto bytes = RandomBytes(n);
  if (!bytes) return Fail(bytes.error());
  return HexEncode(*bytes);
}

}  // namespace pos::crypto
