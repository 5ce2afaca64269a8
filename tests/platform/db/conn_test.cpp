// Statements, parameters, row getters and transactions on one connection.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "domain/errors.h"

namespace pos::db {
namespace {

using testing::Must;
using testing::TempDir;

// A test works on one leased connection, c(), to a new database file; the pool is kept so that a
// test can open a second connection. The child table refers to parent so that foreign key errors
// can be provoked.
class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The time zone is fixed because the stored dates carry the local offset and are compared as
    // text; tzset makes the C library take up the change.
    setenv("TZ", "America/Santiago", 1);
    tzset();
    pool_ = Must(NewSQLite(dir_.File("t.db")));
    lease_ = Must(pool_->Acquire());
    POS_ASSERT_OK(lease_->ExecScript(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT, n INTEGER, r REAL, d DATETIME);"
        "CREATE TABLE parent (id TEXT PRIMARY KEY);"
        "CREATE TABLE child (id TEXT PRIMARY KEY, parent_id TEXT REFERENCES parent(id));"));
  }
  Conn& c() { return *lease_; }

  // Members are destroyed in reverse order: the lease goes first, then the pool, and the folder
  // with the database file last. Keep this order when adding members.
  TempDir dir_;
  std::shared_ptr<Pool> pool_;
  Lease lease_;
};

TEST_F(ConnTest, ParametersAreStoredWithTheirDatabaseForms) {
  // The last field is in nanoseconds, so this is half a second past 14:03:27.
  const Time t = *Time::FromLocalCivil({2025, 3, 1, 14, 3, 27, 500000000});
  POS_ASSERT_OK(c().Exec("INSERT INTO t (id, s, n, r, d) VALUES (1, ?, ?, ?, ?)",
                         std::string_view("it's \"quoted\""), money::Amount(120050), 2.5, t));
  // Empty optionals and kNull are stored as NULL, while true is stored as 1. The four results of
  // the second query are therefore all 1.
  POS_ASSERT_OK(c().Exec("INSERT INTO t (id, s, n, r, d) VALUES (2, ?, ?, ?, ?)",
                         std::optional<std::string>(), true, kNull, std::optional<Time>()));
  // typeof(n) shows that the amount is stored as a whole number of hundredths, not as a real or a
  // text.
  auto row1 = Must(c().QueryOne("SELECT s, typeof(n), n, r, d FROM t WHERE id = 1", [](Row& r) {
    return std::make_tuple(r.Text(0), r.Text(1), r.Money(2), r.Real(3), r.Text(4));
  }));
  EXPECT_EQ(std::get<0>(row1), "it's \"quoted\"");
  EXPECT_EQ(std::get<1>(row1), "integer");
  EXPECT_EQ(std::get<2>(row1), money::Amount(120050));
  EXPECT_EQ(std::get<3>(row1), 2.5);
  EXPECT_EQ(std::get<4>(row1), FormatDBTime(t));
  // The fraction loses its trailing zeros, ".5" and not ".500000000", and -03 is the summer offset
  // of Santiago on that day.
  EXPECT_TRUE(std::get<4>(row1).starts_with("2025-03-01 14:03:27.5 -03")) << std::get<4>(row1);

  auto row2 = Must(
      c().QueryOne("SELECT s IS NULL, n, r IS NULL, d IS NULL FROM t WHERE id = 2",
                   [](Row& r) { return std::make_tuple(r.Int(0), r.Int(1), r.Int(2), r.Int(3)); }));
  EXPECT_EQ(row2, std::make_tuple(1, 1, 1, 1));
}

TEST_F(ConnTest, StrictGettersRefuseNullAndLenientOnesDefault) {
  POS_ASSERT_OK(c().Exec("INSERT INTO t (id) VALUES (1)"));
  {
    // Both columns are NULL, so both reads fail. The message gives the column's name and its
    // position counted from 0.
    auto r = c().QueryOne("SELECT s, n FROM t", [](Row& r) {
      std::string s = r.Text(0);
      return s + r.Text(1);
    });
    ASSERT_FALSE(r.has_value());
    // The first failing column is the one reported.
    EXPECT_EQ(r.error().Message(),
              "leyendo la columna \"s\" (posición 0): vale NULL donde se esperaba un texto");
  }
  struct Case {
    const char* name;
    std::function<bool(Row&)> read;
  };
  // These readers return true for a zero or unset value, so a getter that quietly gave a default
  // would make the query succeed and fail the test.
  const std::vector<Case> strict = {
      {"Int", [](Row& r) { return r.Int(1) == 0; }},
      {"Real", [](Row& r) { return r.Real(3) == 0; }},
      {"Flag", [](Row& r) { return !r.Flag(1); }},
      {"Money", [](Row& r) { return r.Money(1).IsZero(); }},
      {"Timestamp", [](Row& r) { return r.Timestamp(4).IsZero(); }},
  };
  for (const auto& tc : strict) {
    SCOPED_TRACE(tc.name);
    auto r = c().QueryOne("SELECT id, n, s, r, d FROM t", tc.read);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().Message().find("vale NULL donde se esperaba"), std::string::npos);
  }
  // The OrZero, OrEmpty and OrFalse getters turn NULL into a default, and the Opt ones into an
  // empty optional, so a caller can still tell NULL from a real zero.
  auto lenient = Must(c().QueryOne("SELECT id, n, s, r, d FROM t", [](Row& r) {
    return r.TextOrEmpty(2).empty() && r.IntOrZero(1) == 0 && r.RealOrZero(3) == 0 &&
           !r.FlagOrFalse(1) && r.MoneyOrZero(1).IsZero() && r.TimestampOrZero(4).IsZero() &&
           !r.OptTimestamp(4).has_value() && !r.OptText(2).has_value() && !r.OptInt(1).has_value();
  }));
  EXPECT_TRUE(lenient);
}

