// A new pair of databases has exactly the documented tables, columns (in order), indexes and
// constraints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "db_fixture.h"
#include "platform/db/migrate.h"

namespace pos::db {
namespace {

using testing::Must;
using testing::TempDir;

// From the source tree ctest names: __FILE__ is relative when the compiler is run through a cache.
std::string DataFile(const std::string& name) {
  // POS_SOURCE_DIR wins when it is set, so the data file is found whatever the working directory
  // is.
  if (const char* src = std::getenv("POS_SOURCE_DIR"))
    return std::string(src) + "/tests/platform/db/" + name;
  // The fallback keeps the directory part of __FILE__. With no slash in it, find_last_of gives
  // npos, npos + 1 wraps to 0, and the bare name is left, relative to the working directory.
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/') + 1) + name;
}

// database -> table -> lines, in file order.
std::map<std::string, std::map<std::string, std::vector<std::string>>> ReadExpected(
    const std::string& file, int key_fields) {
  std::ifstream in(DataFile(file));
  // An EXPECT, because gtest's ASSERT macros need a function that returns void. A missing file
  // marks the test failed and yields an empty map, so callers that loop over the result still end
  // cleanly.
  EXPECT_TRUE(in.good()) << "missing test data " << file;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> out;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' carry no data. Other lines need at least two fields,
    // since the first two are used as map keys below.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '|')) f.push_back(part);
    // getline gives no last field after a trailing separator: "a|b|" splits into "a" and "b" only.
    // The empty third field is put back here so that it still counts in the comparison.
    if (line.back() == '|') f.push_back("");
    std::string rest;
    // The fields after the keys are joined again with '|'. With key_fields = 2, "mt|t|x|y" is
    // filed under "mt" and "t" as "x|y".
    for (size_t i = key_fields; i < f.size(); ++i)
      rest += (i > size_t(key_fields) ? "|" : "") + f[i];
    // The maps sort databases and tables by name, but the lines of one table stay in file order,
    // which the column test relies on. A key exists only once a line was added, so no list is
    // empty.
    out[f[0]][f[1]].push_back(rest);
  }
  return out;
}

// gtest builds a new fixture for each test, so every test starts from two newly migrated databases
// and no rows of another test can leak in.
class NewSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mt_ = Must(OpenMtDB(dir_.File("data/pos-mt.db")));
    tx_ = Must(OpenTxDB(dir_.File("data/pos-tx.db")));
    POS_ASSERT_OK(MigrateMt(mt_));
    POS_ASSERT_OK(MigrateTx(tx_));
  }
  Database& Db(const std::string& which) {
    // Any name other than "mt" selects the tx database. The cast gives both branches the common
    // type Database&, without which the conditional would not compile.
    return which == "mt" ? static_cast<Database&>(mt_) : tx_;
  }

  // Declared before the databases so that it is destroyed after them, as members go in reverse
  // order.
  TempDir dir_;
  MtDB mt_;
  TxDB tx_;
};

TEST_F(NewSchemaTest, EveryTableHasTheDocumentedColumnsInOrder) {
  auto expected = ReadExpected("schema_columns.txt", 2);
  // Without this check a data file naming no database, or just one, would let the loop below pass
  // with too little compared.
  ASSERT_EQ(expected.size(), 2u);
  for (const auto& [which, tables] : expected) {
    auto lease = Must(Db(which).Acquire());
    // The name filter leaves out the tables SQLite keeps for itself, such as sqlite_sequence.
    auto actual_tables = Must(lease->QueryList(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'",
        [](Row& r) { return r.Text(0); }));
    std::set<std::string> want_names, have_names(actual_tables.begin(), actual_tables.end());
    for (const auto& [table, cols] : tables) want_names.insert(table);
    // Comparing whole sets catches both a table the data file lacks and one the migrations did not
    // make.
    EXPECT_EQ(have_names, want_names) << which;
    for (const auto& [table, cols] : tables) {
      // Both sides are ordered lists, so a column in the wrong place fails just like a missing
      // one.
      EXPECT_EQ(testing::TableInfo(*lease, table), cols) << which << "." << table;
    }
  }
}

