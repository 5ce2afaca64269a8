/*
 * Encrypts and decrypts whole strings with AES-256-GCM through OpenSSL's EVP calls. Seal draws a
 * nonce, calls SealAesGcm and puts the nonce in front of the result; Open splits it off and leaves
 * the rest to OpenAesGcm. Both lower functions check the sizes, set up a context of their own and
 * run update, then final. The tag is read after final when encrypting, but must be set before
 * final when decrypting.
 */
#include <openssl/evp.h>

#include <fmt/core.h>

#include "crypto/crypto.h"

namespace pos::crypto {

namespace {

const char kAuthFailed[] = "cipher: message authentication failed";

struct CipherCtx {
  // May be null, which Init reports; the destructor frees the context on every return path and
  // accepts null too.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

Status CheckSizes(std::string_view key, std::string_view nonce) {
  if (key.size() != kAesKeySize)
    return Fail(fmt::format("crypto/aes: invalid key size {}", key.size()));
  if (nonce.size() != kGcmNonceSize) return Fail("cipher: incorrect nonce length given to GCM");
  return Ok();
}

// Sets up AES-256-GCM with a 12-byte nonce for encryption (enc=1) or decryption (enc=0).
Status Init(CipherCtx& c, std::string_view key, std::string_view nonce, int enc) {
  if (c.ctx == nullptr) return Fail("cipher: cannot allocate context");
  // The nonce length is a setting of the chosen cipher, so the cipher comes first, and key and
  // nonce follow once the length is fixed.
  if (EVP_CipherInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(c.ctx, nullptr, nullptr, Bytes(key), Bytes(nonce), enc) != 1)
    return Fail("cipher: cannot set up AES-256-GCM");
  return Ok();
}

}  // namespace

Result<std::string> SealAesGcm(std::string_view key, std::string_view nonce,
                               std::string_view plain) {
  if (auto st = CheckSizes(key, nonce); !st) return Fail(st.error());
  CipherCtx c;
  if (auto st = Init(c, key, nonce, 1); !st) return Fail(st.error());
  // One buffer takes both parts: 5 plain bytes give 21, with the tag starting at offset 5.
  std::string out(plain.size() + kGcmTagSize, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, tail = 0;
  // Empty text skips the update; final still produces a tag, so the result is the 16 tag bytes
  // alone.
  if (!plain.empty() &&
      EVP_EncryptUpdate(c.ctx, dst, &n, Bytes(plain), static_cast<int>(plain.size())) != 1)
    return Fail("cipher: encryption failed");
  if (EVP_EncryptFinal_ex(c.ctx, dst + n, &tail) != 1) return Fail("cipher: encryption failed");
  // GCM adds no padding, so the output is as long as the input; the tag's position below relies on
  // that.
  if (static_cast<size_t>(n + tail) != plain.size()) return Fail("cipher: encryption failed");
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize),
                          dst + plain.size()) != 1)
    return Fail("cipher: cannot read GCM tag");
  return out;
}

Result<std::string> OpenAesGcm(std::string_view key, std::string_view nonce,
                               std::string_view sealed) {
  if (auto st = CheckSizes(key, nonce); !st) return Fail(st.error());
  // Also keeps the subtraction below from wrapping around.
  if (sealed.size() < kGcmTagSize) return Fail(kAuthFailed);
  CipherCtx c;
  if (auto st = Init(c, key, nonce, 0); !st) return Fail(st.error());
  std::string_view body = sealed.substr(0, sealed.size() - kGcmTagSize);
  // Copied because the control call takes a non-const pointer.
  std::string tag(sealed.substr(body.size()));
  std::string out(body.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, tail = 0;
  if (!body.empty() &&
      EVP_DecryptUpdate(c.ctx, dst, &n, Bytes(body), static_cast<int>(body.size())) != 1)
    return Fail(kAuthFailed);
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag.data()) !=
      1)
    return Fail(kAuthFailed);
  // The tag is checked here; nothing decrypted is handed out before it passes.
  if (EVP_DecryptFinal_ex(c.ctx, dst + n, &tail) != 1) return Fail(kAuthFailed);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

Result<std::string> Seal(std::string_view key, std::string_view plain) {
  // GCM loses its protection when a nonce repeats under one key, so each call draws a new one.
  auto nonce = RandomBytes(kGcmNonceSize);
  if (!nonce) return Fail(nonce.error());
  auto sealed = SealAesGcm(key, *nonce, plain);
  if (!sealed) return Fail(sealed.error());
  return *nonce + *sealed;
}

Result<std::string> Open(std::string_view key, std::string_view box) {
  // Only makes the split possible. A box of 12 to 27 bytes passes here and fails in OpenAesGcm for
  // want of a full tag; the shortest that can open is 28 bytes, holding empty text.
  if (box.size() < kGcmNonceSize) return Fail(kAuthFailed);
  return OpenAesGcm(key, box.substr(0, kGcmNonceSize), box.substr(kGcmNonceSize));
}

}  // namespace pos::crypto