// Lenient getters forgive NULL only. A value that is present but can't be read as the wanted kind
// is still an error, so bad data is not turned into a zero.
TEST_F(ConnTest, ValuesOfTheWrongKindFailEvenInLenientGetters) {
  struct Case {
    const char* stored;
    std::function<void(Row&)> read;
    const char* error;
  };
  // SQLite's own conversion would read '12x' as 12 and cut 2.5 down to 2; the getters refuse both.
  const std::vector<Case> cases = {
      {"'abc'", [](Row& r) { (void)r.IntOrZero(0); }, "el texto \"abc\" no es un número entero"},
      {"'12x'", [](Row& r) { (void)r.Int(0); }, "el texto \"12x\" no es un número entero"},
      {"2.5", [](Row& r) { (void)r.Int(0); }, "el número 2.5 no es un número entero"},
      {"'yesterday'", [](Row& r) { (void)r.TimestampOrZero(0); },
       "la fecha \"yesterday\" no tiene un formato conocido"},
      {"'x'", [](Row& r) { (void)r.RealOrZero(0); }, "el texto \"x\" no es un número"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.stored);
    // The lambda returns a fixed 0, so the query can fail only through the getter called inside
    // it.
    auto r = c().QueryOne(std::string("SELECT ") + tc.stored + " AS v", [&](Row& r) {
      tc.read(r);
      return 0;
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().Message().find(tc.error), std::string::npos) << r.error().Message();
  }
}

TEST_F(ConnTest, FlagsAreSetOnlyByOne) {
  // 2 and -1 count as false, not as "non-zero is true", while the text '1' is read as the number
  // 1.
  auto flags = Must(c().QueryList("SELECT column1 FROM (VALUES (1), (0), (2), (-1), ('1'))",
                                  [](Row& r) { return r.Flag(0); }));
  EXPECT_EQ(flags, (std::vector<bool>{true, false, false, false, true}));
}

TEST_F(ConnTest, TimestampsReadEveryStoredForm) {
  const Time t = *Time::FromLocalCivil({2025, 3, 1, 14, 3, 27, 120000000});
  struct Case {
    std::string stored;
    Time want;
  };
  // The second form has no offset and is read as UTC: 17:03:27 is 14:03:27 at -03. It has no
  // fraction either, so the expected time is rebuilt from whole seconds. In the third, the suffix
  // after the offset is ignored.
  const std::vector<Case> cases = {
      {FormatDBTime(t), t},
      {"2025-03-01 17:03:27", Time::FromUnix(t.Unix())},  // the database's own UTC stamp
      {FormatDBTime(t) + " m=+0.012345678", t},           // written by earlier versions
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.stored);
    auto got = Must(c().QueryOne(
        "SELECT ?", [](Row& r) { return r.Timestamp(0); }, tc.stored));
    EXPECT_EQ(got, tc.want);
  }
  // An empty text counts as no date for the optional getter, not as a badly formed one.
  EXPECT_FALSE(Must(c().QueryOne("SELECT ''", [](Row& r) { return r.OptTimestamp(0); })));
}

TEST_F(ConnTest, MissingRowIsTheSharedSentinel) {
  auto r = c().QueryOne(
      "SELECT s FROM t WHERE id = ?", [](Row& r) { return r.Text(0); }, 42);
  ASSERT_FALSE(r.has_value());
  // The database layer and the domain layer each have a name for this error, and both must match,
  // so code above can test for it through either one.
  EXPECT_TRUE(r.error().Is(ErrNoRows()));
  EXPECT_TRUE(r.error().Is(domain::ErrNoRows()));
  EXPECT_EQ(r.error().Message(), "sql: no rows in result set");
  // A list that matches nothing is empty, not an error.
  EXPECT_TRUE(Must(c().QueryList("SELECT s FROM t", [](Row& r) { return r.Text(0); })).empty());
}

