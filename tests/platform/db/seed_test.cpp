// Starting rows: the operational, demo and initial seeds never overwrite and can run at every
// start.
#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "base/log.h"
#include "base/time.h"
#include "db_fixture.h"
#include "platform/db/migrate.h"
#include "platform/db/seed.h"

namespace pos::db {
namespace {

using testing::Must;
using testing::Snapshot;
using testing::TempDir;

// Returned by value, so each test can change its own copy. The PIN is not set here; tests that
// want a test cashier set it themselves.
SeedSettings Settings() {
  SeedSettings s;
  s.company_id = "co-1";
  s.company_name = "Heladería Sur";
  s.company_tax_id = "76.123.456-7";
  s.branch_id = "br-1";
  s.branch_name = "Casa Matriz";
  s.branch_address = "Av. Siempre Viva 742";
  s.terminal_id = "term-1";
  s.terminal_name = "Caja 1";
  return s;
}

// The stored hash is passed as the setting, because it begins with the method, cost and salt.
// Hashing the secret with these gives the same text only when the secret matches. A null result,
// as for a malformed hash, counts as no match.
bool BcryptMatches(const std::string& hash, const std::string& secret) {
  // crypt_data is large, so it lives on the heap, and make_unique zeroes it, as the crypt
  // functions want before first use.
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_rn(secret.c_str(), hash.c_str(), data.get(), sizeof(crypt_data));
  return out != nullptr && hash == out;
}

// The lease is declared last and so is given back before its database and the directory go away.
class SeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Must(OpenMtDB(dir_.File("mt.db")));
    POS_ASSERT_OK(MigrateMt(db_));
    // Held for the whole test: the checks read through this connection, while the seeds are handed
    // the database and not the lease.
    lease_ = Must(db_.Acquire());
  }
  int64_t Count(const std::string& table) {
    // A table name cannot be bound as a parameter, so it is joined into the text; callers pass
    // fixed names.
    return Must(lease_->QueryInt("SELECT COUNT(*) FROM " + table));
  }
  TempDir dir_;
  MtDB db_;
  Lease lease_;
};

TEST_F(SeedTest, OperationalSeedWithoutTestPinMakesNoCashier) {
  // A zone away from UTC, where a time written without its offset would read back shifted.
  const char* zone = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string before = zone ? zone : "";
  setenv("TZ", "America/Santiago", 1);
  tzset();
  // Restoring in a destructor also covers a failed ASSERT, which returns from the test early.
  // "had" tells an unset TZ from an empty one, so an unset variable is removed again and not set
  // to "". tzset makes the C library take up the change.
  struct ZoneBack {
    std::string zone;
    bool had;
    ~ZoneBack() {
      had ? setenv("TZ", zone.c_str(), 1) : unsetenv("TZ");
      tzset();
    }
  } zone_back{before, zone != nullptr};
  auto s = Settings();
  // A PIN of spaces and tabs only counts as no PIN, so no cashier may appear.
  s.test_cashier_pin = "  \t ";
  POS_ASSERT_OK(SeedOperationalData(db_, &s));
  EXPECT_EQ(Count("cashiers"), 0);
  // In SQL, || gives NULL as soon as one part is NULL, so the comparison also shows that every
  // joined column was filled. The phone is not among the settings; the seed brings it.
  EXPECT_EQ(Must(lease_->QueryText("SELECT id || '|' || name || '|' || tax_id || '|' || address || "
                                   "'|' || phone FROM companies")),
            "co-1|Heladería Sur|76.123.456-7|Av. Siempre Viva 742|+56 2 2345 6789");
  EXPECT_EQ(Must(lease_->QueryText("SELECT id || '|' || company_id || '|' || name || '|' || "
                                   "address FROM branches")),
            "br-1|co-1|Casa Matriz|Av. Siempre Viva 742");
  EXPECT_EQ(Must(lease_->QueryText("SELECT id || '|' || branch_id || '|' || name || '|' || "
                                   "is_active FROM terminals")),
            "term-1|br-1|Caja 1|1");
  EXPECT_EQ(Must(lease_->QueryText("SELECT id || '|' || name || '|' || tax_id || '|' || phone || "
                                   "'|' || is_vip FROM customers")),
            "customer-001|Cliente Prueba|11111111-1|+56 9 0000 0000|0");
  // Seeds write the storage's time text, offset included, so the rows read back as the instant
  // they were written (a plain local text would read as UTC and move by the zone's offset).
  auto created = Must(lease_->QueryText("SELECT created_at FROM companies"));
  const std::optional<Time> read = ParseDBTime(created);
  ASSERT_TRUE(read.has_value()) << created;
  // Parsing and formatting again must give the same text, so the seed wrote exactly the form that
  // FormatDBTime writes.
  EXPECT_EQ(FormatDBTime(*read), created);
  // Two minutes leave room for a slow run, yet are far below the zone's offset of three or four
  // hours, so a shifted time would fail.
  EXPECT_LT(std::abs(read->Unix() - Time::Now().Unix()), 120) << created;

  auto methods = Must(lease_->QueryList(
      "SELECT id, code, label, color, icon, terminal, requires_reference, sort_order, "
      "quick_access, is_active FROM payment_methods ORDER BY sort_order",
      [](Row& r) {
        // Every value is followed by '|', the last one too. An empty terminal therefore shows as
        // "||", as in the cash row.
        std::string line;
        for (int i = 0; i < 10; ++i) line += r.Text(i) + "|";
        return line;
      }));
  EXPECT_EQ(methods,
            (std::vector<std::string>{
                "pm-cash|cash|Efectivo|#F59E0B|\U0001F4B5||0|10|1|1|",
                "pm-debit|debit|Débito|#22C55E|\U0001F4B3|transbank|0|20|1|1|",
                "pm-credit|credit|Crédito|#3B82F6|\U0001F4B3|transbank|0|30|1|1|",
                "pm-mpqr|mercadopago_qr|Mercado Pago QR|#F97316|\U0001F4F2|mpago_qr|0|40|0|1|",
                "pm-other|other|Otro|#94A3B8|\U0001F4BC||0|90|0|1|",
            }));
}

