#pragma once
// The till's settings: the record read from setup.json (with the ERP section of sap.json), its
// defaults and validation, the environment layer and the files' writers. Members are named as
// the JSON keys of the file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace pos::config {

struct BrandingConfig {
  std::string app_title;
  std::string sub_title;
  std::string client_name;
};

struct CompanyConfig {
  std::string id;
  std::string local_code;
  std::string branch_id;
  std::string branch_name;
  std::string branch_address;
  std::string name;
  std::string tax_id;
  std::string email;
  std::string giro;
  std::string address_line_1;
  std::string address_line_2;
};

// Read from older files only as a source for `company`; rebuilt from `company` by every
// validation and never written.
struct BranchConfig {
  std::string id;
  std::string name;
  std::string address;
  std::string address_line_2;
};

struct TerminalConfig {
  std::string id;
  std::string name;
};

struct ServerConfig {
  std::string host;
  int64_t port = 0;
  bool open_browser_on_start = false;
};

struct AuthConfig {
  std::string root_user;
  std::string root_password_hash;
  std::string session_secret;
  int64_t session_ttl_hours = 0;
  std::string test_cashier_pin;

  // POS_ROOT_PASSWORD_HASH (trimmed) when set, else root_password_hash trimmed; read afresh on
  // every call. A plain environment value is replaced by its bcrypt hash (made once per value
  // and kept in memory only), so a plain password is never compared.
  std::string RootPasswordHashResolved() const;
};

// A catalogue of 50.000 products with their stock is 36 MiB as the console exports it.
inline constexpr int64_t kMaxCatalogMiB = 64;

struct LocalConfig {
  std::string data_dir;
  std::string db_path;
  std::string tx_db_path;
  std::string mt_db_path;
  bool seed_demo_data = false;
  bool seed_initial_data = false;
  // Largest dump a restore or catalogue import takes (upload or download), in MiB.
  int64_t max_restore_mb = 1024;

  // "" gives the data folder (data_dir, "data" when empty); an absolute path comes back
  // unchanged; anything else is joined under the data folder and cleaned.
  std::string ResolvePath(const std::string& p) const;
  std::string ResolvedTxDBPath() const { return ResolvePath(tx_db_path); }
  std::string ResolvedMtDBPath() const { return ResolvePath(mt_db_path); }
  // Folder of database backups and dumps.
  std::string BackupDir() const { return ResolvePath("bk"); }
  // max_restore_mb in bytes; a value of 0 or less gives the default.
  size_t MaxRestoreBytes() const;
  // Largest catalogue a catalogue import takes (upload or download): a catalogue carries no
  // sales, so the pull's own limit (kMaxCatalogMiB), or max_restore_mb when that is lower.
  size_t MaxCatalogBytes() const;
};

struct CloudConfig {
  bool enabled = false;
  std::string endpoint;
  std::string api_key;
  bool auto_sync = false;
  int64_t sync_interval_seconds = 0;
  std::string db_connection_string;
};

struct PrintConfig {
  bool enabled = false;
  std::string receipt_printer;
  std::string dnf_printer;
  std::string kitchen_printer;
  int64_t paper_width_mm = 0;
  std::string cash_drawer_cmd;
  std::string paper_cut_cmd;
  std::string thank_you_message;
  std::string encoding;  // of the printed text: blank or "utf-8", or a code page ("cp858"...)
};

struct DTEConfig {
  bool enabled = false;
  bool dnf_enabled = false;
  // The tax-document service numbers the boletas; in non-fiscal mode the till's number is the
  // document's.
  bool ElectronicBoletas() const { return enabled && !dnf_enabled; }
  std::string base_url;  // no default: without it the tax-document client is not built
  std::string token;
  int64_t tipo_dte = 0;
  int64_t timeout_seconds = 0;
  bool send_to_sii = false;
  bool fail_on_error = false;
  int64_t res_nro = 0;
  std::string res_fecha;
  std::string sii_office;
};

struct TBKConfig {
  bool enabled = false;
  std::string base_url;
  std::string token;
  int64_t timeout_seconds = 0;
  bool send_voucher = false;
  bool send_status = false;
  int64_t commerce_code = 0;
  bool fail_on_error = false;
};

// The `sales` member of sap.json; read as stored, the ERP sales poster fills its own defaults.
struct SAPSalesConfig {
  bool enabled = false;
  int64_t bpl_id = 0;
  std::string warehouse_code;
  std::string costing_code;
  std::vector<int64_t> series;
  std::string card_code;
  std::string tax_code;
  std::string indicator;
  std::string num_at_card;
  std::string comments;
  std::string discount_item_code;
  double vat_rate = 0;
  bool fail_on_error = false;
  int64_t timeout_seconds = 0;
};

// The whole content of sap.json. `username` and `password` are stored as "enc:" + base64.
struct SAPConfig {
  std::string service_layer_v1_url;
  std::string service_layer_v2_url;
  std::string company_db;
  std::string username;
  std::string password;
  int64_t price_list = 0;
  SAPSalesConfig sales;
};

