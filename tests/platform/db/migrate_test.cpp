// Upgrades of older files keep every row, reach the current schema, and change nothing when run
// again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db_fixture.h"
#include "platform/db/migrate.h"

namespace pos::db {
namespace {

using testing::Must;
using testing::Snapshot;
using testing::TempDir;

// A master-data file as an early version left it: no appended columns, counted quantities as
// INTEGER, and a surcharge check of three sizes.
constexpr const char* kOldMaster = R"(
CREATE TABLE companies (id TEXT PRIMARY KEY, name TEXT NOT NULL, tax_id TEXT NOT NULL,
  address TEXT DEFAULT '', phone TEXT DEFAULT '', email TEXT DEFAULT '', logo_url TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE branches (id TEXT PRIMARY KEY, company_id TEXT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL, address TEXT DEFAULT '', phone TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE cashiers (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL REFERENCES branches(id),
  name TEXT NOT NULL, pin TEXT NOT NULL, is_active INTEGER DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, parent_id TEXT DEFAULT NULL,
  sort_order INTEGER DEFAULT 0, color TEXT DEFAULT '#3B82F6', icon TEXT DEFAULT '',
  is_active INTEGER DEFAULT 1, created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE products (id TEXT PRIMARY KEY, category_id TEXT NOT NULL REFERENCES categories(id),
  sku TEXT NOT NULL, barcode TEXT DEFAULT '', name TEXT NOT NULL, description TEXT DEFAULT '',
  price INTEGER NOT NULL, cost INTEGER DEFAULT 0, tax_rate INTEGER DEFAULT 0,
  type TEXT NOT NULL DEFAULT 'simple', image_url TEXT DEFAULT '', color TEXT DEFAULT '#10B981',
  sort_order INTEGER DEFAULT 0, is_active INTEGER DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE promotions (id TEXT PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL,
  value INTEGER DEFAULT 0, is_active INTEGER DEFAULT 1, valid_from DATETIME DEFAULT NULL);
CREATE TABLE payment_methods (id TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, label TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT '#3B82F6', icon TEXT NOT NULL DEFAULT '',
  terminal TEXT NOT NULL DEFAULT '', sort_order INTEGER NOT NULL DEFAULT 0,
  quick_access INTEGER NOT NULL DEFAULT 1, is_active INTEGER NOT NULL DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE icecream_surcharges (sku TEXT NOT NULL,
  size TEXT NOT NULL CHECK (size IN ('simple', 'doble', 'triple')),
  price_cents INTEGER NOT NULL DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY (sku, size));
CREATE INDEX idx_icecream_surcharges_sku ON icecream_surcharges(sku);
CREATE TABLE count_templates (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1, created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE inventory_counts (id TEXT PRIMARY KEY,
  template_id TEXT NOT NULL REFERENCES count_templates(id), template_name TEXT NOT NULL DEFAULT '',
  local_code TEXT DEFAULT '', branch_id TEXT DEFAULT '', terminal_id TEXT DEFAULT '',
  user_name TEXT DEFAULT '', status TEXT NOT NULL DEFAULT 'completed',
  counted_at DATETIME DEFAULT CURRENT_TIMESTAMP, created_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE inventory_count_items (id TEXT PRIMARY KEY,
  count_id TEXT NOT NULL REFERENCES inventory_counts(id), product_id TEXT NOT NULL,
  sku TEXT DEFAULT '', product_name TEXT DEFAULT '', uom TEXT DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0, counted_qty INTEGER, created_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE INDEX idx_inv_count_items_count ON inventory_count_items(count_id);

INSERT INTO companies (id, name, tax_id) VALUES ('co', 'Heladería', '76.000.000-0');
INSERT INTO branches (id, company_id, name) VALUES ('br', 'co', 'Centro');
INSERT INTO cashiers (id, branch_id, name, pin) VALUES ('ca', 'br', 'Ana', '1234');
INSERT INTO categories (id, name) VALUES ('cat', 'Helados');
INSERT INTO products (id, category_id, sku, name, price) VALUES
  ('p-big', 'cat', '1', 'Helado TOGO Big', 390000),
  ('p-orig', 'cat', '2', 'Chips Original', 150000),
  ('p-small', 'cat', '3', 'Cono small', 150000),
  ('p-water', 'cat', '4', 'Agua', 80000);
INSERT INTO promotions (id, name, type, value) VALUES ('pr', '10%', 'percentage', 10);
INSERT INTO payment_methods (id, code, label) VALUES ('pm', 'cash', 'Efectivo');
INSERT INTO icecream_surcharges (sku, size, price_cents) VALUES
  ('145523028', 'simple', 12345), ('145523028', 'doble', 70000), ('999', 'triple', 5);
INSERT INTO count_templates (id, name) VALUES ('tpl', 'Semanal');
INSERT INTO inventory_counts (id, template_id, status) VALUES ('ic', 'tpl', 'completed');
INSERT INTO inventory_count_items (id, count_id, product_id, position, counted_qty) VALUES
  ('it1', 'ic', 'p-big', 1, 4), ('it2', 'ic', 'p-water', 2, NULL);
)";

// A transaction file from before the later columns: sales ends at synced_at, addons have no bar
// units, and there are no sync or outbox tables. One sale has an item with an addon, so each of
// the linked tables has a row that the upgrade must carry over.
constexpr const char* kOldTransactions = R"(
CREATE TABLE shifts (id TEXT PRIMARY KEY, terminal_id TEXT NOT NULL, cashier_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open', opening_cash INTEGER DEFAULT 0,
  opened_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE sales (id TEXT PRIMARY KEY, terminal_id TEXT NOT NULL,
  shift_id TEXT NOT NULL REFERENCES shifts(id), cashier_id TEXT NOT NULL,
  customer_id TEXT DEFAULT NULL, folio_number INTEGER NOT NULL, subtotal INTEGER NOT NULL DEFAULT 0,
  tax_total INTEGER NOT NULL DEFAULT 0, discount_total INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'open', notes TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  synced_at DATETIME DEFAULT NULL);
CREATE TABLE sale_items (id TEXT PRIMARY KEY, sale_id TEXT NOT NULL REFERENCES sales(id),
  product_id TEXT NOT NULL, product_name TEXT NOT NULL, quantity INTEGER NOT NULL DEFAULT 1,
  unit_price INTEGER NOT NULL, subtotal INTEGER NOT NULL, total INTEGER NOT NULL);
CREATE TABLE sale_item_addons (id TEXT PRIMARY KEY,
  sale_item_id TEXT NOT NULL REFERENCES sale_items(id), addon_id TEXT NOT NULL,
  name TEXT NOT NULL, price INTEGER DEFAULT 0, quantity INTEGER DEFAULT 1);
INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh', 't', 'c');
INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, total) VALUES
  ('s1', 't', 'sh', 'c', 1, 1000), ('s2', 't', 'sh', 'c', 2, 2000);
INSERT INTO sale_items (id, sale_id, product_id, product_name, unit_price, subtotal, total) VALUES
  ('si', 's1', 'p', 'P', 1000, 1000, 1000);
INSERT INTO sale_item_addons (id, sale_item_id, addon_id, name) VALUES ('sa', 'si', 'a', 'A');
)";

std::vector<std::string> Names(Conn& c, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& line : testing::TableInfo(c, table))
    out.push_back(line.substr(0, line.find('|')));
  return out;
}

class UpgradeTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so names such as mt.db can be used again
  // without one test seeing another's file.
  TempDir dir_;
};

TEST_F(UpgradeTest, OldMasterFileKeepsEveryRowAndGainsTheCurrentSchema) {
  testing::MakeFile(dir_.File("mt.db"), kOldMaster);
  auto db = Must(OpenMtDB(dir_.File("mt.db")));
  POS_ASSERT_OK(MigrateMt(db));
  auto c = Must(db.Acquire());

  // Same columns as a new file (appended ones at the end of the older tables).
  auto fresh = Must(OpenMtDB(dir_.File("fresh.db")));
  POS_ASSERT_OK(MigrateMt(fresh));
  auto f = Must(fresh.Acquire());
  for (const char* table : {"cashiers", "categories", "products", "payment_methods",
                            "icecream_surcharges", "inventory_counts", "inventory_count_items"}) {
    auto have = Names(*c, table), want = Names(*f, table);
    // Sorting leaves only the set of names to compare, since an upgraded table holds its added
    // columns in a different place. Types, defaults and constraints are not compared here.
    std::sort(have.begin(), have.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(have, want) << table;
  }
  // Here the order does count: these are the columns that must stand last in the upgraded tables.
  EXPECT_EQ(Names(*c, "products").back(), "uom");
  EXPECT_EQ(Names(*c, "cashiers").back(), "role");

  // Rows kept, with the defaults of the new columns.
  EXPECT_EQ(Must(c->QueryText("SELECT name || '/' || pin || '/' || role FROM cashiers")),
            "Ana/1234/cajero");
  // The upgrade fills this column product by product: the names with Big, Original and small get
  // 9, 3 and 2, and Agua gets 0. Two of the products share the price 150000 and still differ, so
  // the price cannot be what decides. The inner ORDER BY is there to give the joined text a fixed
  // order.
  EXPECT_EQ(Must(c->QueryText("SELECT group_concat(id || '=' || base_bar_units, ',') FROM "
                              "(SELECT * FROM products ORDER BY id)")),
            "p-big=9,p-orig=3,p-small=2,p-water=0");
  // The old column was INTEGER, so 4 must come back as the real 4.0, and the count that was NULL
  // becomes 0. Had it stayed NULL, the || would have made the whole item NULL and group_concat
  // would have left it2 out of the text.
  EXPECT_EQ(Must(c->QueryText("SELECT group_concat(id || ':' || typeof(counted_qty) || ':' || "
                              "counted_qty, ',') FROM (SELECT * FROM inventory_count_items ORDER "
                              "BY id)")),
            "it1:real:4.0,it2:real:0.0");
  // The surcharge table was there: its rows are the administrator's, none is added.
  EXPECT_EQ(Must(c->QueryText("SELECT group_concat(sku || '/' || size || '=' || price_cents, ',') "
                              "FROM (SELECT * FROM icecream_surcharges ORDER BY sku, size)")),
            "145523028/doble=70000,145523028/simple=12345,999/triple=5");
  // Neither size is in the old CHECK of simple, doble and triple, so both inserts succeed only if
  // the table was rebuilt with a wider one.
  POS_ASSERT_OK(c->Exec("INSERT INTO icecream_surcharges (sku, size) VALUES ('999', 'factor')"));
  POS_ASSERT_OK(c->Exec("INSERT INTO icecream_surcharges (sku, size) VALUES ('999', 'togo_big')"));
  // Looks for working tables left by a rebuild, such as icecream_surcharges_new. An underscore
  // matches any character in LIKE, so it is escaped; otherwise any name with some character before
  // "new" would count.
  EXPECT_EQ(Must(c->QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%\\_new' "
                             "ESCAPE '\\'")),
            0);
  // The first two indexes were in the old file, on tables whose definition changes. SQLite drops a
  // table's indexes along with the table, so a rebuild has to create them again. The other three
  // names are new to this file.
  EXPECT_EQ(Must(c->QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                             "('idx_icecream_surcharges_sku', 'idx_inv_count_items_count', "
                             "'idx_inv_counts_draft_uniq', 'terminals', 'stock')")),
            5);
}

TEST_F(UpgradeTest, OldTransactionFileKeepsEveryRow) {
  testing::MakeFile(dir_.File("tx.db"), kOldTransactions);
  auto db = Must(OpenTxDB(dir_.File("tx.db")));
  POS_ASSERT_OK(MigrateTx(db));
  auto c = Must(db.Acquire());
  auto sales = Names(*c, "sales");
  // The old table ends at synced_at, so the added columns are the last seven, in this order.
  // Stepping back seven from the end stays within the list, as the old file alone has fifteen
  // columns.
  EXPECT_EQ(std::vector<std::string>(sales.end() - 7, sales.end()),
            (std::vector<std::string>{"customer_name", "company_id", "branch_id", "branch_name",
                                      "terminal_name", "local_code", "document_type"}));
  // Nothing follows the second colon because the added text columns hold '' in old rows. With NULL
  // in either of them the whole item would be NULL, and the sale would be missing from the joined
  // text.
  EXPECT_EQ(Must(c->QueryText("SELECT group_concat(id || ':' || total || ':' || customer_name || "
                              "branch_id, ',') FROM (SELECT * FROM sales ORDER BY id)")),
            "s1:1000:,s2:2000:");
  EXPECT_EQ(Must(c->QueryInt("SELECT base_bar_units FROM sale_item_addons")), 0);
  // None of these six names is in the old file, so each one found was made by the upgrade.
  EXPECT_EQ(Must(c->QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('sync_received', "
                             "'idx_sync_received_sale', 'idx_sales_branch', 'idx_sales_terminal', "
                             "'outbox_events', 'idx_outbox_pending')")),
            6);
}

// The sales stored before the document type was kept take the type in force at the upgrade,
// once: a later start under another setting leaves them as they are.
TEST_F(UpgradeTest, OldSalesTakeTheDocumentTypeInForceAtTheUpgrade) {
  testing::MakeFile(dir_.File("tx.db"), kOldTransactions);
  auto db = Must(OpenTxDB(dir_.File("tx.db")));
  // The first run meets a table without document_type and gives both sales 41. The second finds
  // the column in place and must not write again; an upgrade that filled it at every start would
  // end with s1:39,s2:39.
  POS_ASSERT_OK(MigrateTx(db, 41));
  POS_ASSERT_OK(MigrateTx(db, 39));
  auto c = Must(db.Acquire());
  EXPECT_EQ(Must(c->QueryText("SELECT group_concat(id || ':' || document_type, ',') FROM "
                              "(SELECT * FROM sales ORDER BY id)")),
            "s1:41,s2:41");
}

// Running the upgrades again is a no-op, for new and for upgraded files; bars an administrator
// set to 0 and deleted surcharge rows stay as they are.
TEST_F(UpgradeTest, SecondRunChangesNothing) {
  testing::MakeFile(dir_.File("old-mt.db"), kOldMaster);
  testing::MakeFile(dir_.File("old-tx.db"), kOldTransactions);
  struct Pair {
    std::string mt, tx;
  };
  // The first pair was written just above from the old scripts. The second names files that do not
  // exist yet, so opening them creates empty databases and the same checks run on a new schema.
  for (const Pair& files : {Pair{"old-mt.db", "old-tx.db"}, Pair{"new-mt.db", "new-tx.db"}}) {
    SCOPED_TRACE(files.mt);
    auto mt = Must(OpenMtDB(dir_.File(files.mt)));
    auto tx = Must(OpenTxDB(dir_.File(files.tx)));
    POS_ASSERT_OK(MigrateMt(mt));
    POS_ASSERT_OK(MigrateTx(tx));
    // OR IGNORE leaves the rows of the old file as they are and adds them only to the new one, so
    // that both passes have a product p-big to edit.
    POS_ASSERT_OK(mt.Exec("INSERT OR IGNORE INTO categories (id, name) VALUES ('cat', 'C')"));
    POS_ASSERT_OK(
        mt.Exec("INSERT OR IGNORE INTO products (id, category_id, sku, name, price) "
                "VALUES ('p-big', 'cat', '1', 'Helado TOGO Big', 1)"));
    // The name still contains Big, which earned 9 units in the first upgrade. An upgrade that took
    // every 0 for "not filled yet" would set it to 9 again and change the snapshot.
    POS_ASSERT_OK(mt.Exec("UPDATE products SET base_bar_units = 0 WHERE id = 'p-big'"));
    // In both files this removes the row 145523028/doble=70000, which a second run would bring
    // back if it inserted the built-in surcharges again.
    POS_ASSERT_OK(mt.Exec("DELETE FROM icecream_surcharges WHERE size = 'doble'"));
    auto m = Must(mt.Acquire());
    auto t = Must(tx.Acquire());
    // Taken after the edits above, so the comparison covers them as well. Since a snapshot holds
    // the SQL text of each object, a table recreated with the same rows but another definition
    // would also be noticed.
    const std::string mt_before = Snapshot(*m), tx_before = Snapshot(*t);
    // The first run went through the database object; this one uses the overload for a single
    // connection, the same one the snapshots are read from.
    POS_ASSERT_OK(MigrateMt(*m));
    POS_ASSERT_OK(MigrateTx(*t));
    EXPECT_EQ(Snapshot(*m), mt_before);
    EXPECT_EQ(Snapshot(*t), tx_before);
  }
}

// A file upgraded from a version whose panel triggers differ gets today's: the old ones are
// replaced, not kept beside or instead of them.
TEST_F(UpgradeTest, OlderPanelTriggersAreReplaced) {
  auto tx = Must(OpenTxDB(dir_.File("tx.db")));
  POS_ASSERT_OK(MigrateTx(tx));
  auto t = Must(tx.Acquire());
  auto today =
      Must(t->QueryText("SELECT sql FROM sqlite_master WHERE name = 'panel_lines_insert'"));
  // Guards the test itself: the trigger planted below has no WHEN, so as long as today's has one,
  // the two texts differ and the last check can tell them apart.
  ASSERT_NE(today.find(" WHEN "), std::string::npos) << today;
  // Same name, other body. An upgrade that only created triggers whose name is missing would find
  // this one and keep it.
  POS_ASSERT_OK(t->ExecScript(
      "DROP TRIGGER panel_lines_insert; CREATE TRIGGER panel_lines_insert AFTER INSERT ON "
      "sale_items BEGIN SELECT 1; END;"));
  POS_ASSERT_OK(MigrateTx(*t));
  EXPECT_EQ(Must(t->QueryText("SELECT sql FROM sqlite_master WHERE name = 'panel_lines_insert'")),
            today);
}

// A file whose search index holds the products' text as stored, from before searches ignored
// accents, gets it folded, and triggers that fold what is written afterwards.
TEST_F(UpgradeTest, UnfoldedProductSearchIsFoldedAgain) {
  auto mt = Must(OpenMtDB(dir_.File("mt.db")));
  POS_ASSERT_OK(MigrateMt(mt));
  auto c = Must(mt.Acquire());
  // Takes a current file back to the older state: both triggers are swapped for ones that copy the
  // text as stored. The product has to be inserted after that, so that it enters the index through
  // them with its accents kept.
  POS_ASSERT_OK(c->ExecScript(R"(
DROP TRIGGER products_search_insert;
DROP TRIGGER products_search_update;
CREATE TRIGGER products_search_insert AFTER INSERT ON products BEGIN
  INSERT OR REPLACE INTO products_search (rowid, name, sku, barcode)
  VALUES (new.rowid, new.name, new.sku, new.barcode);
END;
CREATE TRIGGER products_search_update AFTER UPDATE ON products BEGIN
  DELETE FROM products_search WHERE rowid = old.rowid;
  INSERT OR REPLACE INTO products_search (rowid, name, sku, barcode)
  VALUES (new.rowid, new.name, new.sku, new.barcode);
END;
INSERT INTO categories (id, name) VALUES ('cat', 'Comida');
INSERT INTO products (id, category_id, sku, name, price)
  VALUES ('p1', 'cat', 'SÁN-1', 'Sándwich de Pollo', 450000);)"));
  // Counts the indexed rows that match the text. The double quotes make it one phrase, so the
  // hyphen in san-1 is searched for and not read as query syntax; the text itself must therefore
  // contain no double quote.
  const auto found = [&](const std::string& text) {
    return Must(c->QueryInt("SELECT COUNT(*) FROM products_search WHERE products_search MATCH ?",
                            "\"" + text + "\""));
  };
  // Proves the starting point: the accented name cannot be found without its accent. It is an
  // ASSERT because the checks after the upgrade would show nothing if the word were already found.
  ASSERT_EQ(found("sandwich"), 0);

  // This run has two jobs: to rewrite what is already indexed, which the next two searches check
  // through name and sku, and to replace both triggers, which the insert and update of p2 check.
  POS_ASSERT_OK(MigrateMt(*c));
  EXPECT_EQ(found("sandwich"), 1);
  EXPECT_EQ(found("san-1"), 1);
  POS_ASSERT_OK(
      c->Exec("INSERT INTO products (id, category_id, sku, name, price) "
              "VALUES ('p2', 'cat', 'CAF-1', 'CAFÉ ESPRESSO', 150000)"));
  // The text stops in the middle of ESPRESSO, so the index has to match parts of words; a phrase
  // looked up by whole words would find nothing here.
  EXPECT_EQ(found("cafe esp"), 1);
  POS_ASSERT_OK(c->Exec("UPDATE products SET name = 'Piña' WHERE id = 'p2'"));
  // The update must take the old name out as well as put the new one in. The sku is still CAF-1,
  // but that does not contain "cafe", so a match could come only from a leftover of the old name.
  EXPECT_EQ(found("cafe"), 0);
  EXPECT_EQ(found("pina"), 1);
  // The script above left deletion alone; it is checked here because the upgrade has rewritten the
  // index. Once p1 is gone, p2 must be the only row left.
  POS_ASSERT_OK(c->Exec("DELETE FROM products WHERE id = 'p1'"));
  EXPECT_EQ(found("sandwich"), 0);
  EXPECT_EQ(Must(c->QueryInt("SELECT COUNT(*) FROM products_search")), 1);
}

TEST_F(UpgradeTest, NewFileGetsTheBuiltInSurchargesOnce) {
  auto db = Must(OpenMtDB(dir_.File("mt.db")));
  POS_ASSERT_OK(MigrateMt(db));
  // There is no ORDER BY here, so the expected text follows the order in which the table is read:
  // simple, doble, triple. The sorted checks elsewhere put doble first.
  EXPECT_EQ(Must(db.WithConn([](Conn& c) {
              return c.QueryText(
                  "SELECT group_concat(sku || '/' || size || '=' || price_cents, "
                  "',') FROM icecream_surcharges");
            })),
            "145523028/simple=50000,145523028/doble=70000,145523028/triple=100000");
}

TEST_F(UpgradeTest, FailingSchemaStatementIsReportedWithItsPosition) {
  auto db = Must(OpenMtDB(dir_.File("mt.db")));
  // An authorizer belongs to one connection. The upgrade below therefore runs on this very lease;
  // through the database object it could be given another connection, where nothing is refused.
  auto c = Must(db.Acquire());
  // Refuse creating the third table of the list, "terminals".
  sqlite3_set_authorizer(
      c->Handle(),
      [](void*, int action, const char* a, const char*, const char*, const char*) {
        // SQLite calls this while it prepares a statement, and for SQLITE_CREATE_TABLE the first
        // text is the table's name. The action has to be tested first: for other actions that
        // pointer may be null, and a string_view must not be built from null.
        return action == SQLITE_CREATE_TABLE && std::string_view(a) == "terminals" ? SQLITE_DENY
                                                                                   : SQLITE_OK;
      },
      nullptr);
  auto s = MigrateMt(*c);
  ASSERT_FALSE(s.has_value());
  // The position counts from zero, so the third statement is reported as 2. The words after it are
  // SQLite's own for a denied statement.
  EXPECT_EQ(s.error().Message(), "mt migration 2: not authorized");
}

// A rebuild that cannot copy its rows leaves the old table as it was: no lost table, no
// half-made one.
TEST_F(UpgradeTest, FailedRebuildKeepsTheOldTable) {
  // This table has no CHECK on size, so it can hold 'grande'. The rebuilt table does not allow
  // that size, and copying the row into it is what makes the upgrade fail.
  testing::MakeFile(dir_.File("mt.db"),
                    "CREATE TABLE icecream_surcharges (sku TEXT NOT NULL, size TEXT NOT NULL, "
                    "price_cents INTEGER NOT NULL DEFAULT 0, created_at DATETIME, updated_at "
                    "DATETIME, PRIMARY KEY (sku, size));"
                    "INSERT INTO icecream_surcharges (sku, size) VALUES ('1', 'simple'), "
                    "('1', 'grande');");
  auto db = Must(OpenMtDB(dir_.File("mt.db")));
  auto s = MigrateMt(db);
  ASSERT_FALSE(s.has_value());
  // Only the beginning is compared, because SQLite goes on to name the constraint that failed, and
  // that part would change with the list of sizes.
  EXPECT_TRUE(
      s.error().Message().starts_with("widening icecream_surcharges.size CHECK: CHECK "
                                      "constraint failed"))
      << s.error().Message();
  auto c = Must(db.Acquire());
  // A count of 2 means that the row the new CHECK refuses is still there too, not just the valid
  // one.
  EXPECT_EQ(Must(c->QueryInt("SELECT COUNT(*) FROM icecream_surcharges")), 2);
  EXPECT_EQ(Must(c->QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                             "'icecream_surcharges_new'")),
            0);
}

TEST_F(UpgradeTest, ColumnAdditionsTakeOnlyPlainIdentifiers) {
  struct Case {
    const char* name;
    bool plain;
  };
  // A plain identifier has lower-case letters, digits and underscores and does not start with a
  // digit. Products fails for its capital alone, although SQL ignores case in names. The rule
  // matters because table and column names cannot be bound as parameters and have to be written
  // into the statement.
  const std::vector<Case> cases = {
      {"products", true},         {"_x9", true},       {"uom", true},  {"", false},
      {"9lives", false},          {"Products", false}, {"a-b", false}, {"x y", false},
      {"t; DROP TABLE t", false}, {"\"q\"", false},
  };
  for (const auto& tc : cases) EXPECT_EQ(IsPlainIdentifier(tc.name), tc.plain) << tc.name;

  auto db = Must(OpenMtDB(dir_.File("mt.db")));
  auto c = Must(db.Acquire());
  POS_ASSERT_OK(c->ExecScript("CREATE TABLE t (a TEXT)"));
  // The table name and the column name are each checked: one bad argument is enough for an error,
  // even when the other is plain.
  EXPECT_FALSE(AddColumnIfMissing(*c, "t; DROP TABLE t", "b", "TEXT").has_value());
  EXPECT_FALSE(AddColumnIfMissing(*c, "t", "b TEXT, c", "TEXT").has_value());
  POS_ASSERT_OK(AddColumnIfMissing(*c, "t", "b", "TEXT DEFAULT 'x'"));
  // The repeated call finds b and succeeds without adding it; a second ALTER TABLE would fail with
  // a duplicate column name. The list below shows b once and no trace of the refused c.
  POS_ASSERT_OK(AddColumnIfMissing(*c, "t", "b", "TEXT DEFAULT 'x'"));
  EXPECT_EQ(Names(*c, "t"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace pos::db