TEST_F(SeedTest, TestCashierIsHashedWarnedAboutAndNeverOverwritten) {
  auto s = Settings();
  // The spaces around the PIN must be dropped before hashing: the check below matches "4321"
  // without them.
  s.test_cashier_pin = " 4321 ";
  {
    // The block ends the capture, so it holds only the log of this first run.
    log::Capture logged;
    POS_ASSERT_OK(SeedOperationalData(db_, &s));
    EXPECT_TRUE(logged.Contains("cashier-001")) << logged.Text();
  }
  auto row = Must(lease_->QueryOne(
      "SELECT name, pin, role, is_active, branch_id FROM cashiers WHERE id = 'cashier-001'",
      [](Row& r) {
        return std::vector<std::string>{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4)};
      }));
  EXPECT_EQ(row[0], "Cajero Prueba");
  // The prefix names the bcrypt variant 2b and cost 10.
  EXPECT_TRUE(row[1].starts_with("$2b$10$")) << row[1];
  EXPECT_TRUE(BcryptMatches(row[1], "4321"));
  EXPECT_EQ(row[2], "cajero");
  EXPECT_EQ(row[3], "1");
  EXPECT_EQ(row[4], "br-1");

  // Second run, even with another PIN, another company name and a new terminal: existing rows
  // stay, the new terminal is added.
  const std::string before = Snapshot(*lease_);
  POS_ASSERT_OK(SeedOperationalData(db_, &s));
  // bcrypt salts each hash anew, so writing the same PIN again would change the stored text. An
  // equal snapshot shows that the row was left alone.
  EXPECT_EQ(Snapshot(*lease_), before);
  s.test_cashier_pin = "9999";
  s.company_name = "Otro Nombre";
  s.terminal_id = "term-2";
  POS_ASSERT_OK(SeedOperationalData(db_, &s));
  // Compared with the hash from the first run: the new PIN "9999" must not replace it.
  EXPECT_EQ(Must(lease_->QueryText("SELECT pin FROM cashiers")), row[1]);
  EXPECT_EQ(Must(lease_->QueryText("SELECT name FROM companies")), "Heladería Sur");
  // term-1 from the first run and term-2 from this one.
  EXPECT_EQ(Count("terminals"), 2);

  // A deleted test cashier comes back while the PIN is set.
  POS_ASSERT_OK(lease_->Exec("DELETE FROM cashiers"));
  POS_ASSERT_OK(SeedOperationalData(db_, &s));
  // The new row takes the PIN set now, "9999", not the one the deleted row had.
  EXPECT_TRUE(BcryptMatches(Must(lease_->QueryText("SELECT pin FROM cashiers")), "9999"));
}

