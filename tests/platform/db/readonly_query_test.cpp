// The read-only runner: whatever passes the guard can neither change, block nor leak the data,
// and the pooled connections stay as they were.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>

#include "db_fixture.h"
#include "platform/db/migrate.h"
#include "platform/db/own_connection_internal.h"
#include "platform/db/readonly_query.h"

namespace pos::db {
namespace {

using testing::Must;
using testing::TempDir;

// Runs queries through ReadOnlyQueryRunner against two real database files, the main one and the
// one queries reach under the tx prefix, and checks the rows, cell texts and error messages that
// come back. SetUp fills both files, and Run builds a new runner for each query, so limits set in
// one call do not carry over to the next. After the hostile queries the tests go back to the
// pooled connections to confirm that data and settings are unchanged. The last test needs no
// fixture: it reads the heads of long values straight from SQLite statements.
class ReadOnlyQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mt_ = Must(OpenMtDB(dir_.File("pos-mt.db")));
    tx_ = Must(OpenTxDB(dir_.File("pos-tx.db")));
    POS_ASSERT_OK(
        mt_.Exec("CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT, price INTEGER, "
                 "created_at DATETIME)"));
    POS_ASSERT_OK(mt_.Exec("CREATE TABLE cashiers (id TEXT PRIMARY KEY, name TEXT, pin TEXT)"));
    POS_ASSERT_OK(mt_.Exec("INSERT INTO cashiers VALUES ('c1', 'Ana', '1234')"));
    POS_ASSERT_OK(mt_.Exec("CREATE TABLE n (v INTEGER)"));
    // Fills n with 1 to 1000, twice the 500-row cap, so that a query on it can go past the cap.
    POS_ASSERT_OK(
        mt_.Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                 "FROM c WHERE x < 1000) INSERT INTO n SELECT x FROM c"));
    POS_ASSERT_OK(tx_.Exec("CREATE TABLE sales (id TEXT, total INTEGER)"));
    POS_ASSERT_OK(tx_.Exec("INSERT INTO sales VALUES ('s1', 250000000), ('s2', 100)"));
  }

  ReadOnlyQueryRunner Runner(ReadOnlyQueryLimits limits = {}) {
    return ReadOnlyQueryRunner(mt_, tx_, tx_.Path(), limits);
  }

  Result<domain::QueryResult> Run(std::string_view sql, ReadOnlyQueryLimits limits = {}) {
    return Runner(limits).RunReadOnlyQuery(CancelToken::Never(), sql);
  }

  // Every pooled connection (idle ones included) still writes.
  void ExpectPoolWritable() {
    // The leases are held together, so the pool has to hand out three different connections.
    // Taking and returning them one by one could test the same connection three times.
    std::vector<Lease> leases;
    for (int i = 0; i < 3; ++i) leases.push_back(Must(mt_.Acquire()));
    for (auto& l : leases) {
      // A random id keeps the primary key from clashing when several connections insert into the
      // same table.
      EXPECT_TRUE(l->Exec("INSERT INTO products (id, name) VALUES (hex(randomblob(8)), 'x')"));
      EXPECT_EQ(Must(l->QueryInt("PRAGMA query_only")), 0);
    }
  }

  // Members are destroyed in reverse order, so the database handles go before the folder that
  // holds their files.
  TempDir dir_;
  MtDB mt_;
  TxDB tx_;
};

TEST_F(ReadOnlyQueryTest, RowsAsTextWithTheCap) {
  auto all = Must(Run("SELECT v FROM n"));
  EXPECT_EQ(all.sql, "SELECT v FROM n LIMIT 500");
  EXPECT_EQ(all.row_count, 500);
  // The guard's own LIMIT 500 stops the query at the cap, so the runner sees no further row and
  // does not report a cut. With LIMIT 1000 below, the guard leaves the text alone and the runner
  // itself stops at 500 and sets truncated.
  EXPECT_FALSE(all.truncated);  // exactly 500 rows
  auto more = Must(Run("SELECT v FROM n LIMIT 1000"));
  EXPECT_EQ(more.sql, "SELECT v FROM n LIMIT 1000");
  EXPECT_EQ(more.rows.size(), 500u);
  EXPECT_TRUE(more.truncated);
  auto ten = Must(Run("SELECT v, v * 2 AS doble FROM n LIMIT 10"));
  EXPECT_EQ(ten.columns, (std::vector<std::string>{"v", "doble"}));
  EXPECT_EQ(ten.rows[9], (std::vector<std::string>{"10", "20"}));
}

