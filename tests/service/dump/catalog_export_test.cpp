// The catalogue export of a small hand-built database: the exact bytes of the file, the version
// and what moves it, and the values that must not leave the till as they are.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/files.h"
#include "crypto/crypto.h"
#include "platform/db/db_fixture.h"
#include "service/dump/catalog_export.h"
#include "service/dump/dump_codec.h"

namespace pos::dump {
namespace {

using db::testing::TempDir;

// The middle piece is an ordinary literal because a raw string would keep \xe2\x80\xa8 as twelve
// characters instead of the three bytes of U+2028. The rows sit on the edges of the format:
// 9007199254740993 is 2^53 + 1, which a double cannot hold, and the dates come with an offset,
// without one, and as text that is no date.
constexpr char kSchema[] = R"(
CREATE TABLE categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, sort_order INTEGER DEFAULT 0,
  created_at DATETIME);
CREATE TABLE products (id TEXT PRIMARY KEY, category_id TEXT NOT NULL REFERENCES categories(id),
  name TEXT NOT NULL, price INTEGER NOT NULL, weight REAL, image BLOB, created_at DATETIME);
CREATE TABLE cashiers (id TEXT PRIMARY KEY, name TEXT NOT NULL, pin TEXT NOT NULL);
CREATE TABLE customers (id TEXT PRIMARY KEY, name TEXT NOT NULL, is_vip INTEGER DEFAULT 0);
CREATE TABLE promotions (id TEXT PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE stock (id TEXT PRIMARY KEY, product_id TEXT);
INSERT INTO categories VALUES ('cat-1', 'Bebidas & jugos', 1, '2026-03-01 12:00:00');
INSERT INTO products VALUES ('p-1', 'cat-1', 'a<b', 150000, 0.1, NULL,
  '2026-03-01 22:30:00.25 -0300 -03');
INSERT INTO products VALUES ('p-2', 'cat-1', 'Café', 9007199254740993, 1e21, X'686f6c61',
  'no es fecha');
INSERT INTO cashiers VALUES ('c-1', 'Ana',
  '$2b$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy');
INSERT INTO cashiers VALUES ('c-2', 'Luis', ' 1234 ');
INSERT INTO cashiers VALUES ('c-3', 'Sin clave', '');
INSERT INTO customers VALUES ('cu-1', 'Cliente con salto )"
                           "\xe2\x80\xa8"
                           R"(', 1);
INSERT INTO stock VALUES ('s-1', 'p-1');
)";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so a missing golden file shows up as a difference.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CatalogExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The golden bytes hold dates, so the zone is fixed here instead of taken from the machine;
    // tzset makes the C library read the new value.
    setenv("TZ", "America/Santiago", 1);
    tzset();
    db::testing::MakeFile(dir_.File("pos-mt.db"), kSchema);
    auto mt = db::OpenMtDB(dir_.File("pos-mt.db"));
    ASSERT_TRUE(mt) << mt.error().Message();
    source_.mt = *mt;
    // missing.json is never created: a configured side file that is absent must not fail the
    // export.
    source_.sync_files = {dir_.File("asistente.json"), dir_.File("missing.json")};
    source_.branch = "branch-1";
    source_.terminal = "term-1";
    // Reads now_ at each call, so a test can move the clock after SetUp.
    source_.now = [this] { return now_; };
    source_.pin_hashes = true;  // what a till pulling with the centre's key reads
    ASSERT_TRUE(files::WriteAtomic(dir_.File("asistente.json"), "{\"paso\":\"<uno>\"}\n", 0644));
  }
  void TearDown() override { source_.mt.Close(); }

  // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
  void Exec(const std::string& sql) {
    auto s = source_.mt.Exec(sql);
    ASSERT_TRUE(s) << s.error().Message();
  }
  std::string Version() {
    auto d = ExportCatalogJSON(source_);
    EXPECT_TRUE(d) << d.error().Message();
    return d ? d->meta.catalog_version : "";
  }

  TempDir dir_;
  DumpSource source_;
  Time now_ = Time::FromUnix(1772377445, 500000000);  // 2026-03-01T15:04:05.5Z
};

