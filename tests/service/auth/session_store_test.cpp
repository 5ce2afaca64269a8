/*
 * Checks that login sessions outlive the store object that recorded them. The tests open a
 * SessionStore on a file in a temporary directory, change it through its own calls, and open
 * another store on the same path to see what reached the disk. The current time is an argument, so
 * expiry is tested without waiting.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "service/auth/session_store.h"
#include "support/temp_dir.h"

namespace pos::service {
namespace {

const Time kNow = Time::FromUnix(1700000000);

SessionRecord Record(std::string user, int64_t expires) {
  return SessionRecord{std::move(user), domain::Role("cajero"), expires, "stamp"};
}

TEST(SessionStoreTest, ReopensWhatWasWritten) {
  ::pos::testing::TempDir dir("sessions");
  const std::string path = dir.File("sessions.json");
  {
    SessionStore store(path, kNow);
    ASSERT_TRUE(store.Add("id-ana", Record("Ana", kNow.Unix() + 60), kNow));
    ASSERT_TRUE(store.Add("id-ana-2", Record("ana", kNow.Unix() + 60), kNow));
    ASSERT_TRUE(store.Add("id-berta", Record("Berta", kNow.Unix() + 60), kNow));
    ASSERT_TRUE(store.Add("id-gone", Record("Carla", kNow.Unix() + 60), kNow));
    ASSERT_TRUE(store.End("id-gone", kNow));
    // Ending an id the store does not hold counts as success.
    ASSERT_TRUE(store.End("id-unknown", kNow));
  }
  SessionStore reopened(path, kNow);
  auto ana = reopened.Find("id-ana");
  ASSERT_TRUE(ana);
  EXPECT_EQ(ana->user, "Ana");
  EXPECT_EQ(ana->role, "cajero");
  EXPECT_EQ(ana->expires_unix, kNow.Unix() + 60);
  EXPECT_EQ(ana->stamp, "stamp");
  EXPECT_FALSE(reopened.Find("id-gone"));
  EXPECT_FALSE(reopened.Find(""));

  // Names match without regard to case, so one call ends both "Ana" and "ana" and leaves Berta.
  // The result is true when something was ended; the repeat below finds nothing and gives false.
  auto ended = reopened.EndUser("ANA", kNow);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended);
  EXPECT_FALSE(reopened.Find("id-ana"));
  EXPECT_FALSE(reopened.Find("id-ana-2"));
  EXPECT_TRUE(reopened.Find("id-berta"));
  auto none = reopened.EndUser("Ana", kNow);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // Past their expiry, records are not loaded again.
  SessionStore later(path, Time::FromUnix(kNow.Unix() + 61));
  EXPECT_FALSE(later.Find("id-berta"));
}

TEST(SessionStoreTest, AnUnreadableFileIsSetAsideAndTheStoreStartsEmpty) {
  const std::vector<std::string> bad = {"{not json", "[]", R"({"sessions": 3})"};
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    ::pos::testing::TempDir dir("sessions");
    const std::string path = dir.File("sessions.json");
    ASSERT_TRUE(files::WriteAtomic(path, text));
    SessionStore store(path, kNow);
    EXPECT_FALSE(files::Exists(path));
    ASSERT_TRUE(store.Add("id", Record("Ana", kNow.Unix() + 60), kNow));
    // The first store is still open here, so the record must be in the file by the time Add
    // returns.
    EXPECT_TRUE(SessionStore(path, kNow).Find("id"));
  }
}

}  // namespace
}  // namespace pos::service