TEST_F(NewSchemaTest, EveryIndexIsThereWithItsColumns) {
  auto expected = ReadExpected("schema_indexes.txt", 2);
  for (const auto& [which, indexes] : expected) {
    auto lease = Must(Db(which).Acquire());
    auto rows = Must(lease->QueryList(
        "SELECT m.name, m.tbl_name, il.\"unique\", il.partial FROM sqlite_master m "
        "JOIN pragma_index_list(m.tbl_name) il ON il.name = m.name "
        "WHERE m.type='index' AND m.name NOT LIKE 'sqlite_autoindex_%'",
        [](Row& r) {
          return std::vector<std::string>{r.Text(0), r.Text(1), r.Text(2), r.Text(3)};
        }));
    std::map<std::string, std::string> have;
    for (const auto& r : rows) {
      // The order of columns decides which lookups an index can serve, so they are read by their
      // position in the index.
      auto cols = Must(lease->QueryList(
          "SELECT name FROM pragma_index_info(?) ORDER BY seqno", [](Row& x) { return x.Text(0); },
          r[0]));
      std::string joined;
      for (const auto& c : cols) joined += (joined.empty() ? "" : ",") + c;
      // Same layout as a data line after its two keys: table, unique flag, columns, partial flag.
      // A unique, non-partial index on columns a and b of table t gives "t|1|a,b|0".
      have[r[0]] = r[1] + "|" + r[2] + "|" + joined + "|" + r[3];
    }
    std::map<std::string, std::string> want;
    // One line describes one index, so only the first line under a name is used.
    for (const auto& [name, lines] : indexes) want[name] = lines.front();
    EXPECT_EQ(have, want) << which;
  }
}

// The setup scripts must succeed; only the outcome of the statement is under test.
struct ConstraintCase {
  const char* name;
  const char* db;
  std::vector<const char*> setup;
  const char* statement;
  const char* error;  // nullptr: accepted
};