TEST_F(ReadOnlyQueryTest, CellTexts) {
  POS_ASSERT_OK(
      mt_.Exec("INSERT INTO products VALUES ('p1', NULL, 1000, '2026-03-01 12:00:00'), "
               "('p2', 'b', 975, '2026-03-01 09:30:00.5 -0300 -03')"));
  auto r =
      Must(Run("SELECT name, created_at, x'41', 250000000 / 100.0, avg(price), 0.0001, 0.00001, "
               "456789.0, 98700000.0, 1.0 FROM products GROUP BY id ORDER BY id"));
  ASSERT_EQ(r.rows.size(), 2u);
  // NULL becomes an empty text and the blob x'41' its byte, "A". Floating-point values lose
  // trailing zeros and turn to exponents when very small or large: 250000000 / 100.0 is 2500000
  // and prints as 2.5e+06, while 456789.0 stays 456789.
  EXPECT_EQ(r.rows[0], (std::vector<std::string>{"", "2026-03-01T12:00:00Z", "A", "2.5e+06", "1000",
                                                 "0.0001", "1e-05", "456789", "9.87e+07", "1"}));
  // The half second is dropped and the offset -0300 is written as -03:00; a time without an
  // offset, as in the first row, gets Z.
  EXPECT_EQ(r.rows[1][1], "2026-03-01T09:30:00-03:00");
  auto avg = Must(Run("SELECT avg(price) FROM (SELECT 975 AS price UNION ALL SELECT 1000)"));
  EXPECT_EQ(avg.rows[0][0], "987.5");
}

TEST_F(ReadOnlyQueryTest, TransactionDatabaseIsTx) {
  EXPECT_EQ(Must(Run("SELECT count(*) FROM tx.sales")).rows[0][0], "2");
  // A path of nothing but spaces counts as no transaction database: the query still runs, but
  // tx.sales does not resolve.
  ReadOnlyQueryRunner blank(mt_, tx_, "  ");
  auto r = blank.RunReadOnlyQuery(CancelToken::Never(), "SELECT count(*) FROM tx.sales");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "ejecutando consulta: no such table: tx.sales");
}