TEST_F(SeedTest, PinThatIsAlreadyAHashIsStoredUnchanged) {
  auto s = Settings();
  s.test_cashier_pin = "$2y$10$abcdefghijklmnopqrstuuNOTAREALHASHxxxxxxxxxxxxxxxxxxxx";
  POS_ASSERT_OK(SeedOperationalData(db_, &s));
  // A second hashing would have stored a different text. The sample only has the form of a hash,
  // so the form alone decides.
  EXPECT_EQ(Must(lease_->QueryText("SELECT pin FROM cashiers")), s.test_cashier_pin);
}

// A user of the shop's own named like the test cashier keeps the name alone: the test cashier is
// not made, and the log says why.
TEST_F(SeedTest, TakenTestCashierNameUnderAnotherIdIsLeftAlone) {
  auto s = Settings();
  POS_ASSERT_OK(SeedOperationalData(db_, &s));  // the company and the branch
  // The name differs from "Cajero Prueba" in case and by a leading space and must still count as
  // taken. The row goes in after the first seed, which made the branch 'br-1' it belongs to.
  POS_ASSERT_OK(
      lease_->Exec("INSERT INTO cashiers (id, branch_id, name, pin) VALUES "
                   "('mine', 'br-1', ' cajero PRUEBA', '1111')"));
  s.test_cashier_pin = "4321";
  log::Capture logged;
  // A taken name is no failure: the seed succeeds and only logs. The message shows the existing
  // name without its leading space.
  POS_ASSERT_OK(SeedOperationalData(db_, &s));
  EXPECT_TRUE(
      logged.Contains("no se creó el cajero de prueba cashier-001: Ya existe un usuario "
                      "con el nombre cajero PRUEBA"))
      << logged.Text();
  // Were the test cashier made as well, the list would hold two ids.
  EXPECT_EQ(Must(lease_->QueryText("SELECT group_concat(id) FROM cashiers")), "mine");
}

TEST_F(SeedTest, TakenPaymentCodeUnderAnotherIdIsLeftAlone) {
  // Codes are unique, so the seed's own cash row cannot stand beside this one and must be skipped
  // without an error.
  POS_ASSERT_OK(lease_->Exec(
      "INSERT INTO payment_methods (id, code, label) VALUES ('mine', 'cash', 'Caja chica')"));
  auto s = Settings();
  POS_ASSERT_OK(SeedOperationalData(db_, &s));
  EXPECT_EQ(Must(lease_->QueryText("SELECT id || ':' || label FROM payment_methods WHERE code = "
                                   "'cash'")),
            "mine:Caja chica");
  // The shop's own cash method plus the four other seeded ones.
  EXPECT_EQ(Count("payment_methods"), 5);
}

TEST_F(SeedTest, SeedsWithoutSettingsFail) {
  // A null settings pointer is answered with an error, not followed.
  auto a = SeedOperationalData(db_, nullptr);
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().Message(), "config is required");
  auto b = SeedDemoData(db_, nullptr);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Message(), "config is required");
}