TEST_F(NewSchemaTest, ConstraintsAcceptAndRefuseAsDocumented) {
  // The category comes first because the product refers to it and foreign keys are enforced, as
  // the case with category 'nope' shows.
  const char* kMtBase =
      "INSERT INTO categories (id, name) VALUES ('c1', 'C');"
      "INSERT INTO products (id, category_id, sku, name, price) VALUES ('p1', 'c1', 'S', 'P', 1);"
      "INSERT INTO count_templates (id, name) VALUES ('t1', 'T');";
  const char* kTxBase =
      "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh1', 'term', 'cash');";
  // Some cases work together: two drafts of t1 at T1 are refused, while two counts without a
  // status are accepted beside a draft, so the uniqueness covers drafts alone.
  const std::vector<ConstraintCase> cases = {
      {"second stock row of a product",
       "mt",
       {kMtBase, "INSERT INTO stock (id, product_id) VALUES ('s1', 'p1')"},
       "INSERT INTO stock (id, product_id) VALUES ('s2', 'p1')",
       "UNIQUE constraint failed"},
      {"second draft count of a template and terminal",
       "mt",
       {kMtBase,
        "INSERT INTO inventory_counts (id, template_id, terminal_id, status) VALUES "
        "('i1', 't1', 'T1', 'draft')"},
       "INSERT INTO inventory_counts (id, template_id, terminal_id, status) VALUES "
       "('i2', 't1', 'T1', 'draft')",
       "UNIQUE constraint failed"},
      {"completed counts repeat freely",
       "mt",
       {kMtBase,
        "INSERT INTO inventory_counts (id, template_id, terminal_id) VALUES ('i1', 't1', 'T1')",
        "INSERT INTO inventory_counts (id, template_id, terminal_id, status) VALUES "
        "('i3', 't1', 'T1', 'draft')"},
       "INSERT INTO inventory_counts (id, template_id, terminal_id) VALUES ('i2', 't1', 'T1')",
       nullptr},
      {"surcharge of an unknown size",
       "mt",
       {},
       "INSERT INTO icecream_surcharges (sku, size) VALUES ('x', 'grande')",
       "CHECK constraint failed"},
      {"surcharge of size factor",
       "mt",
       {},
       "INSERT INTO icecream_surcharges (sku, size) VALUES ('x', 'factor')",
       nullptr},
      {"surcharge of a back-office size",
       "mt",
       {"INSERT INTO icecream_surcharges (sku, size) VALUES ('x', 'mediano')",
        "INSERT INTO icecream_surcharges (sku, size) VALUES ('x', 'togo_small')"},
       "INSERT INTO icecream_surcharges (sku, size) VALUES ('x', 'togo_big')",
       nullptr},
      {"payment method with a taken code",
       "mt",
       {"INSERT INTO payment_methods (id, code, label) VALUES ('a', 'cash', 'A')"},
       "INSERT INTO payment_methods (id, code, label) VALUES ('b', 'cash', 'B')",
       "UNIQUE constraint failed: payment_methods.code"},
      {"product of a missing category",
       "mt",
       {},
       "INSERT INTO products (id, category_id, sku, name, price) VALUES ('p', 'nope', '', 'P', 1)",
       "FOREIGN KEY constraint failed"},
      {"product with empty sku and barcode",
       "mt",
       {kMtBase},
       "INSERT INTO products (id, category_id, sku, barcode, name, price) VALUES "
       "('p2', 'c1', '', '', 'P', 1)",
       nullptr},
      {"sale of a missing shift",
       "tx",
       {},
       "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number) VALUES "
       "('s', 't', 'nope', 'c', 1)",
       "FOREIGN KEY constraint failed"},
      {"sale of unknown cashier and terminal, repeated folio",
       "tx",
       {kTxBase,
        "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number) VALUES "
        "('s1', 'ghost', 'sh1', 'ghost', 7)"},
       "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number) VALUES "
       "('s2', 'ghost', 'sh1', 'ghost', 7)",
       nullptr},
      {"second declaration of a shift and method",
       "tx",
       {kTxBase,
        "INSERT INTO shift_payment_declarations (id, shift_id, method) VALUES ('d1', 'sh1', "
        "'cash')"},
       "INSERT INTO shift_payment_declarations (id, shift_id, method) VALUES ('d2', 'sh1', 'cash')",
       "UNIQUE constraint failed"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto lease = Must(Db(tc.db).Acquire());
    // The cases reuse ids such as 'c1' and 'sh1', so rows left by one would make the setup of the
    // next fail. Being declared after the lease, the transaction ends while the connection is
    // still held.
    auto tx = Must(lease->Begin());  // rolled back at the end of each case
    for (const char* s : tc.setup) POS_ASSERT_OK(lease->ExecScript(s));
    auto r = lease->Exec(tc.statement);
    if (tc.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << r.error().Message();
    } else {
      // Nothing is committed here, so even a foreign key has to fail at the statement itself. The
      // check is fatal because the lines below read the error.
      ASSERT_FALSE(r.has_value());
      // A part is enough, as SQLite adds the columns to the message: "UNIQUE constraint failed:
      // stock.product_id" contains "UNIQUE constraint failed".
      EXPECT_NE(r.error().Message().find(tc.error), std::string::npos) << r.error().Message();
      EXPECT_TRUE(IsConstraintViolation(r.error()));
    }
  }
}

TEST_F(NewSchemaTest, DefaultsFillAppendedColumnsOfEveryRow) {
  auto lease = Must(mt_.Acquire());
  // The inserts name only a few columns, so the values read below come from the schema's defaults.
  POS_ASSERT_OK(lease->ExecScript(
      "INSERT INTO categories (id, name) VALUES ('c1', 'C');"
      "INSERT INTO products (id, category_id, sku, name, price) VALUES ('p1', 'c1', 'S', 'P', 1);"
      "INSERT INTO promotions (id, name, type) VALUES ('pr', 'N', 'percentage');"));
  // The join has no condition, but with one category and one product it gives exactly one row.
  auto product = Must(lease->QueryOne(
      "SELECT role, composite_base_cat_id, composite_addon_cat_id, uom FROM categories, products",
      [](Row& r) { return r.Text(0) + "|" + r.Text(1) + "|" + r.Text(2) + "|" + r.Text(3); }));
  // Four empty texts with three separators between them.
  EXPECT_EQ(product, "|||");
  auto promo = Must(lease->QueryOne(
      "SELECT usage_limit, usage_limit_per_customer, usage_count, exclude_with, require_vip, "
      "apply_mode, exclude_addons, applies_to FROM promotions",
      [](Row& r) {
        std::string s;
        for (int i = 0; i < 8; ++i) s += r.Text(i) + ",";
        return s;
      }));
  // Each of the eight values is followed by a comma, so an empty one shows as two commas in a row:
  // exclude_with, apply_mode and applies_to are empty, the other five are 0.
  EXPECT_EQ(promo, "0,0,0,,0,,0,,");
}

}  // namespace
}  // namespace pos::db
