// One-time import of a single-file database of earlier installations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "db_fixture.h"
#include "platform/db/legacy.h"
#include "platform/db/migrate.h"

namespace pos::db {
namespace {

using testing::Must;
using testing::TempDir;

// Master and transaction tables in one file, as earlier versions kept them: some tables and
// columns missing, one column the current schema does not know, one orphan payment.
constexpr const char* kLegacy = R"(
CREATE TABLE companies (id TEXT PRIMARY KEY, name TEXT NOT NULL, tax_id TEXT NOT NULL);
CREATE TABLE branches (id TEXT PRIMARY KEY, company_id TEXT NOT NULL, name TEXT NOT NULL);
CREATE TABLE cashiers (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL, name TEXT NOT NULL,
  pin TEXT NOT NULL, is_active INTEGER DEFAULT 1);
CREATE TABLE categories (id TEXT PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE products (id TEXT PRIMARY KEY, category_id TEXT NOT NULL, sku TEXT NOT NULL,
  name TEXT NOT NULL, price INTEGER NOT NULL, legacy_flag INTEGER);
CREATE TABLE icecream_surcharges (sku TEXT NOT NULL, size TEXT NOT NULL, price_cents INTEGER,
  PRIMARY KEY (sku, size));
CREATE TABLE shifts (id TEXT PRIMARY KEY, terminal_id TEXT NOT NULL, cashier_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open');
CREATE TABLE sales (id TEXT PRIMARY KEY, terminal_id TEXT, shift_id TEXT NOT NULL,
  cashier_id TEXT NOT NULL, folio_number INTEGER NOT NULL, total INTEGER NOT NULL DEFAULT 0);
CREATE TABLE payments (id TEXT PRIMARY KEY, sale_id TEXT NOT NULL, method TEXT NOT NULL,
  amount INTEGER NOT NULL);
CREATE TABLE folio_blocks (id TEXT PRIMARY KEY, start INTEGER);

INSERT INTO companies VALUES ('co', 'Antigua', '1-9');
INSERT INTO branches VALUES ('br', 'co', 'Local');
INSERT INTO cashiers (id, branch_id, name, pin) VALUES ('ca', 'br', 'Luis', '1111');
INSERT INTO categories VALUES ('cat', 'Todo');
INSERT INTO products VALUES ('p1', 'cat', 'A1', 'Maxi cono', 2000, 1);
INSERT INTO icecream_surcharges VALUES ('145523028', 'simple', 1), ('777', 'doble', 300);
INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh', 't', 'ca');
INSERT INTO sales VALUES ('s1', 't', 'sh', 'ca', 10, 2000);
INSERT INTO payments VALUES ('pay1', 's1', 'cash', 2000), ('pay-orphan', 'gone', 'cash', 5);
INSERT INTO folio_blocks VALUES ('fb', 1);
)";

class LegacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mt_ = Must(OpenMtDB(dir_.File("data/pos-mt.db")));
    tx_ = Must(OpenTxDB(dir_.File("data/pos-tx.db")));
    POS_ASSERT_OK(MigrateMt(mt_));
    POS_ASSERT_OK(MigrateTx(tx_));
  }
  std::string Legacy(const std::string& name, const std::string& extra = "") {
    std::string path = dir_.File(name);
    testing::MakeFile(path, std::string(kLegacy) + extra);
    return path;
  }
  int64_t Count(const Database& db, const std::string& table) {
    return Must(db.QueryInt("SELECT COUNT(*) FROM " + table));
  }
  std::string Text(const Database& db, const std::string& sql) {
    return Must(db.WithConn([&](Conn& c) { return c.QueryText(sql); }));
  }
  // Every pooled connection is back to foreign keys on with nothing attached.
  void ExpectConnectionsRestored(const Database& db) {
    std::vector<Lease> leases;
    for (int i = 0; i < 3; ++i) leases.push_back(Must(db.Acquire()));
    for (auto& l : leases) {
      EXPECT_EQ(Must(l->QueryInt("PRAGMA foreign_keys")), 1);
      EXPECT_EQ(Must(l->QueryInt("SELECT COUNT(*) FROM pragma_database_list")), 1);
    }
  }