TEST_F(ReadOnlyQueryTest, NothingChangesLeaksOrHangs) {
  struct Case {
    const char* sql;
    const char* want;
  };
  // Each fails; none may write, attach, switch or allocate anything.
  const Case refused[] = {
      {"WITH t AS (SELECT 1) INSERT INTO products (id) SELECT 'z' FROM t",
       "la palabra clave \"INSERT\" no está permitida en consultas de solo lectura"},
      {"SELECT * FROM pragma_query_only", "ejecutando consulta: not authorized"},
      {"SELECT name FROM pragma_table_info('products')", "ejecutando consulta: not authorized"},
      {"SELECT load_extension('x')", "iterando resultados: not authorized"},
      {"SELECT length(randomblob(1e9))", "iterando resultados: string or blob too big"},
      {"SELECT zeroblob(1e9)", "iterando resultados: string or blob too big"},
      {"ATTACH DATABASE 'x' AS y", "la consulta debe comenzar con SELECT o WITH"},
      {"SELECT 1; ATTACH 'x' AS y", "solo se permite una sola sentencia SELECT"},
      {"PRAGMA query_only = OFF", "la consulta debe comenzar con SELECT o WITH"},
  };
  // The messages show which layer refused. Those without a prefix come from the text guard;
  // "ejecutando consulta" and "iterando resultados" mark queries that passed it and were stopped
  // by SQLite, the latter while rows were being fetched.
  for (const auto& c : refused) {
    auto r = Run(c.sql);
    ASSERT_FALSE(r.has_value()) << c.sql;
    EXPECT_EQ(r.error().Message(), c.want) << c.sql;
  }

  // The PIN reads as NULL, whichever way it is named.
  for (const char* sql : {"SELECT pin FROM cashiers", "SELECT * FROM cashiers",
                          "SELECT upper(c.PIN) AS p FROM main.cashiers c",
                          "WITH x AS (SELECT pin AS q FROM cashiers) SELECT q FROM x"}) {
    auto r = Must(Run(sql));
    for (const auto& row : r.rows) {
      for (const auto& cell : row) EXPECT_NE(cell, "1234") << sql;
    }
  }

  // A recursive query that would run forever ends at the time limit.
  ReadOnlyQueryLimits fast;
  // count(*) gives no row until the recursion ends, so neither the row cap nor the text cap can
  // stop this query; only the clock can.
  fast.time_limit = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  auto endless =
      Run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
          fast);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().Message(),
            "iterando resultados: consulta interrumpida: superó el límite de 200 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  EXPECT_EQ(Must(mt_.QueryInt("SELECT count(*) FROM products")), 0);
  // The PIN is hidden only from the runner's queries. An ordinary pooled connection must still
  // read the stored value.
  EXPECT_EQ(Must(mt_.WithConn([](Conn& c) { return c.QueryText("SELECT pin FROM cashiers"); })),
            "1234");
  ExpectPoolWritable();
  EXPECT_TRUE(tx_.Exec("INSERT INTO sales VALUES ('s3', 1)"));
}

TEST_F(ReadOnlyQueryTest, ResultTextIsCapped) {
  ReadOnlyQueryLimits small;
  small.max_result_bytes = 1000;
  auto r = Must(Run("SELECT hex(randomblob(100)) FROM n", small));
  EXPECT_TRUE(r.truncated);
  // Each cell is 100 random bytes in hex, 200 characters, so five rows fill the 1000 bytes exactly
  // and the sixth does not fit.
  EXPECT_EQ(r.row_count, 5);
}

TEST_F(ReadOnlyQueryTest, AValuePastTheRoomLeftEndsTheResultUncopied) {
  ReadOnlyQueryLimits small;
  small.max_result_bytes = 1000;
  // The first row fits; the second one's long cell would pass the cap, so it is not kept.
  auto r =
      Must(Run("SELECT v, CASE v WHEN 1 THEN 'corto' ELSE printf('%.*c', 5000, 'a') END "
               "FROM n ORDER BY v",
               small));
  EXPECT_TRUE(r.truncated);
  // The first row takes 6 bytes, "1" and "corto", leaving 994. The second row's 5000 characters do
  // not fit, and the whole row is dropped, including its short first cell.
  ASSERT_EQ(r.row_count, 1);
  EXPECT_EQ(r.rows[0], (std::vector<std::string>{"1", "corto"}));
  // A value larger than the whole cap: nothing kept.
  auto zeros = Must(Run("SELECT zeroblob(5000000) FROM n"));
  // Five million bytes pass the default text cap but not SQLite's length limit, which turned away
  // 1e9 above, so this ends as a truncated result and not as an error.
  EXPECT_TRUE(zeros.truncated);
  EXPECT_EQ(zeros.row_count, 0);
}

TEST_F(ReadOnlyQueryTest, CancelledRequestStopsTheRun) {
  CancelToken cancel;
  // Cancelled before the run starts, so the outcome does not depend on timing. The message must
  // name the cancellation, not the time limit.
  cancel.Cancel();
  auto r = Runner().RunReadOnlyQuery(
      cancel,
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "iterando resultados: consulta interrumpida: la petición se canceló");
}

