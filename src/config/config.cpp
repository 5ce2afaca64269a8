#include "config/config.h"
#include "config/document_type.h"
#include "config/setup_names.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/core.h>

#include "base/files.h"
#include "base/id.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config_json.h"
#include "config/side_files.h"
#include "crypto/crypto.h"

namespace pos::config {

namespace {

constexpr char kThankYou[] = "¡Gracias por su compra!";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : text::Trim(v);
}

bool Blank(const std::string& s) {
  return text::TrimSpace(s).empty();
}

void NormalizeBranch(Config& c) {
  CompanyConfig& co = c.company;
  if (co.branch_id.empty()) co.branch_id = c.branch.id;
  if (co.branch_name.empty()) co.branch_name = c.branch.name;
  if (co.branch_address.empty()) co.branch_address = c.branch.address;
  if (co.branch_id.empty()) co.branch_id = co.local_code;
  if (co.local_code.empty()) co.local_code = co.branch_id;
  if (co.branch_name.empty()) co.branch_name = co.local_code;
  c.branch = BranchConfig{co.branch_id, co.branch_name, co.branch_address, ""};
}

template <class T>
void Default(T& field, T value) {
  if (field == T{}) field = std::move(value);
}

void FillDefaults(Config& c) {
  Default(c.server.host, std::string("127.0.0.1"));
  Default(c.server.port, int64_t{8080});

  Default(c.auth.root_user, std::string("root"));  // not trimmed: a name of blanks stays
  if (c.auth.session_ttl_hours <= 0) c.auth.session_ttl_hours = 12;

  Default(c.local.data_dir, std::string("data"));
  Default(c.local.db_path, std::string("pos.db"));
  Default(c.local.tx_db_path, std::string("pos-tx.db"));
  Default(c.local.mt_db_path, std::string("pos-mt.db"));

  if (c.cloud.sync_interval_seconds <= 0) c.cloud.sync_interval_seconds = 30;

  Default(c.printing.paper_width_mm, int64_t{80});
  if (Blank(c.printing.thank_you_message)) c.printing.thank_you_message = kThankYou;
  if (Blank(c.printing.encoding)) c.printing.encoding = "utf-8";

  // dte.base_url has no default: the tax-document client stays off without one.
  Default(c.dte.tipo_dte, int64_t{39});
  if (!IsTillDocumentType(c.dte.tipo_dte)) {
    // A till's sales under another type never reach a centre: the taxed receipt instead.
    log::Printf("[config] dte.tipo_dte {} no es 39 ni 41: se usa 39", c.dte.tipo_dte);
    c.dte.tipo_dte = 39;
  }
  Default(c.dte.timeout_seconds, int64_t{15});

  Default(c.tbk.base_url, std::string("http://127.0.0.1:3333"));
  Default(c.tbk.timeout_seconds, int64_t{200});

  Default(c.scale.prefix, std::string("25"));
  Default(c.scale.total_length, int64_t{13});
  if (c.scale.plu_length == 0) {
    c.scale.plu_start = 2;
    c.scale.plu_length = 5;
  }
  if (c.scale.weight_length == 0) {
    c.scale.weight_start = 7;
    c.scale.weight_length = 5;
  }
  Default(c.scale.weight_divisor, int64_t{1000});
  Default(c.scale.lookup_mode, std::string("plu"));

  if (Blank(c.ai_model.provider)) c.ai_model.provider = "anthropic_foundry";
  if (c.ai_model.max_tokens <= 0) c.ai_model.max_tokens = 256;
}

// Settles a plain root password and an empty session secret; true when the file must be saved.
Result<bool> SettleSecrets(Config& cfg, const std::string& path) {
  bool changed = false;
  std::string stored = text::Trim(cfg.auth.root_password_hash);
  if (!stored.empty() && !crypto::IsBcryptHash(stored)) {
    auto hash = crypto::BcryptHash(stored);
    if (!hash) return Fail("hashing auth.root_password_hash", hash.error());
    cfg.auth.root_password_hash = *hash;
    changed = true;
    log::Printf(
        "[config] auth.root_password_hash de {} era una clave sin cifrar: se guarda su hash", path);
  }
  if (Blank(cfg.auth.session_secret)) {
    auto secret = crypto::RandomHex(32);
    if (!secret) return Fail("generating auth.session_secret", secret.error());
    cfg.auth.session_secret = *secret;
    changed = true;
    log::Printf("[config] auth.session_secret vacío: se generó una clave nueva en {}", path);
  }
  return changed;
}

void ApplyEnvironment(Config& cfg) {
  EnvironmentLayer& env = cfg.environment;
  auto apply = [](const char* name, std::string& field,
                  std::optional<EnvironmentLayer::Override>& slot) {
    std::string v = Env(name);
    if (v.empty()) return;
    slot = EnvironmentLayer::Override{field, v};
    field = v;
  };
  AIModelConfig& ai = cfg.ai_model;
  apply("AI_MODEL_ENDPOINT", ai.endpoint, env.ai_endpoint);
  apply("AI_MODEL_DEPLOYMENT", ai.deployment, env.ai_deployment);
  apply("AI_MODEL_API_KEY", ai.api_key, env.ai_api_key);
  if (ai.endpoint.empty() || ai.deployment.empty() || ai.api_key.empty() || ai.enabled) return;
  ai.enabled = true;
  auto file_value = [](const std::string& field,
                       const std::optional<EnvironmentLayer::Override>& o) {
    return o ? o->file_value : field;
  };
  env.ai_enabled_by_env = file_value(ai.endpoint, env.ai_endpoint).empty() ||
                          file_value(ai.deployment, env.ai_deployment).empty() ||
                          file_value(ai.api_key, env.ai_api_key).empty();
}

struct SAPFileRead {
  std::optional<SAPConfig> sap;
  bool stuck = false;  // an unusable file is still in place: never overwrite it
};

SAPFileRead ReadSAPFile(const std::string& path) {
  SideFile f = ReadSideFile(path);
  if (f.state != SideFile::kRead) return {std::nullopt, f.state == SideFile::kStuck};
  auto doc = json::Parse(f.text);
  SAPConfig sap;
  Status st = doc ? ReadSAPJSON(*doc, sap) : Status(Fail(doc.error()));
  if (st) return {sap, false};
  return {std::nullopt, !MoveAsideBad(path, st.error())};
}

// `keep_section`: setup.json held a `sap` section and has just been rewritten without it, so
// sap.json must now hold it whatever it contains. True when sap.json holds the section
// afterwards (read from it, or just written).
Result<bool> MergeSAP(Config& cfg, const std::string& setup_path, bool keep_section) {
  std::string path = SAPConfigPathFor(setup_path);
  SAPFileRead read = ReadSAPFile(path);
  bool configured = false;
  if (read.sap) {
    cfg.sap = std::move(*read.sap);
  } else {
    configured = keep_section || SAPConfigConfigured(cfg.sap);
  }
  // The URL defaults hold for a section read from sap.json too, not only after the next Save.
  ApplySAPDefaults(cfg.sap);
  bool encrypted = EncryptSAPCredentials(cfg.auth.session_secret, &cfg.sap);
  if (!encrypted && !configured) return read.sap.has_value();
  std::string context = fmt::format("persisting SAP config to {}", path);
  if (read.stuck) return Fail(context, Error("el archivo existente no se pudo leer ni apartar"));
  if (auto st = SaveSAP(path, cfg.sap); !st) return Fail(context, st.error());
  return true;
}

// Hashes of plain root passwords, made once per value; keyed by digest so the plain text is not
// kept around.
std::string HashOfPlainPassword(const std::string& plain) {
  static std::mutex mu;
  static std::map<std::string, std::string> cache;
  std::string digest = crypto::Sha256(plain);
  std::lock_guard lock(mu);
  auto it = cache.find(digest);
  if (it != cache.end()) return it->second;
  auto hash = crypto::BcryptHash(plain);
  if (!hash) {
    log::Printf("[config] la clave del usuario root no se pudo convertir en hash: {}",
                hash.error().Message());
    return cache[digest] = "";  // an empty value never matches
  }
  return cache[digest] = *hash;
}

}  // namespace

