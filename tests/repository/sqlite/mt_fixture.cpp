/*
 * Gives every test its own migrated database in a temporary directory. The constructor opens the
 * pool, SetUp checks that it opened and seeds one company with one branch, and TearDown closes the
 * pool before the directory goes. The SQL helpers put the failing statement in the test's message,
 * and the record makers return filled values that a test adjusts before storing them.
 */
#include "repository/sqlite/mt_fixture.h"

#include <stdlib.h>
#include <time.h>

#include "support/migrated_databases.h"

namespace pos::sqlite::testing {

// Opened here rather than in SetUp so that repositories held as members of the tests' fixtures
// are built over the open database.
MtFixture::MtFixture() {
  // Times are written as local text; pin the zone so the stored forms do not depend on the host.
  setenv("TZ", "America/Santiago", 1);
  // The C library picks up the new TZ value here; setenv alone need not change conversions already
  // set up.
  tzset();
  dir_ = std::make_unique<::pos::testing::TempDir>("mtrepo");
  auto opened = ::pos::testing::OpenMigratedDatabases(dir_->path());
  if (!opened) {
    ADD_FAILURE() << opened.error().Message();
    // ASSERT macros cannot be used in a constructor, so the failure is only recorded. db_ stays
    // empty, and the check in SetUp then stops the test.
    return;
  }
  opened->tx.Close();
  db_ = opened->mt;
}

void MtFixture::SetUp() {
  ASSERT_TRUE(db_) << "database not opened";
  Exec(
      "INSERT INTO companies (id, name, tax_id) VALUES ('company-1', 'Heladería', '76.000.000-0')");
  Exec("INSERT INTO branches (id, company_id, name) VALUES ('branch-1', 'company-1', 'Centro')");
}

void MtFixture::TearDown() {
  // The handle is closed and dropped first, so the database files are no longer in use when the
  // directory is removed.
  if (db_) db_.Close();
  db_ = db::MtDB();
  dir_.reset();
}

void MtFixture::Exec(std::string_view sql) {
  auto st = db_.Exec(sql);
  ASSERT_TRUE(st) << sql << ": " << st.error().Message();
}

void MtFixture::ExecWithoutForeignKeys(std::string_view sql) {
  auto lease = db_.Acquire();
  ASSERT_TRUE(lease) << lease.error().Message();
  ASSERT_TRUE((*lease)->Exec("PRAGMA foreign_keys = OFF"));
  auto st = (*lease)->Exec(sql);
  ASSERT_TRUE(st) << sql << ": " << st.error().Message();
}

int64_t MtFixture::Count(std::string_view sql) {
  auto n = db_.QueryInt(sql);
  EXPECT_TRUE(n) << sql << ": " << n.error().Message();
  // No real count is -1, so a caller comparing the result fails as well.
  return n.value_or(-1);
}

std::string MtFixture::Text(std::string_view sql) {
  auto t = db_.WithConn([&](db::Conn& c) { return c.QueryText(sql); });
  EXPECT_TRUE(t) << sql << ": " << t.error().Message();
  return t.value_or("<error>");
}

domain::Category MtFixture::MakeCategory(std::string id, std::string name) {
  domain::Category c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.sort_order = 1;
  c.color = "#3B82F6";
  c.icon = "ice";
  c.is_active = true;
  c.created_at = LocalTime(2025, 3, 1, 10, 0, 0);
  c.updated_at = LocalTime(2025, 3, 1, 10, 0, 0);
  return c;
}

domain::Product MtFixture::MakeProduct(std::string id, std::string category_id, std::string name) {
  domain::Product p;
  p.id = std::move(id);
  p.category_id = std::move(category_id);
  // Both codes derive from the id: "p1" gives "SKU-p1" and "780p1". Different ids therefore never
  // clash, and tests can look products up by either code.
  p.sku = "SKU-" + p.id;
  p.barcode = "780" + p.id;
  p.name = std::move(name);
  p.description = "desc";
  p.uom = "un";
  p.price = money::Amount(120000);
  p.cost = money::Amount(50000);
  p.tax_rate = 1900;
  p.type = std::string(domain::kProductTypeSimple);
  p.image_url = "/img/x.png";
  p.color = "#10B981";
  p.is_active = true;
  p.created_at = LocalTime(2025, 3, 1, 14, 3, 27, 500000000);
  p.updated_at = LocalTime(2025, 3, 2, 9, 0, 0);
  return p;
}

Time LocalTime(int year, int month, int day, int hour, int minute, int second, int32_t nsec) {
  auto t = Time::FromLocalCivil(Civil{year, month, day, hour, minute, second, nsec});
  EXPECT_TRUE(t.has_value());
  return t.value_or(Time{});
}

}  // namespace pos::sqlite::testing
