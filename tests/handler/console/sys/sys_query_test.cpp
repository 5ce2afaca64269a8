/*
 * Checks the text rules that decide which statements the SQL inspector may run, and how a query's
 * duration is written. Each test walks a table of inputs and compares the whole result, so a
 * change in wording fails as well as a change in the decision.
 */
#include "handler/console/sys/sys_query.h"

#include <gtest/gtest.h>

namespace pos::handler::sys {
namespace {

// Spaces and final semicolons are removed and letter case is kept. Names such as updated_at,
// deleted and replacement pass because forbidden words count only as whole words.
TEST(ValidateReadOnlyQuery, AcceptsReadingStatementsAndCleansThem) {
  struct Case {
    const char* sql;
    const char* want;
  } cases[] = {
      {"select * from products;", "select * from products"},
      {"  SELECT 1 ; ;  ", "SELECT 1"},
      {"WITH x AS (SELECT 1) SELECT * FROM x", "WITH x AS (SELECT 1) SELECT * FROM x"},
      {"EXPLAIN QUERY PLAN SELECT * FROM sales", "EXPLAIN QUERY PLAN SELECT * FROM sales"},
      {"PRAGMA table_info('sales')", "PRAGMA table_info('sales')"},
      {"PRAGMA main.foreign_key_list(sales)", "PRAGMA main.foreign_key_list(sales)"},
      {"pragma journal_mode", "pragma journal_mode"},
      {"PRAGMA foreign_keys;", "PRAGMA foreign_keys"},
      {"SELECT created_at, updated_at FROM sales", "SELECT created_at, updated_at FROM sales"},
      {"SELECT replacement, deleted FROM t", "SELECT replacement, deleted FROM t"},
  };
  for (const Case& c : cases) {
    auto got = ValidateReadOnlyQuery(c.sql);
    ASSERT_TRUE(got) << c.sql << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

// The check reads plain text and does not parse SQL, so a semicolon or a forbidden word inside a
// string literal is refused too. Order shows in the reasons: DELETE fails on its first word, while
// EXPLAIN UPDATE passes that step and fails on the word list. The first keyword must be followed
// by a space, not a tab or newline.
TEST(ValidateReadOnlyQuery, RefusesWithTheExactReason) {
  const std::string kReadOnly =
      "solo se permiten consultas de lectura: SELECT, WITH, PRAGMA o EXPLAIN";
  const std::string kOne = "solo se permite una consulta por vez";
  const std::string kPragma = "solo se permiten PRAGMA de lectura";
  const std::string kWords = "la consulta contiene operaciones no permitidas";
  struct Case {
    const char* sql;
    std::string want;
  } cases[] = {
      {"", "escribe una consulta SQL"},
      {" ;; ", "escribe una consulta SQL"},
      {"SELECT 1; SELECT 2", kOne},
      {"SELECT ';' AS x", kOne},
      {"SELECT\n*", kReadOnly},
      {"SELECT\t1", kReadOnly},
      {"VALUES (1)", kReadOnly},
      {"DELETE FROM sales", kReadOnly},
      {"PRAGMA foreign_keys = OFF", kPragma},
      {"PRAGMA foreign_keys(0)", kPragma},
      {"PRAGMA journal_mode(delete)", kPragma},
      {"PRAGMA journal_mode=DELETE", kPragma},
      {"PRAGMA writable_schema", kPragma},
      {"PRAGMA query_only(0)", kPragma},
      {"PRAGMA optimize", kPragma},
      {"PRAGMA table_info sales", kPragma},
      {"SELECT replace(name, 'a', 'b') FROM products", kWords},
      {"SELECT * FROM sales WHERE status = 'begin'", kWords},
      {"SELECT * FROM t WHERE x = 'DROP'", kWords},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", kWords},
      {"EXPLAIN UPDATE t SET x = 1", kWords},
  };
  for (const Case& c : cases) {
    auto got = ValidateReadOnlyQuery(c.sql);
    ASSERT_FALSE(got) << c.sql;
    EXPECT_EQ(got.error().Message(), c.want) << c.sql;
  }
}

// Times are rounded to the nearest millisecond, then written in ms below one second and in seconds
// from there, without trailing zeros. So 20,000,600,000 ns is 20,000.6 ms, rounds to 20,001 and
// reads 20.001s, while 0.4 ms becomes 0s.
TEST(FormatQueryDuration, MillisecondsThenSeconds) {
  struct Case {
    int64_t ns;
    const char* want;
  } cases[] = {{0, "0s"},
               {400'000, "0s"},
               {37'200'000, "37ms"},
               {999'400'000, "999ms"},
               {1'500'000'000, "1.5s"},
               {20'000'600'000, "20.001s"},
               {2'000'000'000, "2s"}};
  for (const Case& c : cases) EXPECT_EQ(FormatQueryDuration(Duration{c.ns}), c.want) << c.ns;
}

}  // namespace
}  // namespace pos::handler::sys
