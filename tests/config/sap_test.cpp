/*
 * Checks the ERP settings: how the login is encrypted, and how the sap section of setup.json and
 * the separate sap.json are brought together at load. The Credentials tests work on strings and
 * records in memory, with the session secret as the source of the key. The SAPMerge tests start
 * from files: sap.json wins if it can be read, otherwise the section of setup.json is used and,
 * once it counts as configured, moved over with its login encrypted. Order matters there, since
 * the secret must be settled before a login is encrypted with it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.h"
#include "base/log.h"
#include "config/config.h"
#include "config/fixture.h"
#include "crypto/crypto.h"

namespace pos::config {
namespace {

// Made outside this code base with Python's "cryptography" package (AESGCM), key SHA-256 of
// "clave-de-prueba", nonce the bytes 00..0b:
//   box = nonce + AESGCM(sha256(b"clave-de-prueba").digest()).encrypt(nonce, plain, None)
//   "enc:" + base64.b64encode(box)
constexpr char kVectorSecret[] = "  clave-de-prueba\t";  // blanks around it are not part of it
constexpr char kVectorUser[] = "enc:AAECAwQFBgcICQoLFTHPR0BgzVhr7PZCvAuzwSI78qzbXMnnY0XP";
constexpr char kVectorPassword[] = "enc:AAECAwQFBgcICQoLAy3UUkBo0RDNL+fDLrLZt7IuwdUHLnWuI/L3DhPK";

// A round trip would still pass if Encrypt and Decrypt changed together; fixed vectors catch a
// change of format that would make stored logins unreadable.
TEST(Credentials, DecryptsIndependentVector) {
  EXPECT_EQ(*Decrypt(kVectorSecret, kVectorUser), "usuario-erp");
  // The secret has no blanks here and the vectors share one key, so this pair also shows that
  // blanks are trimmed before hashing. The non-ASCII letters must come back intact.
  EXPECT_EQ(*Decrypt("clave-de-prueba", kVectorPassword), "contraseña ñ");
}

TEST(Credentials, EncryptRules) {
  // These two return before the secret is looked at, so an empty secret is no error. The second
  // value is not even valid base64: the prefix alone marks a value as encrypted.
  EXPECT_EQ(*Encrypt("", ""), "");
  EXPECT_EQ(*Encrypt("", "enc:ya-cifrado"), "enc:ya-cifrado");
  auto blank = Encrypt(" \t ", "x");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Message(), "clave de cifrado vacía (auth.session_secret)");

  auto a = Encrypt("k", "valor"), b = Encrypt("k", "valor");
  ASSERT_TRUE(a && b);
  // Equal input gives different output because each call takes a fresh nonce; AES-GCM loses its
  // protection if a nonce is repeated under one key.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->starts_with("enc:"));
  // 12-byte nonce, 5 bytes of text, 16-byte tag.
  EXPECT_EQ(crypto::DecodeBase64(a->substr(4))->size(), 12u + 5 + 16);
  EXPECT_EQ(*Decrypt("k", *a), "valor");
  EXPECT_EQ(*Decrypt("  k ", *b), "valor");
  EXPECT_EQ(*Decrypt("k", *Encrypt(" k ", "valor")), "valor");
}

// Values without the full "enc:" prefix pass through unchanged, even the bare "enc". With the
// prefix, a failure has to come back as an error, never as text.
TEST(Credentials, DecryptErrors) {
  EXPECT_EQ(*Decrypt("", ""), "");
  EXPECT_EQ(*Decrypt("", "plano"), "plano");
  EXPECT_EQ(*Decrypt("", "enc"), "enc");

  std::string tampered = kVectorUser;
  // Index 10 is the seventh base64 character after the prefix, which falls within the 12-byte
  // nonce. The choice between A and B guarantees a real change while the text stays valid base64.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  // The two short values differ on purpose: 8 bytes cannot hold the 12-byte nonce and are "too
  // short", while 20 bytes leave 8 after the nonce, fewer than the 16 of a tag, and fail
  // authentication. The position in the base64 error counts from after the prefix, so the * in
  // "AAAA*AAA" is byte 4.
  struct Case {
    std::string secret, value, error;
  } cases[] = {
      {"  ", kVectorUser, "clave de cifrado vacía (auth.session_secret)"},
      {"k", "enc:" + crypto::EncodeBase64(std::string(8, '\0')),
       "valor cifrado corrupto (muy corto)"},
      {"k", "enc:", "valor cifrado corrupto (muy corto)"},
      {"k", "enc:AAAA*AAA", "decodificando valor cifrado: illegal base64 data at input byte 4"},
      {"otra-clave", kVectorUser,
       "descifrando (clave incorrecta o dato alterado): cipher: message authentication failed"},
      {"clave-de-prueba", tampered,
       "descifrando (clave incorrecta o dato alterado): cipher: message authentication failed"},
      // Nonce present, tag missing.
      {"k", "enc:" + crypto::EncodeBase64(std::string(20, 'x')),
       "descifrando (clave incorrecta o dato alterado): cipher: message authentication failed"},
  };
  for (const auto& c : cases) {
    auto r = Decrypt(c.secret, c.value);
    ASSERT_FALSE(r) << c.value;
    EXPECT_EQ(r.error().Message(), c.error) << c.value;
  }
}

// The accessors return a plain string, not a result, so a failure can be seen only as an empty
// value and a log line.
TEST(Credentials, AccessorsNeverHandOutTheEncryptedText) {
  Config cfg;
  cfg.auth.session_secret = "clave-de-prueba";
  cfg.sap.username = kVectorUser;
  cfg.sap.password = "plana";
  EXPECT_EQ(cfg.SAPUserName(), "usuario-erp");
  EXPECT_EQ(cfg.SAPPassword(), "plana");

  log::Capture logs;
  // A changed secret gives a different key. Handing back the stored text would send it to the ERP
  // as if it were the user name.
  cfg.auth.session_secret = "cambiada";
  EXPECT_EQ(cfg.SAPUserName(), "");
  EXPECT_TRUE(
      logs.Contains("[sap] no se pudo descifrar credenciales: descifrando (clave "
                    "incorrecta o dato alterado): cipher: message authentication failed"))
      << logs.Text();
  EXPECT_FALSE(logs.Contains("enc:"));
}

TEST(Credentials, EncryptSAPCredentialsInPlace) {
  SAPConfig sap;
  sap.username = "u";
  sap.password = kVectorPassword;
  // True means that a field was changed and the record needs saving. An empty secret or a null
  // record changes nothing and gives false.
  EXPECT_FALSE(EncryptSAPCredentials("", &sap));
  EXPECT_FALSE(EncryptSAPCredentials("k", nullptr));
  EXPECT_EQ(sap.username, "u");
  EXPECT_TRUE(EncryptSAPCredentials("k", &sap));
  EXPECT_TRUE(sap.username.starts_with("enc:"));
  EXPECT_EQ(sap.password, kVectorPassword);  // already encrypted: left alone
  // Nothing plain is left, so a repeated call neither encrypts twice nor asks for another save.
  EXPECT_FALSE(EncryptSAPCredentials("k", &sap));
}

// sap.json lives beside setup.json, and the path is normalised on the way.
TEST(SAPFile, PathAndConfiguredFlag) {
  EXPECT_EQ(SAPConfigPathFor("setup.json"), "sap.json");
  EXPECT_EQ(SAPConfigPathFor("./setup.json"), "sap.json");
  EXPECT_EQ(SAPConfigPathFor("/etc/pos/setup.json"), "/etc/pos/sap.json");
  EXPECT_EQ(SAPConfigPathFor("conf//x/setup.json"), "conf/x/sap.json");
  // Price list and sales switches do not make a section count as configured, and neither does a
  // blank company_db. This decides whether a section in setup.json is moved to sap.json.
  SAPConfig sap;
  EXPECT_FALSE(SAPConfigConfigured(sap));
  sap.price_list = 3;
  sap.sales.enabled = true;
  EXPECT_FALSE(SAPConfigConfigured(sap));
  sap.company_db = "  ";
  EXPECT_FALSE(SAPConfigConfigured(sap));
  sap.company_db = "SBO";
  EXPECT_TRUE(SAPConfigConfigured(sap));
}

// Expected bytes for two routes: the file made at first start from a host name and the one SaveSAP
// writes from a record filled by hand. An unset series is written as null.
constexpr char kDefaultSAPFile[] = R"({
  "service_layer_v1_url": "https://erp.tienda.local:50000/b1s/v1/",
  "service_layer_v2_url": "https://erp.tienda.local:50000/b1s/v2/",
  "company_db": "",
  "username": "",
  "password": "",
  "price_list": 15,
  "sales": {
    "enabled": false,
    "bpl_id": 0,
    "warehouse_code": "",
    "costing_code": "",
    "series": null,
    "card_code": "",
    "tax_code": "",
    "indicator": "",
    "num_at_card": "",
    "comments": "",
    "discount_item_code": "",
    "vat_rate": 0,
    "fail_on_error": false,
    "timeout_seconds": 0
  }
}
)";

// Runs whole starts with a chosen sap section, and reads back what ended up in sap.json.
class SAPMerge : public testing::ConfigFolder {
 protected:
  // The secret is fixed by default, so Load has no need to generate one and rewrite setup.json for
  // that reason. Both arguments are pasted in as JSON text without escaping; an empty section
  // leaves the key out.
  Result<Config> LoadWith(const std::string& sap_section, const std::string& secret = "s") {
    std::string text = R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"},)"
                       R"("auth":{"session_secret":")" +
                       secret + "\"}";
    if (!sap_section.empty()) text += R"(,"sap":)" + sap_section;
    Write("setup.json", text + "}");
    return Load(Path("setup.json"));
  }
  json::Value SavedSAP() {
    auto doc = json::Parse(ReadFile("sap.json"));
    // A missing file reads as "<missing>", which does not parse, so it too ends as a null value.
    return doc ? *doc : json::Value();
  }
};

TEST_F(SAPMerge, FirstStartWithoutHostWritesNothing) {
  auto cfg = LoadWith("");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_FALSE(Exists("sap.json"));
  EXPECT_EQ(cfg->sap.service_layer_v1_url, "");
  EXPECT_EQ(cfg->sap.service_layer_v2_url, "");
  EXPECT_EQ(cfg->sap.price_list, 15);
}

// The host has blanks around it; they must not reach the URLs.
TEST_F(SAPMerge, FirstStartWithHostWritesDefaults) {
  ::setenv("POS_SAP_HOST", " erp.tienda.local ", 1);
  auto cfg = LoadWith("");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(ReadFile("sap.json"), kDefaultSAPFile);
  EXPECT_EQ(Mode("sap.json"), 0600u);
  EXPECT_EQ(cfg->sap.service_layer_v1_url, "https://erp.tienda.local:50000/b1s/v1/");
}

// A configured section in setup.json is moved, with user name and password encrypted on the way
// and the other values unchanged.
TEST_F(SAPMerge, SectionOfSetupMovesToSapFileEncrypted) {
  auto cfg = LoadWith(R"({"company_db":"SBO","username":"manager","password":"1234",)"
                      R"("sales":{"enabled":true,"series":[7,9],"vat_rate":1.19}})");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  json::Value sap = SavedSAP();
  EXPECT_EQ(sap["company_db"], "SBO");
  EXPECT_TRUE(sap["username"].get<std::string>().starts_with("enc:"));
  EXPECT_TRUE(sap["password"].get<std::string>().starts_with("enc:"));
  // The list is carried over as JSON, where the default file has null.
  EXPECT_EQ(sap["sales"]["series"], json::Value::array({7, 9}));
  EXPECT_EQ(sap["sales"]["vat_rate"], 1.19);
  EXPECT_EQ(ReadFile("sap.json").find("1234"), std::string::npos);
  // The accessors decrypt with the same session secret, so callers still get the plain login.
  EXPECT_EQ(cfg->SAPUserName(), "manager");
  EXPECT_EQ(cfg->SAPPassword(), "1234");

  // setup.json never gets the section back.
  ASSERT_TRUE(Save(Path("setup.json"), &*cfg));
  EXPECT_EQ(ReadFile("setup.json").find("\"sap\""), std::string::npos);
  EXPECT_EQ(ReadFile("setup.json").find("SBO"), std::string::npos);
}

// The two sections are not merged field by field: the URL given in setup.json is ignored and the
// one built from the host is used. The price list 0 becomes 15 in memory alone, and "Sales"
// matches without regard to case.
TEST_F(SAPMerge, SapFileReplacesTheWholeSection) {
  Write("sap.json", R"({"company_db":"DESDE_ARCHIVO","price_list":0,"Sales":{"indicator":"33"}})");
  ::setenv("POS_SAP_HOST", "erp", 1);
  auto cfg = LoadWith(R"({"company_db":"DESDE_SETUP","service_layer_v1_url":"https://x/"})");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(cfg->sap.company_db, "DESDE_ARCHIVO");
  EXPECT_EQ(cfg->sap.sales.indicator, "33");
  // URL defaults hold for the section read from sap.json too.
  EXPECT_EQ(cfg->sap.service_layer_v1_url, "https://erp:50000/b1s/v1/");
  EXPECT_EQ(cfg->sap.price_list, 15);
  // Nothing was encrypted and the file was read: it is left exactly as it was.
  EXPECT_EQ(ReadFile("sap.json"),
            R"({"company_db":"DESDE_ARCHIVO","price_list":0,"Sales":{"indicator":"33"}})");
}

// A password typed by hand into sap.json is encrypted at the next start, and the file's mode goes
// from 0644 to 0600.
TEST_F(SAPMerge, PlainPasswordInSapFileIsEncrypted) {
  Write("sap.json", R"({"company_db":"SBO","password":"secreta"})");
  auto cfg = LoadWith("", "clave-sesion");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  json::Value sap = SavedSAP();
  std::string stored = sap["password"];
  EXPECT_TRUE(stored.starts_with("enc:"));
  EXPECT_EQ(*Decrypt("clave-sesion", stored), "secreta");
  EXPECT_EQ(cfg->SAPPassword(), "secreta");
  EXPECT_EQ(Mode("sap.json"), 0600u);
}

TEST_F(SAPMerge, GeneratedSecretEncryptsTheLogin) {
  Write("sap.json", R"({"username":"manager"})");
  // No auth section, so this start has to generate the secret, use it for the login and save it.
  // If it were not saved, the next start could not decrypt sap.json.
  Write("setup.json", R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"}})");
  auto cfg = Load(Path("setup.json"));
  ASSERT_TRUE(cfg) << cfg.error().Message();
  std::string stored = SavedSAP()["username"];
  EXPECT_TRUE(stored.starts_with("enc:"));
  EXPECT_EQ(*Decrypt(cfg->auth.session_secret, stored), "manager");
  // The secret that encrypted it is the one saved in setup.json.
  auto again = Load(Path("setup.json"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->SAPUserName(), "manager");
}

// Writing setup.json drops the sap section, so it must reach sap.json even though its values do
// not count as configured; otherwise they would be lost.
TEST_F(SAPMerge, SectionIsKeptWhenSetupIsRewrittenAtLoad) {
  // No host, nothing that marks the section as configured, but setup.json is rewritten (a
  // secret is generated) without its sap section: sap.json must keep it.
  Write("setup.json", R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"},)"
                      R"("sap":{"sales":{"enabled":true,"card_code":"C1"}}})");
  auto cfg = Load(Path("setup.json"));
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(ReadFile("setup.json").find("\"sap\""), std::string::npos);
  json::Value sap = SavedSAP();
  EXPECT_EQ(sap["sales"]["enabled"], true);
  EXPECT_EQ(sap["sales"]["card_code"], "C1");
}

// The secret is already settled, so nothing else rewrites setup.json: the plain ERP login must
// not stay there once its encrypted copy is in sap.json.
TEST_F(SAPMerge, PlainSectionLeavesSetupOnceSapFileHoldsIt) {
  struct Case {
    const char* name;
    const char* sap_file;  // present before the start, or null
  };
  const Case cases[] = {
      {"moved at this start", nullptr},
      {"already moved by an earlier start", R"({"company_db":"OTRA"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, and the first leaves a sap.json that would spoil the second.
    std::filesystem::remove(Path("sap.json"));
    if (c.sap_file) Write("sap.json", c.sap_file);
    auto cfg =
        LoadWith(R"({"company_db":"SBO","username":"manager","password":"1234"})", "clave-fija");
    ASSERT_TRUE(cfg) << cfg.error().Message();
    std::string setup = ReadFile("setup.json");
    EXPECT_EQ(setup.find("\"sap\""), std::string::npos) << setup;
    EXPECT_EQ(setup.find("1234"), std::string::npos) << setup;
    EXPECT_EQ(setup.find("manager"), std::string::npos) << setup;
    EXPECT_NE(setup.find("clave-fija"), std::string::npos) << setup;  // the rest stays
    // The fixture wrote the file with 0644, so this also proves that Load rewrote it.
    EXPECT_EQ(Mode("setup.json"), 0600u);
    EXPECT_EQ(ReadFile("sap.json").find("1234"), std::string::npos);
    if (!c.sap_file) {
      EXPECT_EQ(cfg->SAPPassword(), "1234");
      // setup.json no longer has the login, so this start must find it in sap.json.
      auto again = Load(Path("setup.json"));
      ASSERT_TRUE(again) << again.error().Message();
      EXPECT_EQ(again->SAPPassword(), "1234");
      EXPECT_EQ(again->SAPUserName(), "manager");
    } else {
      EXPECT_EQ(ReadFile("sap.json"), c.sap_file);  // sap.json wins and is left alone
    }
  }
}

// Without anything configured in it, the section is not the ERP's: setup.json is left as it is.
TEST_F(SAPMerge, SetupKeepsASectionThatNothingMoved) {
  // A price list alone does not count as configured and the secret is given, so neither file needs
  // writing.
  auto cfg = LoadWith(R"({"price_list":3})", "clave-fija");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_FALSE(Exists("sap.json"));
  EXPECT_NE(ReadFile("setup.json").find("\"sap\""), std::string::npos);
}

// A damaged sap.json must not stop the till from starting, nor be overwritten: it is renamed, and
// the load goes on with the section from setup.json.
TEST_F(SAPMerge, UnparsableSapFileIsKeptAsideAndLogged) {
  const std::string bad[] = {
      R"({"company_db": "SBO", "username": "ma)",  // torn by a power cut
      R"({"price_list":"15"})",                    // wrong type
      R"({"company_db": "SBO", "series":)" + std::string(100000, '[') + std::string(100000, ']') +
          "}",  // too deep
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text.substr(0, 60));
    // Clears the previous round's new sap.json and its copy set aside, so that exactly one copy
    // can be expected below.
    for (const auto& n : Listing("sap.json")) std::filesystem::remove(Path(n));
    Write("sap.json", text);
    ::setenv("POS_SAP_HOST", "erp", 1);
    log::Capture logs;
    auto cfg = LoadWith(R"({"company_db":"RESPALDO"})");
    ASSERT_TRUE(cfg) << cfg.error().Message();
    // The rest of the name is not fixed, so the copy is found by its prefix. The size is asserted
    // before aside[0] is used.
    auto aside = Listing("sap.json.bad-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), text);
    EXPECT_TRUE(logs.Contains("sap.json no se pudo leer")) << logs.Text();
    EXPECT_TRUE(logs.Contains(aside[0])) << logs.Text();
    // The section falls back on setup.json and is written anew.
    EXPECT_EQ(cfg->sap.company_db, "RESPALDO");
    EXPECT_EQ(SavedSAP()["company_db"], "RESPALDO");
  }
}

TEST_F(SAPMerge, SaveSAPWritesIndentedWithLineFeed) {
  SAPConfig sap;
  sap.service_layer_v1_url = "https://erp.tienda.local:50000/b1s/v1/";
  sap.service_layer_v2_url = "https://erp.tienda.local:50000/b1s/v2/";
  sap.price_list = 15;
  // The same bytes as at first start, this time from a record alone, without Load or the
  // environment.
  ASSERT_TRUE(SaveSAP(Path("sap.json"), sap));
  EXPECT_EQ(ReadFile("sap.json"), kDefaultSAPFile);
  auto back = LoadSAP(Path("sap.json"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->price_list, 15);
  // A missing file is an error for LoadSAP itself; going on without it is the business of Load.
  EXPECT_FALSE(LoadSAP(Path("missing.json")));
  // The missing folder is not created, and the message names the full path.
  auto st = SaveSAP(Path("none/sap.json"), sap);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("writing sap config file " + Path("none/sap.json")));
}

}  // namespace
}  // namespace pos::config
