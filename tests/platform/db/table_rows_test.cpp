// The first broken reference of a database, named as a restore's refusal names it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "platform/db/table_rows.h"

namespace pos::db {
namespace {

using testing::Must;
using testing::TempDir;

TEST(FirstForeignKeyViolation, NamesTableRowIdColumnValueAndParent) {
  // An empty want means that no violation may be found.
  struct Case {
    const char* name;
    std::string rows;  // inserted with foreign keys off
    std::optional<ForeignKeyViolation> want;
  };
  // The number in a wanted violation is the row's position in its table, so the broken 'c-2' after
  // a good 'c-1' is 2. The table link has no id column, so its id is expected empty.
  const std::vector<Case> cases = {
      {"every reference holds",
       "INSERT INTO child VALUES ('c-1', 'p', 'p'); INSERT INTO link VALUES ('p', 'c-1');",
       std::nullopt},
      {"the second row of a table with ids",
       "INSERT INTO child VALUES ('c-1', 'p', 'p'); INSERT INTO child VALUES ('c-2', 'nope', 'p');",
       ForeignKeyViolation{"child", 2, "c-2", "parent_id", "nope", "parent"}},
      // Which of two references is broken comes from the schema's list of them.
      {"the second reference of a row", "INSERT INTO child VALUES ('c-1', 'p', 'lost');",
       ForeignKeyViolation{"child", 1, "c-1", "other_id", "lost", "parent"}},
      {"a table without ids",
       "INSERT INTO child VALUES ('c-1', 'p', 'p'); INSERT INTO link VALUES ('p', 'c-9');",
       ForeignKeyViolation{"link", 1, "", "child_id", "c-9", "child"}},
      {"names that need quoting", R"(INSERT INTO "odd ""name""" VALUES ('o-1', 'gone');)",
       ForeignKeyViolation{"odd \"name\"", 1, "o-1", "the parent", "gone", "parent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case, so the tables can be created again and row numbers start at 1.
    TempDir dir;
    auto pool = Must(NewSQLite(dir.File("t.db")));
    Lease lease = Must(pool->Acquire());
    // Has to come before the rows go in: with enforcement on, SQLite would refuse the broken
    // references the cases need.
    POS_ASSERT_OK(SetForeignKeys(*lease, false));
    // child has two references to the same parent table, so the parent's name alone cannot tell
    // which is broken. The last table has quotes and a space in its names, which breaks any query
    // built without quoting them.
    POS_ASSERT_OK(lease->ExecScript(
        "CREATE TABLE parent (id TEXT PRIMARY KEY);"
        "CREATE TABLE child (id TEXT PRIMARY KEY, parent_id TEXT REFERENCES parent(id),"
        " other_id TEXT REFERENCES parent(id));"
        "CREATE TABLE link (parent_id TEXT REFERENCES parent(id),"
        " child_id TEXT REFERENCES child(id));"
        R"(CREATE TABLE "odd ""name""" (id TEXT, "the parent" TEXT REFERENCES parent(id));)"
        "INSERT INTO parent VALUES ('p');"));
    POS_ASSERT_OK(lease->ExecScript(c.rows));
    auto got = Must(FirstForeignKeyViolation(*lease));
    // Fatal, so that past the next line both sides are known to hold a value and can be
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->table, c.want->table);
    EXPECT_EQ(got->row, c.want->row);
    EXPECT_EQ(got->id, c.want->id);
    EXPECT_EQ(got->column, c.want->column);
    EXPECT_EQ(got->value, c.want->value);
    EXPECT_EQ(got->parent, c.want->parent);
    POS_ASSERT_OK(SetForeignKeys(*lease, true));
  }
}

}  // namespace
}  // namespace pos::db
