// The cached catalogue version is built again after writes to the catalogue, not after the
// stock writes every sale makes.
#include "handler/console/sync/version_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/db/db.h"
#include "platform/db/db_fixture.h"
#include "platform/db/migrate.h"

namespace pos::handler::admin_sync {
namespace {

class VersionCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto mt = db::OpenMtDB(dir_.File("pos-mt.db"));
    ASSERT_TRUE(mt) << mt.error().Message();
    POS_ASSERT_OK(db::MigrateMt(*mt));
    source_.mt = *mt;
    source_.branch = "branch-1";
    source_.terminal = "term-1";
    // Every build of the version reads the clock once.
    source_.now = [this] {
      ++builds_;
      return Time::Now();
    };
    Exec("INSERT INTO categories (id, name) VALUES ('cat', 'Bebidas')");
    Exec(
        "INSERT INTO products (id, category_id, sku, name, price) "
        "VALUES ('p1', 'cat', 'S1', 'Agua', 100000)");
  }
  void TearDown() override { source_.mt.Close(); }
  void Exec(const std::string& sql) { POS_ASSERT_OK(source_.mt.Exec(sql)); }
  std::string Version() {
    auto meta = cache_.Get(source_);
    EXPECT_TRUE(meta) << meta.error().Message();
    return meta ? meta->catalog_version : "";
  }

  db::testing::TempDir dir_;
  dump::DumpSource source_;
  CatalogVersionCache cache_{std::chrono::seconds(3600)};
  int builds_ = 0;
};

TEST_F(VersionCacheTest, StockWritesKeepTheCachedVersionCatalogueWritesRebuildIt) {
  const std::string first = Version();
  ASSERT_EQ(builds_, 1);
  // A sale's stock change, many times over.
  Exec("INSERT INTO stock (id, product_id, stock_fisico, stock_logico) VALUES ('s', 'p1', 50, 50)");
  for (int i = 0; i < 20; ++i) {
    Exec(
        "UPDATE stock SET stock_fisico = stock_fisico - 1, stock_logico = stock_logico - 1 "
        "WHERE product_id = 'p1'");
    EXPECT_EQ(Version(), first);
  }
  EXPECT_EQ(builds_, 1);

  struct Case {
    const char* what;
    const char* sql;
  };
  for (const Case& c : {
           Case{"a price", "UPDATE products SET price = 120000 WHERE id = 'p1'"},
           Case{"a new category", "INSERT INTO categories (id, name) VALUES ('c2', 'Postres')"},
           Case{"a deleted category", "DELETE FROM categories WHERE id = 'c2'"},
           Case{"a customer", "INSERT INTO customers (id, name) VALUES ('cu', 'Ana')"},
       }) {
    const int before = builds_;
    const std::string old = Version();
    Exec(c.sql);
    const std::string now = Version();
    EXPECT_EQ(builds_, before + 1) << c.what;
    EXPECT_NE(now, old) << c.what;
  }
  // A catalogue written back as it was gives the version it had.
  Exec("UPDATE products SET price = 100000 WHERE id = 'p1'");
  Exec("DELETE FROM customers");
  EXPECT_EQ(Version(), first);
}

}  // namespace
}  // namespace pos::handler::admin_sync