TEST_F(ConnTest, ConstraintErrorsAreRecognisable) {
  POS_ASSERT_OK(c().Exec("INSERT INTO parent (id) VALUES ('p')"));
  auto dup = c().Exec("INSERT INTO parent (id) VALUES ('p')");
  ASSERT_FALSE(dup.has_value());
  EXPECT_TRUE(IsUniqueViolation(dup.error()));
  // Wrapping an error with more context keeps its kind, so callers may add text and still ask what
  // went wrong.
  EXPECT_TRUE(IsUniqueViolation(Error::Wrap("creating parent", dup.error())));
  auto orphan = c().Exec("INSERT INTO child (id, parent_id) VALUES ('c', 'nope')");
  ASSERT_FALSE(orphan.has_value());
  // SQLite leaves REFERENCES unchecked by default, so this failure also shows that the leased
  // connection has foreign keys switched on.
  EXPECT_EQ(orphan.error().Message(), "FOREIGN KEY constraint failed");
  EXPECT_TRUE(IsConstraintViolation(orphan.error()));
  EXPECT_TRUE(IsForeignKeyViolation(orphan.error()));
  EXPECT_FALSE(IsUniqueViolation(orphan.error()));
  EXPECT_FALSE(IsForeignKeyViolation(dup.error()));
  // The kind does not come from the message: an error made by hand with similar words is not taken
  // for a constraint failure.
  EXPECT_FALSE(IsUniqueViolation(Error("UNIQUE constraint failed: made up")));
}

TEST_F(ConnTest, TextWithTwoStatementsIsRefused) {
  auto r = c().Exec("INSERT INTO parent (id) VALUES ('a'); DELETE FROM parent");
  ASSERT_FALSE(r.has_value());
  // The refusal comes before anything runs, so even the first of the two statements left no row.
  EXPECT_EQ(Must(c().QueryInt("SELECT COUNT(*) FROM parent")), 0);
  // A comment after the semicolon is not a second statement and is accepted.
  POS_ASSERT_OK(c().Exec("INSERT INTO parent (id) VALUES ('a'); -- trailing note"));
}

TEST_F(ConnTest, TransactionsRollBackUnlessCommitted) {
  {
    // The transaction is tied to this object; leaving the block without Commit() rolls it back.
    auto tx = Must(c().Begin());
    POS_ASSERT_OK(c().Exec("INSERT INTO parent (id) VALUES ('lost')"));
  }
  EXPECT_FALSE(c().InTransaction());
  EXPECT_EQ(Must(c().QueryInt("SELECT COUNT(*) FROM parent")), 0);

  // The first insert works and the second breaks the foreign key. Returning that error makes
  // WithTx undo both, which the count of 0 confirms.
  auto failing = c().WithTx([](Conn& c) -> Status {
    if (auto s = c.Exec("INSERT INTO parent (id) VALUES ('x')"); !s) return s;
    return c.Exec("INSERT INTO child (id, parent_id) VALUES ('c', 'missing')");
  });
  EXPECT_FALSE(failing.has_value());
  EXPECT_EQ(Must(c().QueryInt("SELECT COUNT(*) FROM parent")), 0);

  // On success WithTx commits and passes on the value returned by the function.
  auto ok = c().WithTx([](Conn& c) -> Result<int> {
    if (auto s = c.Exec("INSERT INTO parent (id) VALUES ('kept')"); !s) {
      return std::unexpected(s.error());
    }
    return 7;
  });
  EXPECT_EQ(Must(ok), 7);
  EXPECT_EQ(Must(c().QueryInt("SELECT COUNT(*) FROM parent")), 1);
}

// Repository methods run inside the caller's transaction: an inner failure undoes the inner
// part only, and the caller's rollback undoes everything.
TEST_F(ConnTest, InnerTransactionsJoinTheCallersOne) {
  // Stands for a repository method: it opens its own WithTx without knowing whether the caller
  // already has a transaction open.
  auto insert = [](Conn& c, const char* id) -> Status {
    return c.WithTx([&](Conn& c) { return c.Exec("INSERT INTO parent (id) VALUES (?)", id); });
  };
  {
    auto outer = Must(c().Begin());
    POS_ASSERT_OK(insert(c(), "a"));
    EXPECT_FALSE(insert(c(), "a").has_value());  // duplicate: only this part is undone
    POS_ASSERT_OK(insert(c(), "b"));
    // The failed inner part must not have ended the outer transaction, or "b" would have been
    // written outside it and the commit would have nothing to close.
    EXPECT_TRUE(c().InTransaction());
    POS_ASSERT_OK(outer.Commit());
  }
  EXPECT_EQ(Must(c().QueryInt("SELECT COUNT(*) FROM parent")), 2);
  {
    // The inner WithTx succeeds here, but its row lasts only if the outer transaction commits; the
    // count stays at 2.
    auto outer = Must(c().Begin());
    POS_ASSERT_OK(insert(c(), "c"));
  }  // caller gives up
  EXPECT_EQ(Must(c().QueryInt("SELECT COUNT(*) FROM parent")), 2);
}