TEST_F(SeedTest, DemoSeedWritesItsCatalogueOnceAndKeepsChanges) {
  auto s = Settings();
  POS_ASSERT_OK(SeedDemoData(db_, &s));
  struct Want {
    const char* table;
    int64_t rows;
  };
  const std::vector<Want> wants = {
      {"categories", 9}, {"products", 27}, {"modifier_groups", 4}, {"modifier_options", 10},
      {"addons", 3},     {"stock", 13},    {"promotions", 4},      {"customers", 1}};
  int64_t total = 0;
  for (const auto& w : wants) {
    EXPECT_EQ(Count(w.table), w.rows) << w.table;
    total += w.rows;
  }
  // 9 + 27 + 4 + 10 + 3 + 13 + 4 + 1 = 71. The sum is of the expected numbers, so it guards the
  // list above against a careless edit.
  EXPECT_EQ(total, 71);

  EXPECT_EQ(Must(lease_->QueryText(
                "SELECT category_id || '|' || sku || '|' || price || '|' || cost || '|' || "
                "tax_rate || '|' || type || '|' || color || '|' || sort_order FROM products "
                "WHERE id = 'prod-001'")),
            "cat-bebidas|BEB-001|120000|60000|1900|simple|#EF4444|1");
  EXPECT_EQ(Must(lease_->QueryText(
                "SELECT category_id || '|' || sku || '|' || barcode || '|' || name || '|' || "
                "price || '|' || cost || '|' || type || '|' || composite_base_cat_id || '|' || "
                "composite_addon_cat_id FROM products WHERE id = 'prod-vaso-normal'")),
            "cat-helados|HEL-001||Vaso Normal|250000|80000|composite|cat-bases|cat-adicionales");
  EXPECT_EQ(Must(lease_->QueryText(
                "SELECT sku || '|' || price || '|' || cost || '|' || composite_addon_cat_id || "
                "'|' || base_bar_units FROM products WHERE id = 'prod-nivora'")),
            "NIV-001|290000|90000|cat-endulzantes|2");
  EXPECT_EQ(Must(lease_->QueryInt("SELECT base_bar_units FROM products WHERE id = 'prod-030'")), 3);
  // The inner query sorts by id, and 'cat-adicionales' comes before 'cat-bases', so the addon role
  // is first.
  EXPECT_EQ(Must(lease_->QueryText("SELECT group_concat(role, ',') FROM (SELECT role FROM "
                                   "categories WHERE id IN ('cat-bases', 'cat-adicionales') "
                                   "ORDER BY id)")),
            "composition_addon,composition_base");
  EXPECT_EQ(Must(lease_->QueryText(
                "SELECT name || '|' || promo_code || '|' || value || '|' || priority FROM "
                "promotions WHERE id = 'promo-code-15'")),
            "15% Con Código DESCUENTO15|DESCUENTO15|15|3");
  EXPECT_EQ(Must(lease_->QueryInt("SELECT COUNT(*) FROM modifier_options WHERE is_default = 1")),
            4);

  // Stands for a change made by the shop. The snapshot is taken after it, so a second seed that
  // reset the price would show up.
  POS_ASSERT_OK(lease_->Exec("UPDATE products SET price = 999 WHERE id = 'prod-001'"));
  const std::string before = Snapshot(*lease_);
  POS_ASSERT_OK(SeedDemoData(db_, &s));
  EXPECT_EQ(Snapshot(*lease_), before);
}

TEST_F(SeedTest, DemoSeedFailureNamesTheStatement) {
  POS_ASSERT_OK(lease_->ExecScript("DROP TABLE modifier_options; DROP TABLE modifier_groups"));
  auto s = Settings();
  auto r = SeedDemoData(db_, &s);
  ASSERT_FALSE(r.has_value());
  // SQLite's message is followed by the start of the failing statement, cut at a fixed length even
  // in the middle of a word.
  EXPECT_EQ(r.error().Message(),
            "seed error: no such table: modifier_groups\nSQL: INSERT OR IGNORE INTO "
            "modifier_groups (id, product_id, name, min_select, max_sel");  // 80 characters
}

