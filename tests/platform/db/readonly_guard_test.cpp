// The text guard in front of model-written SQL: every refusal with its exact message.
#include <gtest/gtest.h>

#include <string>

#include "base/words.h"
#include "platform/db/readonly_guard.h"

namespace pos::db {
namespace {

// Runs a table of queries through SanitizeReadOnlyQuery, which gives back either the statement to
// run, trimmed and with a row limit added when the word limit is absent, or a refusal whose
// message is compared in full. One loop covers both outcomes and picks its assertions by the ok
// flag. The last test fixes the whole-word matching of text::ContainsWord, which must find delete
// in "x(delete)" but not in "deleted".
struct GuardCase {
  std::string sql;
  std::string want;  // the statement to run, or the refusal's message
  bool ok;
};

TEST(ReadOnlyGuardTest, EdgeCaseTable) {
  const std::string kOne = "solo se permite una sola sentencia SELECT";
  const std::string kComment = "los comentarios SQL no están permitidos";
  const std::string kStart = "la consulta debe comenzar con SELECT o WITH";
  auto word = [](const char* w) {
    return std::string("la palabra clave \"") + w +
           "\" no está permitida en consultas de solo lectura";
  };
  // Some rows fix the order of the checks: "SELECT 1; ATTACH 'x' AS y" is refused for its second
  // statement, not for ATTACH, and 'delete' <> 'insert' reports INSERT although delete comes first
  // in the text. The guard does not parse SQL, so a semicolon or keyword inside a string literal
  // is refused too, and an alias named limit is enough to keep LIMIT 500 from being added.
  const GuardCase cases[] = {
      {"select * from products;", "select * from products LIMIT 500", true},
      {"  \n\tSELECT 1 ;; \r\n ;\t", "SELECT 1 LIMIT 500", true},
      {"", "consulta SQL vacía", false},
      {" \t\r\n ", "consulta SQL vacía", false},
      {"SELECT 1; SELECT 2", kOne, false},
      {"SELECT name FROM products WHERE name = 'a;b'", kOne, false},
      {"SELECT 1 -- note", kComment, false},
      {"SELECT /* x */ 1", kComment, false},
      {"EXPLAIN SELECT 1", kStart, false},
      {"(SELECT 1)", kStart, false},
      {"selectx", "selectx LIMIT 500", true},
      {"SELECT created_at, updated_at FROM products",
       "SELECT created_at, updated_at FROM products LIMIT 500", true},
      {"SELECT replace(name, 'a', 'b') FROM products", word("REPLACE"), false},
      {"SELECT * FROM products WHERE name = 'Begin'", word("BEGIN"), false},
      {"SELECT 1 WHERE 'delete' <> 'insert'", word("INSERT"), false},
      {"WITH t AS (SELECT 1) DELETE FROM products", word("DELETE"), false},
      {"SELECT * FROM products WHERE x = 1 OR DROP", word("DROP"), false},
      {"select 1 from pragma_table_info('x')", "select 1 from pragma_table_info('x') LIMIT 500",
       true},
      {"SELECT 1; ATTACH 'x' AS y", kOne, false},
      {"SELECT ATTACH", word("ATTACH"), false},
      {"SELECT savepoint", word("SAVEPOINT"), false},
      {"SELECT * FROM products LIMIT 10", "SELECT * FROM products LIMIT 10", true},
      {"SELECT 1 AS limit", "SELECT 1 AS limit", true},
      {"SELECT 1 AS limited", "SELECT 1 AS limited LIMIT 500", true},
      {"WITH t AS (SELECT 1) SELECT * FROM t", "WITH t AS (SELECT 1) SELECT * FROM t LIMIT 500",
       true},
      // A non-ASCII letter separates words: "ñdelete" still holds the word.
      {"SELECT 'ñdelete'", word("DELETE"), false},
  };
  for (const auto& c : cases) {
    auto got = SanitizeReadOnlyQuery(c.sql);
    if (c.ok) {
      // A fatal assertion, because the next line reads *got and that needs a value.
      ASSERT_TRUE(got.has_value()) << c.sql << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.sql;
    } else {
      ASSERT_FALSE(got.has_value()) << c.sql << " passed as " << *got;
      EXPECT_EQ(got.error().Message(), c.want) << c.sql;
    }
  }
}

TEST(ContainsWordTest, WordBoundaries) {
  EXPECT_TRUE(text::ContainsWord("a delete b", "delete"));
  EXPECT_TRUE(text::ContainsWord("delete", "delete"));
  EXPECT_TRUE(text::ContainsWord("x(delete)", "delete"));
  EXPECT_FALSE(text::ContainsWord("deleted", "delete"));
  EXPECT_FALSE(text::ContainsWord("_delete", "delete"));
  EXPECT_FALSE(text::ContainsWord("delete9", "delete"));
  // The first occurrence is inside a word, the second counts.
  EXPECT_TRUE(text::ContainsWord("undelete delete", "delete"));
  // The two bytes of é do not count as word characters, so delete stands alone between them. The
  // literal is split because a hex escape swallows every hex digit after it, and the d and e of
  // delete would join \xa9.
  EXPECT_TRUE(
      text::ContainsWord("\xc3\xa9"
                         "delete\xc3\xa9",
                         "delete"));
  EXPECT_FALSE(text::ContainsWord("", "delete"));
}

}  // namespace
}  // namespace pos::db
