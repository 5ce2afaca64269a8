// The pull folder's state files: the remembered address, the last version and the sync log.
#include "handler/common/dumpfiles/catalog_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/files.h"

namespace pos::handler::dumpfiles {
namespace {

namespace fs = std::filesystem;

class PullFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pullstate-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = PullDirOf(root_ + "/bk");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
  std::string dir_;
};

TEST_F(PullFolder, RememberedAddressAndItsErrors) {
  auto missing = LoadLastPullURL(dir_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "no hay URL Pull configurada; primero ejecute Pull desde Admin indicando una URL");
  EXPECT_EQ(SaveLastPullURL(dir_, "   ").error().Message(), "URL Pull vacia");
  ASSERT_TRUE(SaveLastPullURL(dir_, " http://caja:8080/catalog/latest.json "));
  EXPECT_EQ(files::Read(dir_ + "/last-url.txt").value(), "http://caja:8080/catalog/latest.json\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/last-url.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(LoadLastPullURL(dir_).value(), "http://caja:8080/catalog/latest.json");
  std::ofstream(dir_ + "/last-url.txt") << "  \n";
  EXPECT_EQ(LoadLastPullURL(dir_).error().Message(),
            "la ultima URL Pull esta vacia; configure una URL desde Admin");
}

TEST_F(PullFolder, LastVersionIgnoresBlanks) {
  EXPECT_EQ(LoadLastCatalogVersion(dir_), "");
  ASSERT_TRUE(SaveLastCatalogVersion(dir_, "  "));
  EXPECT_FALSE(fs::exists(dir_ + "/last-version.txt"));
  ASSERT_TRUE(SaveLastCatalogVersion(dir_, "0123456789abcdef"));
  EXPECT_EQ(LoadLastCatalogVersion(dir_), "0123456789abcdef");
}

TEST_F(PullFolder, LogKeepsTheNewest200AndReadsNewestFirst) {
  for (int i = 1; i <= 201; ++i) {
    SyncLogEntry e;
    e.trigger = "manual";
    e.mode = "local";
    e.result = "updated";
    e.imported = i;
    ASSERT_TRUE(AppendSyncLog(dir_, e));
  }
  auto all = LoadSyncLog(dir_, 0);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().imported, 201);
  EXPECT_EQ(all.back().imported, 2);  // the first one was dropped
  EXPECT_FALSE(all.front().time.empty());
  EXPECT_EQ(LoadSyncLog(dir_, 50).size(), 50u);
}

TEST_F(PullFolder, LogLinesAreWholeJSONInKeyOrderAndBadLinesAreSkipped) {
  SyncLogEntry e;
  e.time = "2026-03-01T10:00:00-03:00";
  e.trigger = "auto";
  e.mode = "cloud";
  e.source = "http://c/<x>";
  e.result = "error";
  e.message = "falló";
  EXPECT_EQ(EncodeSyncLogEntry(e),
            "{\"time\":\"2026-03-01T10:00:00-03:00\",\"trigger\":\"auto\",\"mode\":\"cloud\","
            "\"source\":\"http://c/\\u003cx\\u003e\",\"result\":\"error\",\"remote_version\":\"\","
            "\"local_version\":\"\",\"imported\":0,\"message\":\"falló\"}");
  ASSERT_TRUE(AppendSyncLog(dir_, e));
  std::ofstream(dir_ + "/sync-log.jsonl", std::ios::app) << "no es json\n\n";
  e.result = "updated";
  ASSERT_TRUE(AppendSyncLog(dir_, e));
  auto got = LoadSyncLog(dir_, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].result, "updated");
  EXPECT_EQ(got[1].message, "falló");
}

TEST_F(PullFolder, ConcurrentAppendsLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        SyncLogEntry e;
        e.trigger = "auto";
        e.mode = "cloud";
        e.result = "updated";
        e.imported = t * 100 + i;
        ASSERT_TRUE(AppendSyncLog(dir_, e));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto got = LoadSyncLog(dir_, 0);
  ASSERT_EQ(got.size(), 160u);
  std::set<int64_t> seen;
  for (const auto& e : got) seen.insert(e.imported);
  EXPECT_EQ(seen.size(), 160u);
}

TEST_F(PullFolder, AnOverlongLineHidesTheWholeLog) {
  fs::create_directories(dir_);
  std::ofstream(dir_ + "/sync-log.jsonl") << std::string((1 << 20) + 1, 'x') << "\n";
  EXPECT_TRUE(LoadSyncLog(dir_, 0).empty());
}

}  // namespace
}  // namespace pos::handler::dumpfiles
