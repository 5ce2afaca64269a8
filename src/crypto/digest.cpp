#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/log.h"
#include "crypto/crypto.h"

namespace pos::crypto {

namespace {
// A digest that cannot be computed means the crypto library itself is broken; nothing the
// caller could do about it, and carrying on without integrity checks would be worse.
[[noreturn]] void Broken(std::string_view what) {
  log::Fatalf("crypto: {} failed", what);
}
}  // namespace

std::string Sha256(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr) != 1 ||
      len != kSha256Size)
    Broken("SHA-256");
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Sha256Hex(std::string_view data) {
  return HexEncode(Sha256(data));
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC() takes a NULL key pointer as "no key"; an empty key must still be a valid key.
  static const unsigned char kEmpty = 0;
  const void* k = key.empty() ? &kEmpty : static_cast<const void*>(key.data());
  if (HMAC(EVP_sha256(), k, static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
           &len) == nullptr ||
      len != kSha256Size)
    Broken("HMAC-SHA256");
  return std::string(reinterpret_cast<char*>(out), len);
}

struct Sha256Hasher::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
  void Init() {
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) Broken("SHA-256 init");
  }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr) Broken("SHA-256 context");
  state_->Init();
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::Update(std::string_view data) {
  if (data.empty()) return;
  if (EVP_DigestUpdate(state_->ctx, data.data(), data.size()) != 1) Broken("SHA-256 update");
}

std::string Sha256Hasher::Final() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(state_->ctx, out, &len) != 1 || len != kSha256Size)
    Broken("SHA-256 final");
  state_->Init();
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace pos::crypto
