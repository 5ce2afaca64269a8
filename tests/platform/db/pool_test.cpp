// Opening a database file and sharing its connections between threads.
#include <dlfcn.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "db_fixture.h"

// While a test sets it, each flush of a database file (not its log) waits this long first:
// SQLite finds these definitions before the C library's.
static std::atomic<int> slow_database_flush_us{0};

static void WaitIfDatabaseFile(int fd) {
  const int wait_us = slow_database_flush_us.load();
  if (wait_us == 0) return;
  char path[512];
  const ssize_t n =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  if (n > 3 && std::string_view(path, n).ends_with(".db")) ::usleep(wait_us);
}

extern "C" int fsync(int fd) {
  static auto* real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  WaitIfDatabaseFile(fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static auto* real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
  WaitIfDatabaseFile(fd);
  return real(fd);
}

namespace pos::db {
namespace {

using testing::Must;
using testing::TempDir;

TEST(NewSQLiteTest, CreatesMissingFoldersAndUsesWal) {
  TempDir dir;
  const std::string path = dir.File("a/b/pos-tx.db");
  auto db = Must(OpenTxDB(path));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("a/b").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Must(db.WithConn([](Conn& c) { return c.QueryText("PRAGMA journal_mode"); })), "wal");
  EXPECT_EQ(db.Path(), path);
}

TEST(NewSQLiteTest, DatabaseFilesAndTheirFolderAreOwnerOnly) {
  TempDir dir;
  auto mode_of = [](const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  {  // a fresh file
    auto db = Must(OpenTxDB(dir.File("new/pos-tx.db")));
    POS_ASSERT_OK(db.Exec("CREATE TABLE t (a INTEGER)"));
    for (const char* f : {"new/pos-tx.db", "new/pos-tx.db-wal", "new/pos-tx.db-shm"}) {
      EXPECT_EQ(mode_of(dir.File(f)), 0600u) << f;
    }
  }
  // Files and folder left readable by an older version are tightened when opened.
  ASSERT_EQ(::mkdir(dir.File("old").c_str(), 0755), 0);
  testing::MakeFile(dir.File("old/pos-mt.db"), "CREATE TABLE t (a INTEGER);");
  std::ofstream(dir.File("old/pos-mt.db-wal")).flush();
  ASSERT_EQ(::chmod(dir.File("old").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.File("old/pos-mt.db").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.File("old/pos-mt.db-wal").c_str(), 0644), 0);
  auto db = Must(OpenMtDB(dir.File("old/pos-mt.db")));
  EXPECT_EQ(mode_of(dir.File("old")), 0700u);
  EXPECT_EQ(mode_of(dir.File("old/pos-mt.db")), 0600u);
  EXPECT_EQ(mode_of(dir.File("old/pos-mt.db-wal")), 0600u);
  EXPECT_EQ(Must(db.QueryInt("SELECT COUNT(*) FROM t")), 0);
}

TEST(NewSQLiteTest, PathWithoutFolderOpensInTheWorkingFolder) {
  TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto db = NewSQLite("pos.db");
  bool exists = ::access((dir.path() + "/pos.db").c_str(), F_OK) == 0;
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  EXPECT_TRUE(exists);
}

TEST(NewSQLiteTest, FolderThatCannotBeCreatedIsReported) {
  TempDir dir;
  std::ofstream(dir.File("file")) << "x";
  auto db = NewSQLite(dir.File("file/sub/pos.db"));
  ASSERT_FALSE(db.has_value());
  EXPECT_TRUE(db.error().Message().starts_with("creating database directory \"" +
                                               dir.File("file/sub") + "\": "))
      << db.error().Message();
}

TEST(NewSQLiteTest, UnopenableFileIsReported) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("isdir.db").c_str(), 0755), 0);
  auto db = NewSQLite(dir.File("isdir.db"));
  ASSERT_FALSE(db.has_value());
  EXPECT_TRUE(db.error().Message().starts_with("opening sqlite: ")) << db.error().Message();
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Must(OpenMtDB(dir_.File("pos-mt.db")));
    POS_ASSERT_OK(db_.Exec("CREATE TABLE parent (id TEXT PRIMARY KEY)"));
    POS_ASSERT_OK(db_.Exec(
        "CREATE TABLE child (id TEXT PRIMARY KEY, parent_id TEXT NOT NULL REFERENCES parent(id))"));
  }
  TempDir dir_;
  MtDB db_;
};