std::string AuthConfig::RootPasswordHashResolved() const {
  std::string v = Env("POS_ROOT_PASSWORD_HASH");
  if (v.empty()) v = text::Trim(root_password_hash);
  if (v.empty() || crypto::IsBcryptHash(v)) return v;
  return HashOfPlainPassword(v);
}

size_t LocalConfig::MaxRestoreBytes() const {
  constexpr int64_t kDefaultMiB = 1024;
  constexpr int64_t kMostMiB = int64_t{1} << 30;  // keeps the byte count far from overflowing
  const int64_t mib = max_restore_mb > 0 ? std::min(max_restore_mb, kMostMiB) : kDefaultMiB;
  return static_cast<size_t>(mib) << 20;
}

size_t LocalConfig::MaxCatalogBytes() const {
  return std::min(MaxRestoreBytes(), static_cast<size_t>(kMaxCatalogMiB) << 20);
}

std::string LocalConfig::ResolvePath(const std::string& p) const {
  std::string base = data_dir.empty() ? "data" : data_dir;
  if (p.empty()) return base;
  if (p.front() == '/') return p;
  return CleanPath(base + "/" + p);
}

bool IsTillDocumentType(int64_t type) {
  return type == 39 || type == 41;
}

Status Validate(Config& cfg) {
  NormalizeBranch(cfg);
  if (cfg.company.id.empty()) return Fail("company.id está vacío (el identificador de la empresa)");
  if (cfg.branch.id.empty()) {
    return Fail("company.branch_id está vacío (el identificador del local)");
  }
  if (cfg.terminal.id.empty())
    return Fail("terminal.id está vacío (el identificador de esta caja)");
  // Its sales go out under it: one the central server refuses would never arrive.
  if (std::string why = TerminalIdFault(cfg.terminal.id); !why.empty()) {
    return Fail(fmt::format("terminal.id {} {}: el servidor central rechazaría sus ventas",
                            text::Quote(cfg.terminal.id), why));
  }
  if (auto st = CheckSetupNames(cfg); !st) return st;
  FillDefaults(cfg);
  if (cfg.dte.dnf_enabled) {
    cfg.dte.enabled = false;
    cfg.dte.send_to_sii = false;
  }
  ApplySAPDefaults(cfg.sap);
  if (cfg.server.port < 1 || cfg.server.port > 65535) {
    return Fail(fmt::format("server.port {} está fuera de rango (de 1 a 65535)", cfg.server.port));
  }
  return Ok();
}

