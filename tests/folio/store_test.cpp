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
  static std::string ReadFileOrEmpty(const fs::path& p) { return files::Read(p).value_or(""); }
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
  EXPECT_EQ(missing.error().Message(),
            path_ +
                ": no existe o no se puede leer: colóquelo en la carpeta de trabajo o cargue un "
                "nuevo rango");

  WriteFile(R"({"folio_inicial": "1", "folio_final": 10})");
  auto bad = Store::Open(path_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            path_ +
                ": se esperaba un número entero en «folio_inicial», no un texto: corrija el "
                "archivo o cargue un nuevo rango");

  WriteFile(R"({"folio_inicial": 500, "folio_final": 1000, "folio_actual": 100})");
  auto invalid = Store::Open(path_);
  ASSERT_FALSE(invalid);
  // The owner's words alone: the file, the field, the fault, what to do; a missing copy is not
  // mentioned, a broken one is.
  EXPECT_EQ(invalid.error().Message(),
            path_ +
                ": folio_actual 100 está fuera del rango 500-1000: corrija el archivo o cargue un "
                "nuevo rango");
  EXPECT_TRUE(invalid.error().Is(ErrForOwner()));
  ASSERT_TRUE(
      files::WriteAtomic(LastGoodPath(path_), R"({"folio_inicial": 9, "folio_final": 1})", 0644));
  auto both = Store::Open(path_);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().Message(),
            path_ + ": folio_actual 100 está fuera del rango 500-1000 (y su copia " +
                LastGoodPath(path_) +
                ": folio_final 1 es menor que folio_inicial 9): corrija el archivo o cargue un "
                "nuevo rango");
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
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "a temporary file was left behind: " << entry.path();
  }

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

TEST_F(StoreTest, ABulkChangeOfTheSalesIsCaughtUpWith) {
  // Folios 1-3 sold here; a restore then brings the sales the dump holds.
  struct Case {
    const char* name;
    Result<int64_t> highest_after;  // what the sales say after the restore
    int64_t next;
    int64_t on_disk;
  };
  const Case cases[] = {
      {"the dump holds higher folios", 8, 9, 8},
      {"the dump holds lower ones: numbers handed out stay used", 2, 4, 3},
      {"a wipe left no sale", 0, 4, 3},
      {"folios of another range", 5000, 4, 3},
      {"the sales cannot be read", Result<int64_t>(Fail("disco")), 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<int64_t> highest = 3;
    StoredFolios stored = [&](int64_t first, int64_t last) -> Result<int64_t> {
      if (!highest) return highest;
      return *highest >= first && *highest <= last ? *highest : 0;
    };
    CAF start;
    start.folio_inicial = 1;
    start.folio_final = 100;
    start.folio_actual = 3;
    WriteFile(EncodeCAF(start));
    auto store = Store::Open(path_, stored);
    ASSERT_TRUE(store) << store.error().Message();

    highest = c.highest_after;
    auto st = (*store)->CatchUpWithStoredSales();
    EXPECT_EQ(static_cast<bool>(st), static_cast<bool>(c.highest_after));
    if (!st) {
      EXPECT_EQ(st.error().Message(), "leyendo el último folio guardado: disco");
    }
    EXPECT_EQ((*store)->PeekNext(), c.next);
    EXPECT_EQ(DecodeCAF(FileText())->folio_actual, c.on_disk);
  }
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

// A file written before the loading date was checked (an earlier demo wrote a sentence there)
// still sells; the console's form asks for a real date when the range is saved again.
TEST_F(StoreTest, AFileWhoseLoadingDateIsNoDateStillHandsOutFolios) {
  WriteFile(R"({"fecha_carga": "DEMO 2026-12-18: rango de prueba", "folio_inicial": 1,
                "folio_final": 10, "folio_actual": 0, "alerta_folios_pct": 10})");
  auto store = Store::Open(path_);
  ASSERT_TRUE(store) << store.error().Message();
  EXPECT_EQ((*store)->PeekNext(), 1);

  CAF same;
  same.fecha_carga = "DEMO 2026-12-18: rango de prueba";
  same.folio_inicial = 1;
  same.folio_final = 10;
  auto st = (*store)->Update(same);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "fecha_carga \"DEMO 2026-12-18: rango de prueba\" no es una fecha válida (AAAA-MM-DD)");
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
  EXPECT_EQ(st.error().Message(), "folio_final 9 es menor que folio_inicial 10");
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

TEST_F(StoreTest, NoRangeOrCounterMayHandOutAFolioStoredInASale) {
  // The sales hold folios up to 1001 of an earlier range.
  int64_t highest_stored = 1001;
  StoredFolios stored = [&](int64_t first, int64_t last) -> Result<int64_t> {
    return highest_stored >= first && highest_stored <= last ? highest_stored : 0;
  };
  CAF start;
  start.folio_inicial = 1;
  start.folio_final = 2000;
  start.folio_actual = 1001;
  WriteFile(EncodeCAF(start));
  auto opened = Store::Open(path_, stored);
  ASSERT_TRUE(opened) << opened.error().Message();
  auto store = *opened;

  struct Step {
    const char* name;
    int64_t first, last, current;
    bool accepted;
  };
  const Step steps[] = {
      // The two steps that used to bring 1001 back: a far range of its own, then the old one.
      {"a new range above every sale", 5000, 6000, 4999, true},
      {"back to a range whose numbers are on stored sales", 1001, 2000, 1000, false},
      {"a range below the stored sales", 1, 500, 0, false},
      {"the old range after its last stored sale", 1, 2000, 1001, true},
      {"a used-up range hands nothing out", 1, 1001, 1001, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    CAF next = store->Snapshot();
    next.folio_inicial = s.first;
    next.folio_final = s.last;
    next.folio_actual = s.current;
    const std::string before = FileText();
    auto st = store->UpdateWithoutRewind(next);
    EXPECT_EQ(static_cast<bool>(st), s.accepted);
    if (!s.accepted) {
      EXPECT_EQ(st.error().Message(), "no se puede retroceder el folio actual");
      EXPECT_EQ(FileText(), before);
    }
  }
  // The plain update keeps the same rule.
  CAF rewind = store->Snapshot();
  rewind.folio_inicial = 1001;
  rewind.folio_final = 3000;
  rewind.folio_actual = 1000;
  EXPECT_FALSE(store->Update(rewind));
}

TEST_F(StoreTest, ASaleThatIsNotStoredUsesNoFolio) {
  auto store = OpenRange(1, 100, 7);
  ASSERT_TRUE(store);
  const std::string before = FileText();
  const Error disk_full("database or disk is full");
  auto failed = store->AssignWith(At(9, 0, 0), [&](int64_t n) -> Status {
    EXPECT_EQ(n, 8);
    return std::unexpected(disk_full);
  });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Is(disk_full));
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(store->PeekNext(), 8);

  int64_t seen = 0;
  auto stored = store->AssignWith(At(9, 0, 1), [&](int64_t n) -> Status {
    seen = n;
    return Ok();
  });
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, 8);
  EXPECT_EQ(seen, 8);
  EXPECT_EQ(DecodeCAF(FileText())->folio_actual, 8);

  auto used_up = OpenRange(5, 5, 5);
  bool called = false;
  auto none = used_up->AssignWith(At(9, 0, 2), [&](int64_t) -> Status {
    called = true;
    return Ok();
  });
  EXPECT_TRUE(none.error().Is(ErrExhausted()));
  EXPECT_FALSE(called);
}

