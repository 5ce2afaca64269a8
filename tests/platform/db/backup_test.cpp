// Consistent copies of a live database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "db_fixture.h"
#include "platform/db/backup.h"

namespace pos::db {
namespace {

using testing::Must;
using testing::TempDir;

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Must(OpenTxDB(dir_.File("data/pos-tx.db")));
    POS_ASSERT_OK(db_.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    for (int i = 0; i < 50; ++i) POS_ASSERT_OK(db_.Exec("INSERT INTO t (v) VALUES (?)", "fila"));
  }
  // Opens a copy and checks it: integrity and row count.
  int64_t CheckCopy(const std::string& path) {
    // The file is opened as a database in its own right, so the check and the count read the copy
    // and not the live database.
    auto copy = Must(NewSQLite(path));
    auto lease = Must(copy->Acquire());
    EXPECT_EQ(Must(lease->QueryText("PRAGMA integrity_check")), "ok");
    return Must(lease->QueryInt("SELECT COUNT(*) FROM t"));
  }
  std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      names.push_back(e.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted before being compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir_;
  TxDB db_;
};

TEST_F(BackupTest, WritesAPrivateCompleteCopyIntoANewFolder) {
  // The second name holds a single quote, double quotes, a space, "%20" and "?", which would go
  // wrong if the path were pasted into SQL or read as a file URI.
  for (const std::string name : {"bk/new/pos-tx-20250301.db", "bk/o'brien \"x\" %20?.db"}) {
    SCOPED_TRACE(name);
    const std::string dest = dir_.File(name);
    POS_ASSERT_OK(BackupSQLite(db_, dest));
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(CheckCopy(dest), 50);
  }
  // The folder holds just the copy, so no temporary or journal file was left behind.
  EXPECT_EQ(Listing(dir_.File("bk/new")), std::vector<std::string>{"pos-tx-20250301.db"});
}

TEST_F(BackupTest, ExistingDestinationIsNeverOverwritten) {
  const std::string dest = dir_.File("bk/copy.db");
  POS_ASSERT_OK(BackupSQLite(db_, dest));
  const std::string first = Must(files::Read(dest));
  // This extra row makes the live database differ from the first copy, so an overwrite would show
  // when the bytes are compared below.
  POS_ASSERT_OK(db_.Exec("INSERT INTO t (v) VALUES ('nueva')"));
  auto again = BackupSQLite(db_, dest);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "creating sqlite backup: output file already exists");
  EXPECT_EQ(Must(files::Read(dest)), first);
  EXPECT_EQ(Listing(dir_.File("bk")), std::vector<std::string>{"copy.db"});
}

TEST_F(BackupTest, RelativeDestinationIsUnderTheWorkingFolder) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  auto s = BackupSQLite(db_, "copias/rel.db");
  // The working folder is restored before the result is checked, because a failed assertion would
  // leave the later tests of this process in a folder that is about to be deleted.
  ASSERT_EQ(chdir(old), 0);
  POS_ASSERT_OK(s);
  EXPECT_EQ(CheckCopy(dir_.File("copias/rel.db")), 50);
}

TEST_F(BackupTest, MissingArgumentsAreRefused) {
  struct Case {
    Database db;
    std::string dest;
    const char* error;
  };
  // Each case leaves out one argument and gives a usable other one, so the message names the one
  // that is missing.
  const std::vector<Case> cases = {
      {Database(), dir_.File("x.db"), "sqlite database is required"},
      {db_, "", "backup destination is required"},
  };
  for (const auto& tc : cases) {
    auto s = BackupSQLite(tc.db, tc.dest);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), tc.error);
  }
}

TEST_F(BackupTest, CopyTakenWhileOthersWriteIsConsistent) {
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  // Keeps inserting while the backup runs and counts only the inserts that succeeded.
  std::thread writer([&] {
    while (!stop.load()) {
      if (db_.Exec("INSERT INTO t (v) VALUES (?)", "durante")) ++written;
    }
  });
  const std::string dest = dir_.File("bk/live.db");
  auto s = BackupSQLite(db_, dest);
  // The writer is stopped and joined before the result is asserted, since leaving the test with
  // the thread running would end the process. After the join the count is final.
  stop = true;
  writer.join();
  POS_ASSERT_OK(s);
  int64_t rows = CheckCopy(dest);
  EXPECT_GE(rows, 50);
  // How many of the new rows get in depends on timing, so only the limits are checked. With 12
  // rows written, the copy may hold from 50 to 62.
  EXPECT_LE(rows, 50 + written.load());
}

}  // namespace
}  // namespace pos::db
