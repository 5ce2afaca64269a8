#include "folio/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "base/files.h"

namespace pos::folio {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "folio-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/caf.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteFile(const std::string& text) { ASSERT_TRUE(files::WriteAtomic(path_, text, 0644)); }
  std::string FileText() { return files::Read(path_).value_or("<unreadable>"); }
  std::shared_ptr<Store> OpenRange(int64_t first, int64_t last, int64_t current) {
    CAF c;
    c.fecha_carga = "2026-01-05";
    c.folio_inicial = first;
    c.folio_final = last;
    c.folio_actual = current;
    c.alerta_folios_pct = 10;
    WriteFile(EncodeCAF(c));
    auto s = Store::Open(path_);
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : nullptr;
  }
  // A fixed wall-clock reading at UTC-3, the till's zone in summer.
  static Time At(int hour, int minute, int second) {
    return Time::FromCivil({2026, 3, 4, hour, minute, second, 0}, -3 * 3600, "-03");
  }

  std::string dir_;
  std::string path_;
};

TEST_F(StoreTest, OpenReportsWhatIsWrongWithTheFile) {
  auto missing = Store::Open(path_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("leyendo " + path_ + ": "))
      << missing.error().Message();

  WriteFile(R"({"folio_inicial": "1", "folio_final": 10})");
  auto bad = Store::Open(path_);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("parseando " + path_ + ": "))
      << bad.error().Message();

  WriteFile(R"({"folio_inicial": 500, "folio_final": 1000, "folio_actual": 100})");
  auto invalid = Store::Open(path_);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().Message(),
            path_ + " inválido: folio_actual (100) fuera del rango [500, 1000]");
}

TEST_F(StoreTest, AssignWritesTheNumberBeforeReturningIt) {
  auto store = OpenRange(1, 1000, 0);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->PeekNext(), 1);
  auto n = store->Assign(At(10, 20, 30));
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 1);

  // What is on disk already says so, in the zone of the time given, owner-only.
  auto on_disk = DecodeCAF(FileText());
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->folio_actual, 1);
  EXPECT_EQ(on_disk->ultima_actualizacion, "2026-03-04 10:20:30");
  EXPECT_EQ(on_disk->fecha_carga, "2026-01-05");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "a temporary file was left behind";

  CAF snap = store->Snapshot();
  EXPECT_EQ(snap.Remaining(), 999);
  EXPECT_EQ(snap.RemainingPct(), 99);

  // A store opened again (a restart) goes on after the last number handed out.
  auto reopened = Store::Open(path_);
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->Assign(At(10, 21, 0)).value_or(0), 2);
}

TEST_F(StoreTest, StartUpGoesOnAfterTheHighestStoredSale) {
  // caf.json says 5 was the last folio; the stored sales may say otherwise (a power cut lost
  // the last unflushed writes of the file, or sales failed after taking their folio).
  struct Case {
    const char* name;
    int64_t highest_stored;
    int64_t next;     // what the store hands out then
    int64_t on_disk;  // folio_actual in the file afterwards
  };
  const Case cases[] = {
      {"file behind the sales: the sales win", 9, 10, 9},
      {"file ahead: folios of unstored sales stay used", 3, 6, 5},
      {"no sale in the range", 0, 6, 5},
      {"the same", 5, 6, 5},
      {"a folio of another range is ignored", 5000, 6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = OpenRange(1, 100, 5);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->AdoptStoredFolios(c.highest_stored));
    EXPECT_EQ(store->PeekNext(), c.next);
    EXPECT_EQ(DecodeCAF(FileText())->folio_actual, c.on_disk);
    EXPECT_EQ(store->Assign(At(9, 0, 0)).value_or(0), c.next);
  }
  // The last folio of the range stored: nothing is left.
  auto full = OpenRange(1, 100, 98);
  ASSERT_TRUE(full->AdoptStoredFolios(100));
  EXPECT_TRUE(full->Assign(At(9, 0, 0)).error().Is(ErrExhausted()));
}

TEST_F(StoreTest, UsedUpRangeRefusesWithTheSentinelAndWritesNothing) {
  auto store = OpenRange(7, 7, 0);
  ASSERT_TRUE(store);
  ASSERT_EQ(store->Assign(At(9, 0, 0)).value_or(0), 7);
  const std::string before = FileText();

  auto again = store->Assign(At(9, 0, 1));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrExhausted()));
  EXPECT_EQ(again.error().Message(), "rango de folios agotado");
  EXPECT_EQ(store->PeekNext(), 0);
  EXPECT_EQ(FileText(), before);
}