// A start whose files cannot be written (a full disk; here the copy's name is taken by a
// folder, which even root cannot write over) still opens the store with the stored sales'
// folios, and the next folio handed out writes what was held.
TEST_F(StoreTest, WhatTheStartCannotWriteIsHeldAndWrittenWithTheNextFolio) {
  CAF range;
  range.fecha_carga = "2026-01-05";
  range.folio_inicial = 1;
  range.folio_final = 100;
  WriteFile(EncodeCAF(range));
  ASSERT_TRUE(fs::create_directory(LastGoodPath(path_)));
  StoredFolios stored = [](int64_t first, int64_t last) -> Result<int64_t> {
    return 5 >= first && 5 <= last ? 5 : 0;
  };
  auto opened = Store::Open(path_, stored);
  ASSERT_TRUE(opened) << opened.error().Message();
  auto store = *opened;
  EXPECT_EQ(store->PeekNext(), 6);
  auto ok = [](int64_t) -> Status { return Ok(); };
  // Still no room for the copy: the sale keeps its folio, the hold stays.
  ASSERT_EQ(store->AssignWith(At(9, 0, 0), ok), 6);
  EXPECT_TRUE(fs::is_directory(LastGoodPath(path_)));
  EXPECT_EQ(DecodeCAF(FileText())->folio_actual, 6);
  // Room again: the next folio writes the file and its copy.
  fs::remove(LastGoodPath(path_));
  ASSERT_EQ(store->AssignWith(At(9, 0, 1), ok), 7);
  EXPECT_EQ(DecodeCAF(FileText())->folio_actual, 7);
  auto copy = DecodeCAF(ReadFileOrEmpty(LastGoodPath(path_)));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->folio_final, 100);
}

TEST_F(StoreTest, ABrokenFileIsRebuiltFromItsLastGoodCopyAndTheStoredSales) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"empty", ""},
      {"torn", "{\n  \"fecha_carga\": \"2026-01-05\",\n  \"folio_ini"},
      {"not a record", "[1, 2]"},
      {"out of its rules", R"({"folio_inicial": 50, "folio_final": 10})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A range set through the store leaves its flushed copy behind.
    {
      auto store = OpenRange(1, 1000, 0);
      ASSERT_TRUE(store);
      CAF range = store->Snapshot();
      range.folio_inicial = 101;
      range.folio_final = 600;
      range.folio_actual = 100;
      ASSERT_TRUE(store->Update(range));
      ASSERT_TRUE(store->Assign(At(9, 0, 0)));
    }
    ASSERT_TRUE(fs::exists(LastGoodPath(path_)));
    WriteFile(c.content);

    StoredFolios stored = [](int64_t first, int64_t last) -> Result<int64_t> {
      return 137 >= first && 137 <= last ? 137 : 0;
    };
    auto reopened = Store::Open(path_, stored);
    ASSERT_TRUE(reopened) << reopened.error().Message();
    CAF got = (*reopened)->Snapshot();
    EXPECT_EQ(got.folio_inicial, 101);
    EXPECT_EQ(got.folio_final, 600);
    EXPECT_EQ(got.folio_actual, 137);
    EXPECT_EQ(FileText(), EncodeCAF(got));
    EXPECT_EQ((*reopened)->PeekNext(), 138);
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("caf.json.bad-")) {
        ++aside;
        EXPECT_EQ(ReadFileOrEmpty(entry.path()), c.content);
      }
    }
    EXPECT_EQ(aside, 1) << "the broken file is kept aside";
  }

  // Without a copy a broken file still stops the start, with its reason.
  fs::remove(LastGoodPath(path_));
  WriteFile("");
  auto refused = Store::Open(path_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with(path_ + ": línea 1, columna 1: "))
      << refused.error().Message();
}

}  // namespace
}  // namespace pos::folio