TEST_F(SeedTest, InitialSeedWritesEightySixProductsWithStock) {
  POS_ASSERT_OK(SeedInitialData(db_));
  EXPECT_EQ(Must(lease_->QueryText("SELECT name || '|' || sort_order || '|' || color FROM "
                                   "categories WHERE id = 'cat-general'")),
            "General|0|#6366F1");
  EXPECT_EQ(Count("products"), 86);
  EXPECT_EQ(Count("stock"), 86);
  // One count over all conditions: a single product that differs in any of them brings it below
  // 86.
  EXPECT_EQ(Must(lease_->QueryInt("SELECT COUNT(*) FROM products WHERE price = 10000 AND cost = 0 "
                                  "AND tax_rate = 1900 AND type = 'simple' AND sku = barcode AND "
                                  "category_id = 'cat-general' AND color = '#6366F1'")),
            86);
  // Sample rows picked by number; the text is a LIKE pattern over sku, name and quantity.
  struct Telling {
    int n;
    const char* sku_name_qty;
  };
  const std::vector<Telling> telling = {
      {1, "781159004193|%|8"},
      {18, "%|%|0"},
      {83, "8257400092087|PALITOS DE HELADO S/COLOR|2"},
      {86, "|HUEVO EXTRA UNIDAD|30"},
  };
  for (const auto& t : telling) {
    // The number is bound three times, to find the ids and to check the sort order: 1 gives
    // 'prod-ini-001' and 'stk-ini-001'. || binds tighter than LIKE, so the joined text is matched
    // as a whole. '%|%|0' accepts a stock of 0 but not 10, as the bar must stand right before the
    // 0.
    EXPECT_EQ(Must(lease_->QueryInt(
                  "SELECT COUNT(*) FROM products p JOIN stock s ON s.product_id = p.id "
                  "WHERE p.id = printf('prod-ini-%03d', ?) AND s.id = printf('stk-ini-%03d', ?) "
                  "AND p.sort_order = ? AND s.stock_fisico = s.stock_logico "
                  "AND p.sku || '|' || p.name || '|' || s.stock_fisico LIKE ?",
                  t.n, t.n, t.n, t.sku_name_qty)),
              1)
        << t.n;
  }
  const std::string before = Snapshot(*lease_);
  POS_ASSERT_OK(SeedInitialData(db_));
  EXPECT_EQ(Snapshot(*lease_), before);
}

// A start with nothing to change writes nothing: another program may hold the file's write
// lock meanwhile (a wait for it would end the start after the busy timeout). A row that is
// missing is still written once the lock is free.
TEST_F(SeedTest, AStartWithEveryRowInPlaceTakesNoWriteLock) {
  auto s = Settings();
  s.test_cashier_pin = "1234";
  // Migrations run first because the seeds need the tables; the first failure is returned and ends
  // the sequence.
  auto seed_all = [&]() -> Status {
    if (auto st = MigrateMt(db_); !st) return st;
    if (auto st = SeedOperationalData(db_, &s); !st) return st;
    if (auto st = SeedDemoData(db_, &s); !st) return st;
    return SeedInitialData(db_);
  };
  POS_ASSERT_OK(seed_all());
  const std::string before = Snapshot(*lease_);

  // A second database object on the same file plays the other program, with a connection of its
  // own.
  MtDB other = Must(OpenMtDB(dir_.File("mt.db")));
  Lease holder = Must(other.Acquire());
  // BEGIN IMMEDIATE takes the write lock at once, while others can still read.
  POS_ASSERT_OK(holder->ExecScript("BEGIN IMMEDIATE"));
  // Even an INSERT OR IGNORE that adds no row needs the write lock, so this passes only if missing
  // rows are looked for by reading first.
  POS_ASSERT_OK(seed_all());
  // The lock must be free before the last run, which has rows to write.
  POS_ASSERT_OK(holder->ExecScript("ROLLBACK"));
  EXPECT_EQ(Snapshot(*lease_), before);

  // One row each from the operational, demo and initial seeds, so every seed has to notice its own
  // gap.
  POS_ASSERT_OK(lease_->ExecScript(
      "DELETE FROM payment_methods WHERE id = 'pm-other'; DELETE FROM promotions WHERE id = "
      "'promo-10pct'; DELETE FROM stock WHERE id = 'stk-ini-086'"));
  POS_ASSERT_OK(seed_all());
  EXPECT_EQ(Count("payment_methods"), 5);
  EXPECT_EQ(Must(lease_->QueryInt("SELECT COUNT(*) FROM promotions WHERE id = 'promo-10pct'")), 1);
  EXPECT_EQ(Must(lease_->QueryInt("SELECT COUNT(*) FROM stock WHERE id = 'stk-ini-086'")), 1);
}

}  // namespace
}  // namespace pos::db
