/*
 * Keeps the SAP settings in a JSON file of their own and encrypts credentials for storage. Encrypt
 * and Decrypt share one text format, told from plain text by its prefix, so records with both
 * kinds of value can be read. LoadSAP and SaveSAP move the record to and from disk as it stands;
 * EncryptSAPCredentials changes it in place as a separate step.
 */
#include <fmt/core.h>

#include <cstdlib>

#include "base/files.h"
#include "base/text.h"
#include "config/config.h"
#include "config/config_json.h"
#include "config/side_files.h"
#include "crypto/crypto.h"

namespace pos::config {

namespace {

constexpr std::string_view kPrefix = "enc:";
constexpr char kEmptyKey[] = "clave de cifrado vacía (auth.session_secret)";

bool IsEncrypted(std::string_view v) {
  return v.starts_with(kPrefix);
}

}  // namespace

// The result is the prefix, then Base64 of the nonce followed by the sealed bytes. The key is the
// SHA-256 of the trimmed secret, so blanks around the secret do not matter. Empty or already
// prefixed input comes back before the secret is checked.
Result<std::string> Encrypt(std::string_view secret, std::string_view plain) {
  if (plain.empty()) return std::string();
  if (IsEncrypted(plain)) return std::string(plain);
  std::string_view s = text::TrimSpace(secret);
  if (s.empty()) return Fail(kEmptyKey);
  std::string key = crypto::Sha256(s);
  // A new nonce for each call, since GCM must not reuse one under the same key; encrypting the
  // same text twice gives different results.
  auto nonce = crypto::RandomBytes(crypto::kGcmNonceSize);
  if (!nonce) return Fail("generando nonce", nonce.error());
  auto sealed = crypto::SealAesGcm(key, *nonce, plain);
  if (!sealed) return Fail("creando gcm", sealed.error());
  return std::string(kPrefix) + crypto::EncodeBase64(*nonce + *sealed);
}

Result<std::string> Decrypt(std::string_view secret, std::string_view value) {
  if (value.empty()) return std::string();
  if (!IsEncrypted(value)) return std::string(value);
  std::string_view s = text::TrimSpace(secret);
  if (s.empty()) return Fail(kEmptyKey);
  auto box = crypto::DecodeBase64(value.substr(kPrefix.size()));
  if (!box) return Fail("decodificando valor cifrado", box.error());
  std::string key = crypto::Sha256(s);
  // Must precede the split below: substr throws when its start lies past the end.
  if (box->size() < crypto::kGcmNonceSize) return Fail("valor cifrado corrupto (muy corto)");
  auto plain = crypto::OpenAesGcm(key, std::string_view(*box).substr(0, crypto::kGcmNonceSize),
                                  std::string_view(*box).substr(crypto::kGcmNonceSize));
  if (!plain) return Fail("descifrando (clave incorrecta o dato alterado)", plain.error());
  return *plain;
}

std::optional<SAPConfig> LoadSAP(const std::string& path) {
  SideFile f = ReadSideFile(path);
  if (f.state != SideFile::kRead) return std::nullopt;
  auto doc = json::Parse(f.text);
  SAPConfig sap;
  Status st = doc ? ReadSAPJSON(*doc, sap) : Status(Fail(doc.error()));
  if (st) return sap;
  // Bad JSON and wrong types end here; ReadSideFile has already dealt with an unreadable file. The
  // caller gets nullopt for these and for a missing file alike.
  MoveAsideBad(path, st.error());
  return std::nullopt;
}

Status SaveSAP(const std::string& path, const SAPConfig& sap) {
  std::string out = json::WriteIndent(SAPToJSON(sap), "  ") + "\n";
  std::lock_guard lock(FileWriteMutex());
  if (auto st = files::WriteAtomic(path, out, 0600); !st)
    return Fail(fmt::format("writing sap config file {}", path), st.error());
  return Ok();
}

bool EncryptSAPCredentials(std::string_view secret, SAPConfig* sap) {
  if (sap == nullptr || text::TrimSpace(secret).empty()) return false;
  bool replaced = false;
  for (std::string* field : {&sap->username, &sap->password}) {
    if (field->empty() || IsEncrypted(*field)) continue;
    if (auto enc = Encrypt(secret, *field)) {
      *field = std::move(*enc);
      replaced = true;
    }
  }
  return replaced;
}

std::string SAPConfigPathFor(const std::string& setup_path) {
  auto slash = setup_path.find_last_of('/');
  // "conf/setup.json" gives "conf/", and the second slash added below is folded by CleanPath.
  // Keeping the slash lets "/setup.json" stay at the root.
  std::string dir = slash == std::string::npos ? "." : setup_path.substr(0, slash + 1);
  return CleanPath(dir + "/" + kSAPFile);
}

bool SAPConfigConfigured(const SAPConfig& sap) {
  for (const std::string* v : {&sap.service_layer_v1_url, &sap.service_layer_v2_url,
                               &sap.company_db, &sap.username, &sap.password}) {
    if (!text::TrimSpace(*v).empty()) return true;
  }
  return false;
}

std::string DefaultSAPHost() {
  const char* v = std::getenv("POS_SAP_HOST");
  return v == nullptr ? std::string() : text::Trim(v);
}

void ApplySAPDefaults(SAPConfig& sap) {
  std::string host = DefaultSAPHost();
  if (!host.empty()) {
    if (sap.service_layer_v1_url.empty())
      sap.service_layer_v1_url = fmt::format("https://{}:50000/b1s/v1/", host);
    if (sap.service_layer_v2_url.empty())
      sap.service_layer_v2_url = fmt::format("https://{}:50000/b1s/v2/", host);
  }
  // Zero counts as unset.
  if (sap.price_list == 0) sap.price_list = 15;
}

}  // namespace pos::config