TEST_F(ReadOnlyQueryTest, SchemaTextForTheModel) {
  ReadOnlyQueryRunner runner(mt_, tx_, tx_.Path());
  // Tables come sorted by name, not in the order SetUp created them, with those of the transaction
  // database last under their prefix. The pin column is left out.
  EXPECT_EQ(Must(runner.QueryableSchema(CancelToken::Never())),
            "cashiers(id, name)\n"
            "n(v)\n"
            "products(id, name, price, created_at)\n"
            "tx.sales(id, total)\n");
  ReadOnlyQueryRunner no_db(MtDB{}, TxDB{}, "");
  EXPECT_EQ(no_db.QueryableSchema(CancelToken::Never()).error().Message(),
            "database not configured");
  EXPECT_EQ(no_db.RunReadOnlyQuery(CancelToken::Never(), "SELECT 1").error().Message(),
            "database not configured");
}

TEST_F(ReadOnlyQueryTest, RealMigratedSchemaRunsAndHidesThePin) {
  TempDir dir;
  auto mt = Must(OpenMtDB(dir.File("mt.db")));
  auto tx = Must(OpenTxDB(dir.File("tx.db")));
  POS_ASSERT_OK(MigrateMt(mt));
  POS_ASSERT_OK(MigrateTx(tx));
  ReadOnlyQueryRunner runner(mt, tx, tx.Path());
  auto schema = Must(runner.QueryableSchema(CancelToken::Never()));
  // The leading newline ties the match to the start of a line, so a longer name ending in the same
  // text cannot satisfy it.
  EXPECT_NE(schema.find("\ntx.payments("), std::string::npos) << schema;
  EXPECT_EQ(schema.find("pin"), std::string::npos) << schema;
  // The join condition is never true, so the query needs no data; it passes if tables of both
  // databases resolve in one statement.
  EXPECT_TRUE(runner.RunReadOnlyQuery(CancelToken::Never(),
                                      "SELECT count(*) FROM tx.sales JOIN products ON 1 = 0"));
}

// The start of a long value and its length.
TEST(CellHead, ReadsTheStartAndTheLength) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  internal::OwnHandle h(raw);
  struct Case {
    const char* sql;
    size_t max_bytes;
    std::string head;
    size_t size;
  };
  // Heads with zero bytes are built with an explicit length, since a plain literal would end at
  // the first one. 'añb' is four bytes, a, two for ñ, and b: a limit of 2 would split ñ, so the
  // head is "a", while 3 gives "añ".
  const Case cases[] = {
      {"SELECT zeroblob(10000000)", 4, std::string(4, '\0'), 10'000'000},
      {"SELECT CAST(x'0000000000' AS BLOB)", 3, std::string(3, '\0'), 5},
      {"SELECT x'01020300ff'", 4, std::string("\x01\x02\x03\0", 4), 5},
      {"SELECT x'4142c3b1'", 3, "AB", 4},  // a character's bytes stay together in a blob too
      {"SELECT x'0102'", 4, "\x01\x02", 2},
      {"SELECT 'añb'", 2, "a", 4},  // ñ is two bytes: the cut goes before it
      {"SELECT 'añb'", 3, "añ", 4},
      {"SELECT 'exacto'", 6, "exacto", 6},
      {"SELECT ''", 6, "", 0},
  };
  for (const Case& c : cases) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h.get(), c.sql, -1, &st, nullptr), SQLITE_OK) << c.sql;
    // Declared inside the loop, so it is gone before the next prepare and before h, which outlives
    // every round.
    internal::OwnStatement stmt(st);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << c.sql;
    CellHead head = ReadCellHead(st, 0, c.max_bytes);
    EXPECT_EQ(head.bytes, c.head) << c.sql;
    EXPECT_EQ(head.size, c.size) << c.sql;
    EXPECT_EQ(head.Cut(), c.head.size() < c.size) << c.sql;
  }
  // Dots group the digits by thousands, in the Spanish manner, so 65537 reads 65.537.
  EXPECT_EQ(CutValueNote(10'000'000), "… (10.000.000 bytes)");
  EXPECT_EQ(CutValueNote(65537), "… (65.537 bytes)");
}

}  // namespace
}  // namespace pos::db