Result<Config> Load(const std::string& path) {
  // Each refusal names the file, the field and the fault, then what to do, in the owner's words
  // (the system's own ones stay in the cause).
  auto refuse = [&](const Error& why) {
    return Fail(Error(fmt::format("{}: {}: corrija el archivo", path, why.Message()), why));
  };
  auto text = files::Read(path);
  if (!text) {
    return Fail(Error(fmt::format("{}: no existe o no se puede leer: colóquelo en la carpeta de "
                                  "trabajo con permiso de lectura",
                                  path),
                      text.error()));
  }
  auto doc = json::Parse(*text);
  if (!doc) return refuse(doc.error());
  Config cfg;
  if (auto st = ReadConfigJSON(*doc, cfg); !st) return refuse(st.error());
  if (auto st = Validate(cfg); !st) return refuse(st.error());

  // Before the environment is applied, so the file keeps its own values.
  auto changed = SettleSecrets(cfg, path);
  if (!changed) return Fail(changed.error());
  if (*changed) {
    if (auto st = Save(path, &cfg); !st)
      return Fail(fmt::format("persisting config to {}", path), st.error());
  }

  const json::Value* sap_section = json::FindKey(*doc, "sap");
  const bool has_sap = sap_section != nullptr && !sap_section->is_null();
  bool keep_sap = *changed && has_sap;

  // What setup.json holds, without the environment's values, for the rewrite below.
  Config file_view = cfg;
  ApplyEnvironment(cfg);
  auto in_sap_file = MergeSAP(cfg, path, keep_sap);
  if (!in_sap_file) return Fail(in_sap_file.error());
  // Once sap.json holds the ERP section, a copy left in setup.json (its password in the clear)
  // only waits to leak: the file is rewritten without it, whatever the session secret.
  if (has_sap && !*changed && *in_sap_file) {
    if (auto st = Save(path, &file_view); !st)
      return Fail(fmt::format("persisting config to {}", path), st.error());
  }
  return cfg;
}

Status Save(const std::string& path, Config* cfg) {
  if (cfg == nullptr) return Fail("config is nil");
  if (auto st = Validate(*cfg); !st) return Fail("configuración inválida", st.error());
  std::string out = json::WriteIndent(WrittenView(*cfg), "  ") + "\n";
  std::lock_guard lock(FileWriteMutex());
  if (auto st = files::WriteAtomic(path, out, 0600); !st)
    return Fail(fmt::format("writing config file {}", path), st.error());
  return Ok();
}

std::string EncodeJSON(const Config& cfg) {
  Config copy = cfg;
  NormalizeBranch(copy);
  return json::Write(WrittenView(copy));
}

std::string Config::SAPUserName() const {
  auto v = Decrypt(auth.session_secret, sap.username);
  if (!v) {
    log::Printf("[sap] no se pudo descifrar credenciales: {}", v.error().Message());
    return "";
  }
  return *v;
}

std::string Config::SAPPassword() const {
  auto v = Decrypt(auth.session_secret, sap.password);
  if (!v) {
    log::Printf("[sap] no se pudo descifrar credenciales: {}", v.error().Message());
    return "";
  }
  return *v;
}

}  // namespace pos::config