  TempDir dir_;
  MtDB mt_;
  TxDB tx_;
};

TEST_F(LegacyTest, NothingHappensWithoutAFile) {
  for (const std::string& path : {std::string(), dir_.File("missing.db")}) {
    EXPECT_FALSE(Must(MaybeMigrateLegacy(path, tx_, mt_, {}))) << path;
  }
  EXPECT_FALSE(files::Exists(dir_.File("missing.db")));
  EXPECT_EQ(Count(mt_, "companies"), 0);
}

// A file that is not a database is named for what it is; SQLite's words go to the log.
TEST_F(LegacyTest, AFileThatIsNoDatabaseIsRefusedInSpanish) {
  const std::string path = dir_.File("pos.db");
  POS_ASSERT_OK(files::WriteAtomic(path, std::string(4096, 'x'), 0600));
  auto r = MaybeMigrateLegacy(path, tx_, mt_, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "El archivo no es una base de datos SQLite");
  EXPECT_EQ(Count(mt_, "companies"), 0);
  ExpectConnectionsRestored(mt_);
}

// A centre's file keeps telling the sales it received from its own: their receipts come along.
TEST_F(LegacyTest, TheReceiptsOfReceivedSalesComeAlong) {
  const std::string path = Legacy(
      "legacy.db",
      "CREATE TABLE sync_received (event_id TEXT PRIMARY KEY, sale_id TEXT NOT NULL, terminal_id "
      "TEXT NOT NULL DEFAULT ''); INSERT INTO sync_received VALUES ('ev-1', 's1', 'caja-7');");
  EXPECT_TRUE(Must(MaybeMigrateLegacy(path, tx_, mt_, {})));
  EXPECT_EQ(Text(tx_,
                 "SELECT sale_id || '|' || terminal_id || '|' || document_type FROM "
                 "sync_received"),
            "s1|caja-7|0");
}

TEST_F(LegacyTest, CopiesBothHalvesOnceAndLeavesTheFileAlone) {
  const std::string path = Legacy("it's legacy.db");  // a quote in the path
  const std::string bytes = Must(files::Read(path));

  EXPECT_TRUE(Must(MaybeMigrateLegacy(path, tx_, mt_, {})));

  EXPECT_EQ(Text(mt_, "SELECT name || '|' || pin || '|' || role FROM cashiers"),
            "Luis|1111|cajero");
  // Columns the legacy table lacks take their defaults; its unknown column is dropped.
  EXPECT_EQ(Text(mt_,
                 "SELECT name || '|' || uom || '|' || base_bar_units || '|' || color FROM "
                 "products"),
            "Maxi cono||0|#10B981");
  // The upgrade's own surcharge wins over the legacy row with the same key.
  EXPECT_EQ(Text(mt_,
                 "SELECT group_concat(sku || '/' || size || '=' || price_cents, ',') FROM "
                 "(SELECT * FROM icecream_surcharges ORDER BY sku, size)"),
            "145523028/doble=70000,145523028/simple=50000,145523028/triple=100000,777/doble=300");
  EXPECT_EQ(Count(tx_, "sales"), 1);
  EXPECT_EQ(Count(tx_, "payments"), 2);  // copied as they were, orphan included
  EXPECT_EQ(Text(tx_, "SELECT customer_name || '|' || branch_id || '|' || total FROM sales"),
            "||2000");

  ExpectConnectionsRestored(mt_);
  ExpectConnectionsRestored(tx_);
  EXPECT_EQ(Must(files::Read(path)), bytes);

  // Once imported, never again.
  EXPECT_FALSE(Must(MaybeMigrateLegacy(path, tx_, mt_, {})));
  EXPECT_EQ(Count(tx_, "payments"), 2);
}

TEST_F(LegacyTest, AnyRowInEitherDatabasePreventsTheImport) {
  struct Case {
    const char* name;
    bool master;
    const char* sql;
  };
  const std::vector<Case> cases = {
      {"one cashier in pos-mt", true,
       "INSERT INTO companies (id, name, tax_id) VALUES ('c', 'C', 'T');"
       "INSERT INTO branches (id, company_id, name) VALUES ('b', 'c', 'B');"
       "INSERT INTO cashiers (id, branch_id, name, pin) VALUES ('x', 'b', 'X', '0')"},
      {"one payment method in pos-mt", true,
       "INSERT INTO payment_methods (id, code, label) VALUES ('pm', 'cash', 'E')"},
      {"one shift in pos-tx", false,
       "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('s', 't', 'c')"},
  };
  const std::string path = Legacy("legacy.db");
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const Database& target = tc.master ? static_cast<const Database&>(mt_) : tx_;
    auto lease = Must(target.Acquire());
    auto tx = Must(lease->Begin());
    POS_ASSERT_OK(lease->ExecScript(tc.sql));
    POS_ASSERT_OK(tx.Commit());
    lease.Release();
    EXPECT_FALSE(Must(MaybeMigrateLegacy(path, tx_, mt_, {})));
    EXPECT_EQ(Count(mt_, "products"), 0);
    EXPECT_EQ(Count(tx_, "sales"), 0);
    POS_ASSERT_OK(mt_.WithConn([&](Conn& c) {
      return c.ExecScript(
          "DELETE FROM cashiers; DELETE FROM branches; DELETE FROM companies; "
          "DELETE FROM payment_methods");
    }));
    POS_ASSERT_OK(tx_.Exec("DELETE FROM shifts"));
  }
}