TEST_F(CatalogExport, GivesTheGoldenFile) {
  auto out = WriteCatalogJSON(source_);
  ASSERT_TRUE(out) << out.error().Message();
  // POS_SOURCE_DIR must be set: a std::string cannot be built from the null that getenv gives
  // otherwise.
  const std::string golden_path =
      std::string(getenv("POS_SOURCE_DIR")) + "/tests/service/dump/testdata/catalog_golden.json";
  // With POS_UPDATE_GOLDEN set, the new bytes replace the file first. The temporary stream is
  // closed at the end of the statement, so the comparison below reads back what was just written.
  if (getenv("POS_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden_path, std::ios::binary) << *out;
  }
  EXPECT_EQ(*out, ReadFile(golden_path));
}

TEST_F(CatalogExport, TakesOnlyCatalogueTablesInTheFixedOrder) {
  auto d = ExportCatalogJSON(source_);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->table_order, (std::vector<std::string>{"cashiers", "categories", "products",
                                                      "customers", "promotions"}));
  EXPECT_TRUE(d->tables.at("promotions").empty());
  EXPECT_FALSE(d->tables.contains("stock"));
  EXPECT_EQ(d->meta.exported_at, "2026-03-01T15:04:05Z");
}

TEST_F(CatalogExport, PlainPinsLeaveOnlyAsHashes) {
  auto d = ExportCatalogJSON(source_);
  ASSERT_TRUE(d) << d.error().Message();
  const auto& cashiers = d->tables.at("cashiers");
  EXPECT_EQ(cashiers[0].at("pin").text,
            "$2b$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy");
  // The stored PIN is ' 1234 ', yet the hash must verify against "1234": the blanks are cut before
  // hashing. The golden test compares whole bytes with this row among them, so the hash also has
  // to come out the same at each export.
  const std::string& hashed = cashiers[1].at("pin").text;
  EXPECT_TRUE(IsWellFormedBcrypt(hashed)) << hashed;
  EXPECT_TRUE(crypto::BcryptVerify(hashed, "1234"));
  EXPECT_EQ(cashiers[2].at("pin").text, "");  // a hash of nothing would open the till
}

TEST_F(CatalogExport, OnlyATillWithTheKeyGetsPinHashes) {
  auto till = ExportCatalogJSON(source_);
  source_.pin_hashes = false;  // an administrator's download, a file in the pull folder
  auto admin = ExportCatalogJSON(source_);
  ASSERT_TRUE(till && admin);
  EXPECT_EQ(WriteDatabaseDumpJSON(*admin).find("$2"), std::string::npos);
  for (const DumpRow& row : admin->tables.at("cashiers")) EXPECT_EQ(row.at("pin").text, "");
  // The rows stay and only their PINs are blanked.
  EXPECT_EQ(admin->tables.at("cashiers").size(), till->tables.at("cashiers").size());
  EXPECT_EQ(admin->meta.catalog_version, till->meta.catalog_version)
      << "both readers compare the same version";
}

TEST_F(CatalogExport, VersionIsStableAndMovesWithContent) {
  const std::string first = Version();
  now_ = now_.Add(Duration::Minutes(1));
  source_.branch = "otra";
  EXPECT_EQ(Version(), first) << "the header is not hashed";

  // The changes below add up, so each version is compared with the one just before it, not with
  // the first.
  Exec("UPDATE products SET price = 150001 WHERE id = 'p-1'");
  const std::string after_price = Version();
  EXPECT_NE(after_price, first);

  Exec("UPDATE cashiers SET pin = '4321' WHERE id = 'c-2'");
  const std::string after_pin = Version();
  EXPECT_NE(after_pin, after_price);

  ASSERT_TRUE(files::WriteAtomic(dir_.File("asistente.json"), "{\"paso\":\"<dos>\"}\n", 0644));
  const std::string after_file = Version();
  EXPECT_NE(after_file, after_pin);

  // Removing the last side file is no error: the "files" member disappears from the document and
  // the version moves once more.
  std::remove(dir_.File("asistente.json").c_str());
  auto d = ExportCatalogJSON(source_);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->files.empty());
  EXPECT_EQ(WriteDatabaseDumpJSON(*d).find("\"files\""), std::string::npos);
  EXPECT_NE(d->meta.catalog_version, after_file);
}

TEST_F(CatalogExport, RefusesABlobThatIsNotText) {
  // The byte ff cannot occur in UTF-8. The whole export fails, naming the table, instead of
  // dropping the cell.
  Exec("UPDATE products SET image = X'ff00fe' WHERE id = 'p-2'");
  auto d = ExportCatalogJSON(source_);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "dump products: blob no representable");
}

TEST(CatalogExportSetup, NeedsTheMasterDatabase) {
  auto d = ExportCatalogJSON(DumpSource{});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "database not configured");
}

}  // namespace
}  // namespace pos::dump