TEST_F(ConnTest, StatementsCanBeReused) {
  auto st = Must(c().Prepare("INSERT INTO parent (id) VALUES (?)"));
  for (const char* id : {"a", "b", "c"}) {
    // Parameters are numbered from 1, unlike columns, which are read from 0.
    POS_ASSERT_OK(st.Bind(1, id));
    EXPECT_EQ(Must(st.Run()), 1);
    // SQLite refuses to bind to a statement that has run until it is reset.
    POS_ASSERT_OK(st.Reset());
  }
  EXPECT_EQ(Must(c().QueryText("SELECT group_concat(id, ',') FROM parent")), "a,b,c");
  // Returns the number of rows changed: "b" and "c" go and "a" stays.
  EXPECT_EQ(Must(c().ExecChanges("DELETE FROM parent WHERE id <> 'a'")), 2);
}

// Prepared statements are kept per connection and found again by their SQL text. One that goes out
// of scope has to be reset and lose its parameters, or the next user would inherit an open read
// and old values.
TEST_F(ConnTest, KeptStatementsComeBackResetWithParametersCleared) {
  POS_ASSERT_OK(c().Exec("INSERT INTO parent (id) VALUES ('a'), ('b')"));
  sqlite3_stmt* first = nullptr;
  {
    auto st = Must(c().Query("SELECT id FROM parent WHERE id >= ? ORDER BY id", "a"));
    ASSERT_TRUE(Must(st.Step()));  // left mid-result: its read must not stay open
    first = st.Handle();
  }
  EXPECT_FALSE(c().InTransaction());
  auto again = Must(c().Prepare("SELECT id FROM parent WHERE id >= ? ORDER BY id"));
  // The same handle proves that the kept statement was reused and not prepared again, which the
  // checks below depend on.
  EXPECT_EQ(again.Handle(), first);
  // The old "a" is gone: an unbound parameter is NULL and matches nothing.
  EXPECT_FALSE(Must(again.Step()));
  // A write from another connection is seen: the kept statement held no snapshot.
  auto other = Must(pool_->Acquire());
  POS_ASSERT_OK(other->Exec("INSERT INTO parent (id) VALUES ('c')"));
  EXPECT_EQ(Must(c().QueryInt("SELECT COUNT(*) FROM parent")), 3);
}

// While a kept statement is in use, asking for the same text must give another one. Sharing it
// would rebind and restart the outer loop from inside the inner one.
TEST_F(ConnTest, OneTextInUseTwiceGetsTwoStatements) {
  POS_ASSERT_OK(c().Exec("INSERT INTO parent (id) VALUES ('a'), ('b')"));
  const char* sql = "SELECT id FROM parent WHERE id > ? ORDER BY id";
  auto outer = Must(c().Query(sql, ""));
  std::vector<std::string> pairs;
  // With "a" as the left value the inner query finds "b" and adds "ab"; with "b" it finds nothing,
  // so one pair results.
  while (Must(outer.Step())) {
    std::string left = outer.CurrentRow().Text(0);
    auto inner = Must(c().Query(sql, left));
    EXPECT_NE(inner.Handle(), outer.Handle());
    while (Must(inner.Step())) pairs.push_back(left + inner.CurrentRow().Text(0));
  }
  EXPECT_EQ(pairs, std::vector<std::string>{"ab"});
  // A schema change in between makes the kept statement prepare itself again, not fail.
  POS_ASSERT_OK(c().ExecScript("ALTER TABLE parent ADD COLUMN note TEXT"));
  // Asks for the same text as before, now after the table has changed; "a" as the limit leaves
  // only "b".
  EXPECT_EQ(Must(c().QueryList(
                sql, [](Row& r) { return r.Text(0); }, "a")),
            std::vector<std::string>{"b"});
}

// The first text is refused for holding two statements and the second because its table does not
// exist. Neither may take up a place among the kept statements, so the count stays as it was.
TEST_F(ConnTest, RefusedTextIsNotKept) {
  const std::size_t before = c().CachedStatementCount();
  EXPECT_FALSE(c().Prepare("SELECT 1; SELECT 2").has_value());
  EXPECT_FALSE(c().Prepare("SELECT nothing FROM nowhere").has_value());
  EXPECT_EQ(c().CachedStatementCount(), before);
}

}  // namespace
}  // namespace pos::db