TEST_F(PoolTest, EveryConnectionEnforcesForeignKeys) {
  auto a = Must(db_.Acquire());
  auto b = Must(db_.Acquire());  // a second, separate connection, used at the same time
  ASSERT_NE(&*a, &*b);
  for (Conn* c : {&*a, &*b}) {
    EXPECT_EQ(Must(c->QueryInt("PRAGMA foreign_keys")), 1);
    EXPECT_GT(Must(c->QueryInt("PRAGMA busy_timeout")), 0);
    auto r = c->Exec("INSERT INTO child (id, parent_id) VALUES ('c', 'none')");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "FOREIGN KEY constraint failed");
  }
}

TEST_F(PoolTest, GivingBackRestoresTheConnection) {
  testing::MakeFile(dir_.File("other.db"), "CREATE TABLE x (a INTEGER); INSERT INTO x VALUES (1);");
  Conn* used = nullptr;
  {
    auto lease = Must(db_.Acquire());
    used = &*lease;
    POS_ASSERT_OK(lease->ExecScript("PRAGMA foreign_keys = OFF"));
    POS_ASSERT_OK(lease->Exec("ATTACH DATABASE ? AS other", dir_.File("other.db")));
    POS_ASSERT_OK(lease->ExecScript("BEGIN IMMEDIATE"));
    POS_ASSERT_OK(lease->Exec("INSERT INTO child (id, parent_id) VALUES ('orphan', 'none')"));
  }  // given back mid-transaction, foreign keys off, a database attached
  auto lease = Must(db_.Acquire());
  ASSERT_EQ(&*lease, used);  // the same connection came back
  EXPECT_FALSE(lease->InTransaction());
  EXPECT_EQ(Must(lease->QueryInt("PRAGMA foreign_keys")), 1);
  EXPECT_EQ(Must(lease->QueryInt("SELECT COUNT(*) FROM pragma_database_list WHERE name NOT IN "
                                 "('main', 'temp')")),
            0);
  EXPECT_EQ(Must(lease->QueryInt("SELECT COUNT(*) FROM child")), 0);
}

TEST_F(PoolTest, GivingBackKeepsPreparedStatementsAndLiftsQueryOnly) {
  const char* sql = "SELECT COUNT(*) FROM parent WHERE id <> ?";
  sqlite3_stmt* kept = nullptr;
  {
    auto lease = Must(db_.Acquire());
    auto st = Must(lease->Query(sql, "x"));
    kept = st.Handle();
    ASSERT_TRUE(Must(st.Step()));
  }
  {
    auto lease = Must(db_.Acquire());
    auto st = Must(lease->Query(sql, "x"));
    EXPECT_EQ(st.Handle(), kept);
    ASSERT_TRUE(Must(st.Step()));
    // Given back twice and run twice, never prepared again (nothing expired it).
    EXPECT_EQ(sqlite3_stmt_status(st.Handle(), SQLITE_STMTSTATUS_REPREPARE, 0), 0);
    POS_ASSERT_OK(lease->ExecScript("PRAGMA query_only = ON"));
    EXPECT_FALSE(lease->Exec("INSERT INTO parent (id) VALUES ('p')").has_value());
  }
  auto lease = Must(db_.Acquire());
  EXPECT_EQ(Must(lease->QueryInt("PRAGMA query_only")), 0);
  POS_ASSERT_OK(lease->Exec("INSERT INTO parent (id) VALUES ('p')"));
}

TEST_F(PoolTest, ClosedPoolRefusesNewLeases) {
  db_.Close();
  auto r = db_.Acquire();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "sql: database is closed");
  Database none;
  EXPECT_FALSE(none.Acquire().has_value());
}