struct ScaleConfig {
  bool enabled = false;
  std::string prefix;
  int64_t total_length = 0;
  int64_t plu_start = 0;
  int64_t plu_length = 0;
  int64_t weight_start = 0;
  int64_t weight_length = 0;
  int64_t weight_divisor = 0;
  std::string lookup_mode;
  bool strip_plu_zeros = false;
};

struct KeyboardConfig {
  bool numeric_enabled = false;
  bool text_enabled = false;
};

struct AIModelConfig {
  bool enabled = false;
  std::string provider;
  std::string endpoint;
  std::string deployment;
  std::string api_key;
  int64_t max_tokens = 0;
};

struct MPagoConfig {
  bool enabled = false;
  std::string access_token;
  std::string terminal_id;
  double cmr_discount_percent = 0;
  bool fail_on_error = false;
};

struct MPQRConfig {
  bool enabled = false;
  std::string access_token;
  std::string sponsor_id;
  std::string store_id;
  std::string cashbox_id;
  std::string external_pos_id;
  std::string qr_mode;
  std::string api_base_url;
  std::string order_expiration;
  std::string webhook_secret;
  std::string qr_pdf_url;
  bool fail_on_error = false;
  std::string env;
};

struct NotifyConfig {
  std::vector<std::string> email_recipients;
  std::string api_key;        // e-mail service credential; never logged or shown
  std::string sender_email;   // sender address of notifications
  std::string support_email;  // recipient when no other recipient results
};

struct UpdateConfig {
  bool enabled = false;
  std::string manifest_url;
  int64_t check_interval_hours = 0;
};

// Values Load took from the environment. They live in memory only: Save writes back what the
// file held, unless the field has been changed since.
struct EnvironmentLayer {
  struct Override {
    std::string file_value;
    std::string env_value;
  };
  std::optional<Override> ai_endpoint;
  std::optional<Override> ai_deployment;
  std::optional<Override> ai_api_key;
  // ai_model.enabled was switched on only because environment values completed the trio.
  bool ai_enabled_by_env = false;
};

struct Config {
  BrandingConfig branding;
  CompanyConfig company;
  BranchConfig branch;
  TerminalConfig terminal;
  ServerConfig server;
  AuthConfig auth;
  LocalConfig local;
  CloudConfig cloud;
  PrintConfig printing;
  DTEConfig dte;
  TBKConfig tbk;
  SAPConfig sap;
  ScaleConfig scale;
  KeyboardConfig keyboard;
  AIModelConfig ai_model;
  MPagoConfig mpago;
  MPQRConfig mpqr;
  NotifyConfig notify;
  UpdateConfig update;

  EnvironmentLayer environment;

  // The ERP login decrypted with auth.session_secret. A value that cannot be decrypted gives
  // an empty text (and a log line), never the stored "enc:" text.
  std::string SAPUserName() const;
  std::string SAPPassword() const;
};

// Fixed file names in the working folder.
inline constexpr char kSetupFile[] = "setup.json";
inline constexpr char kSAPFile[] = "sap.json";

// Reads setup.json, validates it, settles the root password and session secret (saving the file
// when either changed), applies the environment and merges sap.json beside it.
Result<Config> Load(const std::string& path);
// Validates `cfg` in place and writes its written view (no `branch`, no `sap`, no environment
// values) indented by two blanks with a final line feed, mode 0600, through a temporary file.
Status Save(const std::string& path, Config* cfg);
// Fills defaults and reports the first missing required key (also used by Save).
Status Validate(Config& cfg);
// The JSON text of the written view of `cfg` (compact).
std::string EncodeJSON(const Config& cfg);

// --- ERP settings file ---------------------------------------------------------------------

// "enc:" + base64(nonce || AES-256-GCM sealed text), key SHA-256 of the trimmed secret.
Result<std::string> Encrypt(std::string_view secret, std::string_view plain);
Result<std::string> Decrypt(std::string_view secret, std::string_view value);

// The file's content, or nullopt when it is missing, unreadable or not valid JSON.
std::optional<SAPConfig> LoadSAP(const std::string& path);
Status SaveSAP(const std::string& path, const SAPConfig& sap);
// Encrypts a plain username and password in place; true when at least one was replaced.
bool EncryptSAPCredentials(std::string_view secret, SAPConfig* sap);
// sap.json in the folder of the given setup.json path.
std::string SAPConfigPathFor(const std::string& setup_path);
// True when any of the URLs, company_db, username or password is non-blank.
bool SAPConfigConfigured(const SAPConfig& sap);
// Fills the service-layer URLs from the default ERP host and price_list 15 when 0.
void ApplySAPDefaults(SAPConfig& sap);

// The installation's default ERP service-layer host (environment POS_SAP_HOST, trimmed). When
// empty, no default URLs are formed and the ERP clients stay off until URLs are configured.
std::string DefaultSAPHost();

}  // namespace pos::config