// A failed transaction copy leaves the master data uncommitted, so the next start finds both
// databases empty and imports everything once the legacy file can be read.
TEST_F(LegacyTest, FailedTransactionCopyIsRetriedAtTheNextStart) {
  const std::string path = Legacy("legacy.db");
  // Stands in for a failure in the middle of the copy (a full disk, a damaged page).
  POS_ASSERT_OK(
      tx_.Exec("CREATE TRIGGER refuse_sales BEFORE INSERT ON sales "
               "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  auto r = MaybeMigrateLegacy(path, tx_, mt_, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "restaurando sales: disk I/O error");
  EXPECT_EQ(Count(tx_, "shifts"), 0);  // the transaction copy is all-or-nothing
  for (const char* t : {"companies", "branches", "cashiers", "categories", "products"}) {
    EXPECT_EQ(Count(mt_, t), 0) << t;
  }
  EXPECT_EQ(Count(mt_, "icecream_surcharges"), 3);  // the built-in rows only
  ExpectConnectionsRestored(mt_);
  ExpectConnectionsRestored(tx_);

  POS_ASSERT_OK(tx_.Exec("DROP TRIGGER refuse_sales"));
  EXPECT_TRUE(Must(MaybeMigrateLegacy(path, tx_, mt_, {})));
  EXPECT_EQ(Count(tx_, "sales"), 1);
  EXPECT_EQ(Count(mt_, "cashiers"), 1);
}

// The sales check sees the legacy rows in the transaction database before anything is
// committed; its refusal leaves both databases as they were, and the next start asks again.
TEST_F(LegacyTest, ARefusedSaleImportsNothing) {
  const std::string path = Legacy("legacy.db");
  int asked = 0;
  LegacySalesCheck refuse = [&](Conn& c, const MissingColumns& missing) -> Status {
    ++asked;
    // What the file lacks: columns of tables it has, and every column of one it has not.
    auto lacks = [&](const std::string& table, const std::string& column) {
      auto it = missing.find(table);
      return it != missing.end() && it->second.count(column) > 0;
    };
    EXPECT_TRUE(lacks("payments", "change_given"));
    EXPECT_TRUE(lacks("sales", "subtotal"));
    EXPECT_TRUE(lacks("sale_items", "product_id"));
    EXPECT_FALSE(lacks("payments", "amount"));
    EXPECT_FALSE(lacks("sales", "total"));
    EXPECT_FALSE(missing.contains("folio_blocks")) << "a table the databases do not have";
    auto total = c.QueryInt("SELECT total FROM sales WHERE id = 's1'");
    if (!total) return std::unexpected(total.error());
    EXPECT_EQ(*total, 2000);
    EXPECT_EQ(Must(c.QueryInt("SELECT COUNT(*) FROM legacy.sales")), 1);
    return Fail("restaurando sales: fila 1, columna subtotal: no cuadra");
  };
  auto r = MaybeMigrateLegacy(path, tx_, mt_, refuse);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "restaurando sales: fila 1, columna subtotal: no cuadra");
  EXPECT_EQ(asked, 1);
  for (const char* t : {"companies", "branches", "cashiers", "categories", "products"}) {
    EXPECT_EQ(Count(mt_, t), 0) << t;
  }
  EXPECT_EQ(Count(mt_, "icecream_surcharges"), 3);
  for (const char* t : {"shifts", "sales", "payments"}) EXPECT_EQ(Count(tx_, t), 0) << t;
  ExpectConnectionsRestored(mt_);
  ExpectConnectionsRestored(tx_);

  EXPECT_TRUE(Must(MaybeMigrateLegacy(
      path, tx_, mt_, [](Conn&, const MissingColumns&) -> Status { return Ok(); })));
  EXPECT_EQ(Count(tx_, "sales"), 1);
  EXPECT_EQ(Count(mt_, "cashiers"), 1);
}

// No row of the file is dropped: a key repeated in a table refuses the import, naming the table
// and the row, and changes nothing; the master data is asked what the start-up hands in.
TEST_F(LegacyTest, ARepeatedKeyOrARefusedProductImportsNothing) {
  struct Case {
    const char* name;
    std::string extra;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a product twice",
       "CREATE TABLE p2 AS SELECT * FROM products; DROP TABLE products; ALTER TABLE p2 RENAME TO "
       "products; INSERT INTO products SELECT * FROM products;",
       "restaurando products: fila 2: su clave ya está en otra fila (id)"},
      {"a payment twice",
       "CREATE TABLE p2 AS SELECT * FROM payments; DROP TABLE payments; ALTER TABLE p2 RENAME TO "
       "payments; INSERT INTO payments SELECT * FROM payments WHERE id = 'pay1';",
       "restaurando payments: fila 3: su clave ya está en otra fila (id)"},
      {"a cashier without a name",
       "CREATE TABLE c2 AS SELECT * FROM cashiers; DROP TABLE cashiers; ALTER TABLE c2 RENAME TO "
       "cashiers; INSERT INTO cashiers (id, branch_id, pin) VALUES ('cb', 'br', '2222');",
       "restaurando cashiers: fila 2: falta el valor obligatorio de la columna name"},
      {"a product refused", "UPDATE products SET price = -1;", "precio negativo"},
  };
  const LegacyMasterCheck master = [](Conn& c) -> Status {
    if (Must(c.QueryInt("SELECT MIN(price) FROM products")) < 0) return Fail("precio negativo");
    return Ok();
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Legacy("legacy-" + std::to_string(++n) + ".db", c.extra);
    auto r = MaybeMigrateLegacy(path, tx_, mt_, {}, master);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_EQ(Count(mt_, "products"), 0);
    EXPECT_EQ(Count(mt_, "icecream_surcharges"), 3);
    EXPECT_EQ(Count(tx_, "payments"), 0);
    ExpectConnectionsRestored(mt_);
    ExpectConnectionsRestored(tx_);
  }
}

