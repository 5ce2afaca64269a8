/*
 * Checks how setup.json is read, validated, completed and written back, using real files in a
 * scratch folder. A test writes JSON text, calls Load, then looks at the record, the error message
 * or the file, because Load may itself rewrite the file when it generates a secret or hashes a
 * password. Save validates the record it is given before writing, so some tests send one record
 * through Load, Save and Load again. Log captures are opened before the call they observe. The
 * last test needs no folder: it checks how the local section resolves its paths.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "config/config.h"
#include "config/fixture.h"
#include "crypto/crypto.h"

namespace pos::config {
namespace {

using testing::ConfigFolder;

// The branch id sits in the separate branch section and there is no auth section, so loading this
// must both copy the branch into the company fields and generate a session secret.
constexpr char kMinimal[] =
    R"({"company":{"id":"c1"},"branch":{"id":"b1"},"terminal":{"id":"t1"}})";

// What Save writes for the minimal file, with the session secret Load generated put in place.
std::string MinimalSaved(const std::string& secret) {
  // Compared byte for byte, so key order, the two-space indent and the final line feed all count.
  // The single "b1" of the input fills local_code, branch_id and branch_name, the empty recipient
  // list is written as null, and no branch or sap section appears. A new setting or a changed
  // default must be entered here too.
  return R"({
  "branding": {
    "app_title": "",
    "sub_title": "",
    "client_name": ""
  },
  "company": {
    "id": "c1",
    "local_code": "b1",
    "branch_id": "b1",
    "branch_name": "b1",
    "branch_address": "",
    "name": "",
    "tax_id": "",
    "email": "",
    "giro": "",
    "address_line_1": "",
    "address_line_2": ""
  },
  "terminal": {
    "id": "t1",
    "name": ""
  },
  "server": {
    "host": "127.0.0.1",
    "port": 8080,
    "open_browser_on_start": false
  },
  "auth": {
    "root_user": "root",
    "root_password_hash": "",
    "session_secret": ")" +
         secret + R"(",
    "session_ttl_hours": 12,
    "test_cashier_pin": ""
  },
  "local": {
    "data_dir": "data",
    "db_path": "pos.db",
    "tx_db_path": "pos-tx.db",
    "mt_db_path": "pos-mt.db",
    "seed_demo_data": false,
    "seed_initial_data": false,
    "max_restore_mb": 1024
  },
  "cloud": {
    "enabled": false,
    "endpoint": "",
    "api_key": "",
    "auto_sync": false,
    "sync_interval_seconds": 30,
    "db_connection_string": ""
  },
  "printing": {
    "enabled": false,
    "receipt_printer": "",
    "dnf_printer": "",
    "kitchen_printer": "",
    "paper_width_mm": 80,
    "cash_drawer_cmd": "",
    "paper_cut_cmd": "",
    "thank_you_message": "¡Gracias por su compra!",
    "encoding": "utf-8"
  },
  "dte": {
    "enabled": false,
    "dnf_enabled": false,
    "base_url": "",
    "token": "",
    "tipo_dte": 39,
    "timeout_seconds": 15,
    "send_to_sii": false,
    "fail_on_error": false,
    "res_nro": 0,
    "res_fecha": "",
    "sii_office": ""
  },
  "tbk": {
    "enabled": false,
    "base_url": "http://127.0.0.1:3333",
    "token": "",
    "timeout_seconds": 200,
    "send_voucher": false,
    "send_status": false,
    "commerce_code": 0,
    "fail_on_error": false
  },
  "scale": {
    "enabled": false,
    "prefix": "25",
    "total_length": 13,
    "plu_start": 2,
    "plu_length": 5,
    "weight_start": 7,
    "weight_length": 5,
    "weight_divisor": 1000,
    "lookup_mode": "plu",
    "strip_plu_zeros": false
  },
  "keyboard": {
    "numeric_enabled": false,
    "text_enabled": false
  },
  "ai_model": {
    "enabled": false,
    "provider": "anthropic_foundry",
    "endpoint": "",
    "deployment": "",
    "api_key": "",
    "max_tokens": 256
  },
  "mpago": {
    "enabled": false,
    "access_token": "",
    "terminal_id": "",
    "cmr_discount_percent": 0,
    "fail_on_error": false
  },
  "mpqr": {
    "enabled": false,
    "access_token": "",
    "sponsor_id": "",
    "store_id": "",
    "cashbox_id": "",
    "external_pos_id": "",
    "qr_mode": "",
    "api_base_url": "",
    "order_expiration": "",
    "webhook_secret": "",
    "qr_pdf_url": "",
    "fail_on_error": false,
    "env": ""
  },
  "notify": {
    "email_recipients": null,
    "api_key": "",
    "sender_email": "",
    "support_email": ""
  },
  "update": {
    "enabled": false,
    "manifest_url": "",
    "check_interval_hours": 0
  }
}
)";
}

// A file with the required keys and a fixed secret, plus `extra` sections.
std::string WithRequired(const std::string& extra = "") {
  // The outer object stays open here so that more members can follow; the last line closes it.
  std::string s = R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"},)"
                  R"("auth":{"session_secret":"fixed-secret"})";
  // The comma is added here, so `extra` must be bare members such as "server":{"port":1}, without
  // outer braces or a leading comma. An `extra` with its own auth section makes that key appear
  // twice in the file.
  if (!extra.empty()) s += "," + extra;
  return s + "}";
}

// Each LoadText call replaces the setup.json of the one before, so a test can run a whole table of
// files in one folder.
class ConfigFile : public ConfigFolder {
 protected:
  // Goes through a real file rather than a parser call, so that path-bearing messages and
  // rewriting at load are covered as well.
  Result<Config> LoadText(const std::string& text) {
    Write("setup.json", text);
    return Load(Path("setup.json"));
  }
};

// Follows one small file through first start, explicit save and second start; after the first
// start the bytes must not change any more.
TEST_F(ConfigFile, MinimalFileLoadsDefaultsAndSavesByteForByte) {
  log::Capture logs;
  auto cfg = LoadText(kMinimal);
  ASSERT_TRUE(cfg) << cfg.error().Message();

  // An empty session secret is generated and saved at once, and the log says so.
  const std::string secret = cfg->auth.session_secret;
  // 64 characters of lowercase hex, which is 32 bytes of secret.
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(logs.Contains("auth.session_secret vacío: se generó una clave nueva"));
  EXPECT_EQ(ReadFile("setup.json"), MinimalSaved(secret));
  // The fixture creates the file with mode 0644, so 0600 here shows that the save made by Load
  // narrowed the permissions of a file that now holds a secret.
  EXPECT_EQ(Mode("setup.json"), 0600u);

  // The input has no branch name, so the name falls back on the id.
  EXPECT_EQ(cfg->branch.id, "b1");
  EXPECT_EQ(cfg->branch.name, "b1");
  EXPECT_EQ(cfg->dte.base_url, "");              // no default: the tax-document client stays off
  EXPECT_EQ(cfg->sap.service_layer_v1_url, "");  // no ERP host configured
  EXPECT_EQ(cfg->sap.price_list, 15);
  // With POS_SAP_HOST unset and no sap section in the file, loading has no reason to create the
  // ERP file.
  EXPECT_FALSE(Exists("sap.json"));

  // Saving the loaded record again changes nothing.
  ASSERT_TRUE(Save(Path("setup.json"), &*cfg));
  EXPECT_EQ(ReadFile("setup.json"), MinimalSaved(secret));
  // The prefix match would also list a leftover such as setup.json followed by a suffix, so one
  // entry means the write cleaned up after itself.
  EXPECT_EQ(Listing("setup.json"), std::vector<std::string>{"setup.json"});  // no temp left

  // A second start keeps the secret and logs nothing about it.
  log::Capture again;
  // The secret must survive a restart: the ERP login in sap.json is encrypted with it, and a new
  // one would make that login unreadable.
  auto reloaded = Load(Path("setup.json"));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->auth.session_secret, secret);
  EXPECT_FALSE(again.Contains("session_secret"));
}

// Each file breaks one rule and must give its exact message. The first one lacks everything and
// reports company.id, which fixes the order of the checks.
TEST_F(ConfigFile, RequiredKeyErrors) {
  struct Case {
    std::string file;
    std::string error;  // between the file's name and what to do
  } cases[] = {
      {"{}", "company.id está vacío (el identificador de la empresa)"},
      {R"({"company":{"id":"c1"},"terminal":{"id":"t1"}})",
       "company.branch_id está vacío (el identificador del local)"},
      {R"({"company":{"id":"c1","local_code":""},"branch":{"name":"x"},"terminal":{"id":"t1"}})",
       "company.branch_id está vacío (el identificador del local)"},
      {R"({"company":{"id":"c1"},"branch":{"id":"b1"}})",
       "terminal.id está vacío (el identificador de esta caja)"},
      {R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"},"server":{"port":-1}})",
       "server.port -1 está fuera de rango (de 1 a 65535)"},
      // The central server's rule for a till's name: the till keeps it too.
      {R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1\u200b"}})",
       "terminal.id \"t1\u200b\" tiene caracteres no permitidos en su nombre: el servidor "
       "central rechazaría sus ventas"},
      {R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"   "}})",
       "terminal.id \"   \" está en blanco: el servidor central rechazaría sus ventas"},
      {R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":")" + std::string(65, 'c') +
           R"("}})",
       "terminal.id \"" + std::string(65, 'c') +
           "\" tiene 65 caracteres (máximo 64): el servidor central rechazaría sus ventas"},
      {R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"},"server":{"port":65536}})",
       "server.port 65536 está fuera de rango (de 1 a 65535)"},
  };
  // The order of the cases matters: the check after the loop expects the file of the last one,
  // port 65536, to be still on disk.
  for (const auto& c : cases) {
    auto cfg = LoadText(c.file);
    ASSERT_FALSE(cfg) << c.file;
    // A message is the file's path, the fault and the remedy, so the person at the till knows
    // which file to open.
    EXPECT_EQ(cfg.error().Message(), Path("setup.json") + ": " + c.error + ": corrija el archivo")
        << c.file;
  }
  // A failed validation fills nothing and the file is left as it was.
  EXPECT_EQ(
      ReadFile("setup.json"),
      R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"},"server":{"port":65536}})");
}

TEST_F(ConfigFile, ReadingAndDecodingErrors) {
  // A missing file gets its own remedy, since there is nothing in it to correct.
  auto missing = Load(Path("nope.json"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            Path("nope.json") +
                ": no existe o no se puede leer: colóquelo en la carpeta de trabajo con permiso de "
                "lectura");

  // What follows the prefix says where and what, in Spanish.
  struct Case {
    std::string text;
    std::string error;
  };
  const Case bad[] = {
      {"{not json",
       "línea 1, columna 3: valor no reconocido (se esperaba un objeto, una lista, un texto, un "
       "número, true, false o null)"},
      {"{\n  \"server\": {\"port\": 8080}\n  \"auth\": {}\n}",
       "línea 3, columna 8: se esperaba «,» o «}», no un texto"},
      {R"({"server":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "JSON anidado a más de 64 niveles"},
      {R"({"server":{"port":"8080"}})",
       "se esperaba un número entero en «server.port», no un texto"},
      {R"({"server":{"port":8080.5}})",
       "se esperaba un número entero en «server.port», no un número"},
      {R"({"server":"x"})", "se esperaba un objeto en «server», no un texto"},
      {R"({"notify":{"email_recipients":"a@b.cl"}})",
       "se esperaba una lista en «notify.email_recipients», no un texto"},
      {R"({"notify":{"email_recipients":["a@b.cl",1]}})",
       "se esperaba un texto en «notify.email_recipients[1]», no un número"},
      {R"({"printing":{"enabled":"true"}})",
       "se esperaba un valor true o false en «printing.enabled», no un texto"},
      {R"([])", "se esperaba un objeto, no una lista"},
  };
  for (const Case& c : bad) {
    // Shortened because the deeply nested text is over 200000 characters long.
    SCOPED_TRACE(c.text.substr(0, 60));
    auto cfg = LoadText(c.text);
    ASSERT_FALSE(cfg);
    EXPECT_EQ(cfg.error().Message(), Path("setup.json") + ": " + c.error + ": corrija el archivo");
  }
}

// Unknown keys, both at the top and inside a section, are skipped without an error, so a file with
// settings this program does not know still loads.
TEST_F(ConfigFile, KeysMatchWithoutCaseNullKeepsDefaultUnknownIgnored) {
  auto cfg =
      LoadText(R"({"COMPANY":{"Id":"c1","BRANCH_ID":"b1"},"terminal":{"id":"t1"},)"
               R"("auth":{"session_secret":"s"},"server":{"port":null,"Port":9000,"mystery":1},)"
               R"("something_else":{"a":1},"notify":{"email_recipients":["a@b.cl",null]}})");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(cfg->company.id, "c1");
  EXPECT_EQ(cfg->company.branch_id, "b1");
  // The exact key wins over a case-insensitive one; its null leaves the default.
  EXPECT_EQ(cfg->server.port, 8080);
  // A null element is not dropped: it becomes an empty string and the list keeps its length of
  // two.
  EXPECT_EQ(cfg->notify.email_recipients, (std::vector<std::string>{"a@b.cl", ""}));
}

// Shows which odd values are replaced by a default, which are kept and which switch a feature off,
// with all of them in one file that still loads.
TEST_F(ConfigFile, DefaultsAndRulesOfValidation) {
  // WithRequired already wrote an auth section, so the key occurs twice; the root_user expected
  // below comes from the second one.
  auto cfg = LoadText(
      WithRequired(R"("auth":{"session_secret":"s","session_ttl_hours":-5,"root_user":"  "},)"
                   R"("cloud":{"sync_interval_seconds":-5},)"
                   R"("printing":{"thank_you_message":"   ","paper_width_mm":58},)"
                   R"("dte":{"enabled":true,"send_to_sii":true,"dnf_enabled":true,"tipo_dte":41},)"
                   R"("scale":{"plu_start":9,"plu_length":0,"weight_start":3,"weight_length":4},)"
                   R"("ai_model":{"provider":"  ","max_tokens":-1},)"
                   R"("tbk":{"base_url":"http://pinpad:3333"},"server":{"port":65535})"));
  ASSERT_TRUE(cfg) << cfg.error().Message();
  // A negative duration counts as not set, unlike a negative port, which is an error.
  EXPECT_EQ(cfg->auth.session_ttl_hours, 12);
  EXPECT_EQ(cfg->auth.root_user, "  ");  // not trimmed
  EXPECT_EQ(cfg->cloud.sync_interval_seconds, 30);
  // A text of blanks counts as empty here and takes the default; root_user above is the contrast,
  // as its blanks are kept.
  EXPECT_EQ(cfg->printing.thank_you_message, "¡Gracias por su compra!");
  EXPECT_EQ(cfg->printing.paper_width_mm, 58);
  // The file asks for both switches but gives no base_url, and they load as false. The document
  // type next to them is an independent value and keeps its 41.
  EXPECT_FALSE(cfg->dte.enabled);
  EXPECT_FALSE(cfg->dte.send_to_sii);
  EXPECT_EQ(cfg->dte.tipo_dte, 41);
  // Start 9 with length 0 describes no usable field, so the pair goes back to 2 and 5. Keeping the
  // 9 with the default length would read the wrong digits of a code.
  EXPECT_EQ(cfg->scale.plu_start, 2);  // reset together with the length
  EXPECT_EQ(cfg->scale.plu_length, 5);
  EXPECT_EQ(cfg->scale.weight_start, 3);  // a length was given: both kept
  EXPECT_EQ(cfg->scale.weight_length, 4);
  EXPECT_EQ(cfg->ai_model.provider, "anthropic_foundry");
  EXPECT_EQ(cfg->ai_model.max_tokens, 256);
  EXPECT_EQ(cfg->tbk.base_url, "http://pinpad:3333");
  // The highest port that passes; 65536 is refused in RequiredKeyErrors.
  EXPECT_EQ(cfg->server.port, 65535);
}

// The branch can be described in two places in the file but is written in one, the company
// section. The record keeps both views equal after a load.
TEST_F(ConfigFile, BranchFieldsAreReconciledAndNeverWritten) {
  // `company` and `branch` are JSON pasted into the file as they stand; the other members are the
  // values expected after loading.
  struct Case {
    const char* company;
    const char* branch;
    const char *branch_id, *branch_name, *local_code, *address;
  } cases[] = {
      // An older file keeps its branch in its own section.
      {R"({"id":"c1"})", R"({"id":"B9","name":"Centro","address":"Calle 1"})", "B9", "Centro", "B9",
       "Calle 1"},
      // Only a local code: it names the branch too.
      {R"({"id":"c1","local_code":"L1"})", "{}", "L1", "L1", "L1", ""},
      // The company's own fields win over the branch section.
      {R"({"id":"c1","branch_id":"B1","branch_name":"Mall"})", R"({"id":"B2","name":"Otro"})", "B1",
       "Mall", "B1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.company);
    auto cfg = LoadText(std::string(R"({"company":)") + c.company + R"(,"branch":)" + c.branch +
                        R"(,"terminal":{"id":"t1"},"auth":{"session_secret":"s"}})");
    ASSERT_TRUE(cfg) << cfg.error().Message();
    EXPECT_EQ(cfg->company.branch_id, c.branch_id);
    // Both copies are checked, since code may read the branch through either one.
    EXPECT_EQ(cfg->branch.id, c.branch_id);
    EXPECT_EQ(cfg->company.branch_name, c.branch_name);
    EXPECT_EQ(cfg->branch.name, c.branch_name);
    EXPECT_EQ(cfg->company.local_code, c.local_code);
    EXPECT_EQ(cfg->company.branch_address, c.address);
    ASSERT_TRUE(Save(Path("setup.json"), &*cfg));
    std::string saved = ReadFile("setup.json");
    // Dropping the section loses nothing, because its values were copied into the company fields
    // first.
    EXPECT_EQ(saved.find("\"branch\""), std::string::npos);
    EXPECT_EQ(saved.find("\"sap\""), std::string::npos);
    EXPECT_NE(saved.find(std::string("\"branch_id\": \"") + c.branch_id + "\""), std::string::npos);
    // The written file has just the company fields left, so this load proves that the branch can
    // be rebuilt from them alone.
    auto again = Load(Path("setup.json"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->branch.id, c.branch_id);
  }
}

// Covers the three ways a save fails: no record, an invalid record and a folder that does not
// exist.
TEST_F(ConfigFile, SaveErrorsLeaveTheFileAlone) {
  EXPECT_EQ(Save(Path("setup.json"), nullptr).error().Message(), "config is nil");
  Write("setup.json", "original");
  // A fresh record has no company id, so validation must stop the save before the file is touched.
  Config empty;
  EXPECT_EQ(Save(Path("setup.json"), &empty).error().Message(),
            "configuración inválida: company.id está vacío (el identificador de la empresa)");
  EXPECT_EQ(ReadFile("setup.json"), "original");
  auto cfg = LoadText(WithRequired());
  ASSERT_TRUE(cfg);
  // The record is valid this time, so the error can come from nothing but the missing folder.
  auto st = Save(Path("no-such-folder/setup.json"), &*cfg);
  ASSERT_FALSE(st);
  // Just the beginning is compared, since the reason after the path comes from lower layers.
  EXPECT_TRUE(st.error().Message().starts_with("writing config file " +
                                               Path("no-such-folder/setup.json") + ": "))
      << st.error().Message();
}

// Save takes a pointer because it completes the caller's record too: what is in memory afterwards
// matches what was written.
TEST_F(ConfigFile, SaveValidatesTheGivenRecordInPlace) {
  auto cfg = LoadText(WithRequired());
  ASSERT_TRUE(cfg);
  // Zero means "not set" and becomes 8080, whereas -1 or 65536 would make the save fail.
  cfg->server.port = 0;
  cfg->printing.thank_you_message = "";
  cfg->company.branch_name = "";
  ASSERT_TRUE(Save(Path("setup.json"), &*cfg));
  EXPECT_EQ(cfg->server.port, 8080);
  EXPECT_EQ(cfg->printing.thank_you_message, "¡Gracias por su compra!");
  EXPECT_EQ(cfg->branch.name, "b1");
}

// EncodeJSON gives the same view as the saved file, without the branch and sap sections, but
// compact and on one line.
TEST_F(ConfigFile, EncodedRecordIsTheWrittenView) {
  auto cfg = LoadText(WithRequired());
  ASSERT_TRUE(cfg);
  cfg->notify.api_key = "k&<>";
  std::string json = EncodeJSON(*cfg);
  EXPECT_TRUE(json.starts_with(R"({"branding":{"app_title":"")")) << json;
  EXPECT_EQ(json.find("\"branch\":"), std::string::npos);
  EXPECT_EQ(json.find("\"sap\":"), std::string::npos);
  EXPECT_NE(json.find(R"("api_key":"k\u0026\u003c\u003e")"), std::string::npos);
  EXPECT_TRUE(json.ends_with(R"("check_interval_hours":0}})")) << json;
}

// An operator may type a plain password into the hash field; the first start turns it into a hash
// and rewrites the file.
TEST_F(ConfigFile, PlainRootPasswordIsHashedOnceAndSaved) {
  log::Capture logs;
  Write("setup.json", R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"},)"
                      R"("auth":{"session_secret":"s","root_password_hash":"  clave123 "}})");
  auto loaded = Load(Path("setup.json"));
  ASSERT_TRUE(loaded) << loaded.error().Message();
  const std::string hash = loaded->auth.root_password_hash;
  // The prefix names the bcrypt variant 2b and cost 10. The salt makes the rest differ on every
  // run, so the hash is checked with BcryptVerify instead of against a fixed text.
  EXPECT_TRUE(hash.starts_with("$2b$10$")) << hash;
  EXPECT_TRUE(crypto::BcryptVerify(hash, "clave123"));  // blanks around it are not part of it
  EXPECT_NE(ReadFile("setup.json").find(hash), std::string::npos);
  EXPECT_EQ(ReadFile("setup.json").find("clave123"), std::string::npos);
  EXPECT_EQ(loaded->auth.RootPasswordHashResolved(), hash);

  std::string text = logs.Text();
  const std::string warning = "auth.root_password_hash";
  size_t first = text.find(warning);
  // Must be an ASSERT: with npos, first + 1 would wrap to 0 and the search below would mean
  // nothing.
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;  // one line only

  // A stored hash is kept as it is.
  log::Capture quiet;
  // Hashing a stored hash again would lock the root user out, so the second start must recognise
  // it.
  auto again = Load(Path("setup.json"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->auth.root_password_hash, hash);
  EXPECT_FALSE(quiet.Contains(warning));
}

// An empty path gives the data folder itself, an absolute one ignores the folder, and a relative
// one is joined to it and then normalised.
TEST(LocalConfig, ResolvePath) {
  // With "./d/" and "x//y.db" the join is cleaned to "d/x/y.db"; an empty data_dir stands for
  // "data".
  struct Case {
    const char *data_dir, *p, *want;
  } cases[] = {
      {"", "", "data"},
      {"", "/var/lib/pos/x.db", "/var/lib/pos/x.db"},
      {"", "pos-tx.db", "data/pos-tx.db"},
      {"", "a/../b.db", "data/b.db"},
      {"./d/", "x//y.db", "d/x/y.db"},
      {"/srv/pos", "bk", "/srv/pos/bk"},
      {"/srv/pos", "", "/srv/pos"},
      {"data", "../outside.db", "outside.db"},
  };
  for (const auto& c : cases) {
    LocalConfig l;
    l.data_dir = c.data_dir;
    EXPECT_EQ(l.ResolvePath(c.p), c.want) << c.data_dir << " + " << c.p;
  }
  LocalConfig abs;
  abs.data_dir = "/srv/pos";
  // Same result as resolving "bk" in the table above: the backup folder follows data_dir.
  EXPECT_EQ(abs.BackupDir(), "/srv/pos/bk");
  // data_dir is left untouched and the paths still land under "data".
  LocalConfig defaults;
  defaults.tx_db_path = "pos-tx.db";
  defaults.mt_db_path = "pos-mt.db";
  EXPECT_EQ(defaults.ResolvedTxDBPath(), "data/pos-tx.db");
  EXPECT_EQ(defaults.ResolvedMtDBPath(), "data/pos-mt.db");
  EXPECT_EQ(defaults.BackupDir(), "data/bk");
}

}  // namespace
}  // namespace pos::config