TEST_F(StoreTest, SaveFailureKeepsTheNumberFree) {
  auto store = OpenRange(1, 100, 41);
  ASSERT_TRUE(store);
  const CAF before = store->Snapshot();
  fs::remove_all(dir_);  // the folder is gone: no temporary file can be made

  auto n = store->Assign(At(12, 0, 0));
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().Message().starts_with("persistiendo folio asignado: "))
      << n.error().Message();
  EXPECT_EQ(store->PeekNext(), 42);
  EXPECT_EQ(EncodeCAF(store->Snapshot()), EncodeCAF(before));

  CAF next = before;
  next.folio_final = 200;
  auto up = store->Update(next);
  ASSERT_FALSE(up);
  EXPECT_TRUE(up.error().Message().starts_with("persistiendo caf.json: "));
  EXPECT_EQ(store->Snapshot().folio_final, 100);

  fs::create_directories(dir_);
  EXPECT_EQ(store->Assign(At(12, 0, 1)).value_or(0), 42);
}

TEST_F(StoreTest, UpdateValidatesThenReplacesEverything) {
  auto store = OpenRange(1, 100, 50);
  ASSERT_TRUE(store);
  const std::string before = FileText();

  CAF bad;
  bad.folio_inicial = 10;
  bad.folio_final = 9;
  auto st = store->Update(bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "folio_final (9) debe ser >= folio_inicial (10)");
  EXPECT_EQ(FileText(), before);

  CAF fresh;
  fresh.fecha_carga = "2026-02-01";
  fresh.folio_inicial = 101;
  fresh.folio_final = 200;
  fresh.alerta_folios_pct = 5;
  ASSERT_TRUE(store->Update(fresh));
  EXPECT_EQ(FileText(), EncodeCAF(fresh));
  EXPECT_EQ(store->PeekNext(), 101);
}

TEST_F(StoreTest, TheFormsUpdateNeverSetsTheCounterBackInsideTheRange) {
  auto store = OpenRange(1, 100, 50);
  ASSERT_TRUE(store);
  const std::string before = FileText();
  struct Case {
    int64_t first, last, current;
    bool accepted;
  };
  const Case cases[] = {
      {1, 100, 49, false},    // same range, a folio already handed out would come back
      {1, 200, 10, false},    // a longer range over the same numbers
      {40, 60, 45, false},    // overlapping
      {1, 100, 50, true},     // unchanged counter
      {1, 100, 60, true},     // forward
      {101, 200, 100, true},  // a new range of its own starts before its first number
  };
  for (const Case& c : cases) {
    CAF next = store->Snapshot();
    next.folio_inicial = c.first;
    next.folio_final = c.last;
    next.folio_actual = c.current;
    const CAF stored = store->Snapshot();
    auto st = store->UpdateWithoutRewind(next);
    EXPECT_EQ(static_cast<bool>(st), c.accepted) << c.first << "-" << c.last << " " << c.current;
    if (!c.accepted) {
      EXPECT_EQ(st.error().Message(), "no se puede retroceder el folio actual");
      EXPECT_EQ(EncodeCAF(store->Snapshot()), EncodeCAF(stored));
    } else {
      EXPECT_EQ(FileText(), EncodeCAF(next));
    }
  }
  EXPECT_NE(FileText(), before);
  // The range checks come first, with their own message.
  CAF bad = store->Snapshot();
  bad.folio_final = bad.folio_inicial - 1;
  EXPECT_TRUE(store->UpdateWithoutRewind(bad).error().Message().starts_with("folio_final"));
}

TEST_F(StoreTest, ConcurrentAssignmentsNeverRepeatANumber) {
  auto store = OpenRange(1, 100000, 0);
  ASSERT_TRUE(store);
  constexpr int kThreads = 6, kEach = 15;
  std::vector<std::vector<int64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto n = store->Assign(At(8, 0, i));
        if (n) got[t].push_back(*n);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<int64_t> all;
  for (const auto& v : got) all.insert(v.begin(), v.end());
  ASSERT_EQ(all.size(), size_t{kThreads * kEach});
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kEach);
  EXPECT_EQ(DecodeCAF(FileText())->folio_actual, kThreads * kEach);
}

}  // namespace
}  // namespace pos::folio