// Writers read and then write inside their transactions (the pattern that deadlocks with
// deferred transactions) while readers scan; nobody may see "database is locked".
TEST_F(PoolTest, ConcurrentWritersAndReadersNeverFailBusy) {
  POS_ASSERT_OK(db_.Exec("CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)"));
  POS_ASSERT_OK(db_.Exec("INSERT INTO counter (id, n) VALUES (1, 0)"));
  constexpr int kWriters = 4, kReaders = 4, kRounds = 20;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::string> errors(kWriters + kReaders);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        auto s = db_.WithTx([&](Conn& c) -> Status {
          auto n = c.QueryInt("SELECT n FROM counter WHERE id = 1");
          if (!n) return std::unexpected(n.error());
          if (auto s = c.Exec("INSERT INTO parent (id) VALUES (?)", fmt::format("w{}-{}", w, i));
              !s) {
            return s;
          }
          return c.Exec("UPDATE counter SET n = ? WHERE id = 1", *n + 1);
        });
        if (!s) {
          ++failures;
          errors[w] = s.error().Message();
        }
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      while (!done.load()) {
        auto n = db_.QueryInt("SELECT COUNT(*) FROM parent");
        if (!n) {
          ++failures;
          errors[kWriters + r] = n.error().Message();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  done = true;
  for (size_t i = kWriters; i < threads.size(); ++i) threads[i].join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Must(db_.QueryInt("SELECT n FROM counter")), kWriters * kRounds);
  EXPECT_EQ(Must(db_.QueryInt("SELECT COUNT(*) FROM parent")), kWriters * kRounds);
}

// Data held in memory is checked against the commit count: every commit through the pool
// raises it (once visible), a read or a rolled-back transaction does not.
TEST_F(PoolTest, CountsTheCommitsOfItsConnections) {
  auto* pool = db_.pool().get();
  ASSERT_TRUE(pool->CountsCommits());
  const uint64_t start = pool->CommitCount();
  POS_ASSERT_OK(db_.Exec("INSERT INTO parent (id) VALUES ('a')"));
  EXPECT_EQ(pool->CommitCount(), start + 1);
  POS_ASSERT_OK(db_.WithTx([](Conn& c) -> Status {
    if (auto s = c.Exec("INSERT INTO parent (id) VALUES ('b')"); !s) return s;
    return c.Exec("INSERT INTO child (id, parent_id) VALUES ('c', 'b')");
  }));
  EXPECT_EQ(pool->CommitCount(), start + 2);
  // Two connections at once: each one's commit counts.
  auto other = Must(db_.Acquire());
  POS_ASSERT_OK(db_.Exec("DELETE FROM child"));
  POS_ASSERT_OK(other->Exec("DELETE FROM parent WHERE id = 'a'"));
  EXPECT_EQ(pool->CommitCount(), start + 4);

  EXPECT_EQ(Must(db_.QueryInt("SELECT COUNT(*) FROM parent")), 1);
  auto failed = db_.WithTx([](Conn& c) -> Status {
    if (auto s = c.Exec("INSERT INTO parent (id) VALUES ('z')"); !s) return s;
    return Fail("given up");
  });
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(pool->CommitCount(), start + 4);
}

// Counting commits takes over SQLite's automatic checkpoint: the log must still be copied
// into the file and start over, or it grows with every sale.
TEST_F(PoolTest, LogIsStillCheckpointedWhileCommitsAreCounted) {
  POS_ASSERT_OK(db_.Exec("CREATE TABLE blob (id INTEGER PRIMARY KEY, data BLOB)"));
  const int64_t page = Must(db_.QueryInt("PRAGMA page_size"));
  for (int i = 0; i < 3000; ++i) {
    POS_ASSERT_OK(db_.Exec("INSERT INTO blob (data) VALUES (zeroblob(?))", page));
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir_.File("pos-mt.db-wal").c_str(), &st), 0);
  // Each row fills more than a page: uncheckpointed, the log would pass 6000 pages.
  EXPECT_LT(st.st_size, 2500 * page);
  EXPECT_EQ(Must(db_.QueryInt("SELECT COUNT(*) FROM blob")), 3000);
}

// A busy disk makes the copy's flush of the database file slow. The thread's copy is then under
// way at nearly every commit, and SQLite refuses a second checkpointer at once: the commit that
// finds the log far behind must wait for that copy and make its own, or the log never starts over.
TEST_F(PoolTest, LogStaysBoundedWhileTheDatabaseFileFlushesSlowly) {
  POS_ASSERT_OK(db_.Exec("CREATE TABLE blob (id INTEGER PRIMARY KEY, data BLOB)"));
  const int64_t page = Must(db_.QueryInt("PRAGMA page_size"));
  slow_database_flush_us = 200'000;
  for (int i = 0; i < 3000; ++i) {
    POS_ASSERT_OK(db_.Exec("INSERT INTO blob (data) VALUES (zeroblob(?))", page));
  }
  slow_database_flush_us = 0;
  struct stat st {};
  ASSERT_EQ(::stat(dir_.File("pos-mt.db-wal").c_str(), &st), 0);
  EXPECT_LT(st.st_size, 2500 * page);
}

TEST(PoolCommitCountTest, MemoryDatabaseSaysItCannotCount) {
  auto pool = Must(Pool::Open(":memory:"));
  EXPECT_FALSE(pool->CountsCommits());
}

}  // namespace
}  // namespace pos::db