// Two users of one name (however it is typed) would leave neither able to sign in, and a name
// no user may have could never be typed: the file comes in only once the user is renamed.
TEST_F(LegacyTest, AUserNameTheConsoleWouldRefuseImportsNothing) {
  const std::string kAt = "restaurando cashiers: fila 2, columna name: ";
  struct Case {
    const char* name;  // SQL
    std::string error;
  } cases[] = {
      {"' LUIS '",
       "restaurando cashiers: Ya existe un usuario con el nombre Luis "
       "(LUIS)"},
      {"'Lu' || char(8203) || 'is'", kAt + "El nombre tiene caracteres no permitidos"},
      {"'Luis' || char(10)", kAt + "El nombre tiene caracteres no permitidos"},
      {"CAST(X'4C7569FE' AS TEXT)", kAt + "El nombre tiene caracteres no permitidos"},
      {"''", kAt + "El nombre no puede estar vacío"},
      {"'Root'", kAt + "El nombre «root» está reservado"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        Legacy("legacy-" + std::to_string(++n) + ".db",
               std::string("INSERT INTO cashiers (id, branch_id, name, pin) VALUES ('cb', 'br', ") +
                   c.name + ", '2222');");
    auto r = MaybeMigrateLegacy(path, tx_, mt_, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.error);
    for (const char* t : {"companies", "branches", "cashiers", "categories", "products"}) {
      EXPECT_EQ(Count(mt_, t), 0) << t;
    }
    for (const char* t : {"shifts", "sales", "payments"}) EXPECT_EQ(Count(tx_, t), 0) << t;
    ExpectConnectionsRestored(mt_);
    ExpectConnectionsRestored(tx_);
  }
}

TEST_F(LegacyTest, FailedMasterCopyLeavesBothDatabasesEmpty) {
  const std::string path = Legacy("legacy.db");
  POS_ASSERT_OK(
      mt_.Exec("CREATE TRIGGER refuse_products BEFORE INSERT ON products "
               "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  auto r = MaybeMigrateLegacy(path, tx_, mt_, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "restaurando products: disk I/O error");
  EXPECT_EQ(Count(mt_, "cashiers"), 0);
  EXPECT_EQ(Count(mt_, "products"), 0);
  EXPECT_EQ(Count(tx_, "sales"), 0);
  ExpectConnectionsRestored(mt_);
}

}  // namespace
}  // namespace pos::db
