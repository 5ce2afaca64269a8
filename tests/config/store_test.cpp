/*
 * Runs the two configuration stores against files in the fixture's folder. Update() passes a
 * record to a callback and, when that succeeds, saves and publishes the result, which readers
 * fetch through Current(). Two tests race a reader thread against writers and count inconsistent
 * records in an atomic; the reader is stopped and joined before the count is judged. The other two
 * compare the live record and the file text before and after a change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json.h"
#include "config/assistants.h"
#include "config/fixture.h"
#include "config/store.h"

namespace pos::config {
namespace {

class Store : public testing::ConfigFolder {
 protected:
  Config Loaded() {
    Write("setup.json", R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"},)"
                        R"("auth":{"session_secret":"s"}})");
    auto cfg = Load(Path("setup.json"));
    EXPECT_TRUE(cfg);
    return *cfg;
  }
};

TEST_F(Store, OverlappingUpdatesLoseNothingAndReadersSeeWholeRecords) {
  ConfigStore store(Loaded(), Path("setup.json"));
  // Makes the two fields equal before the reader starts; the loaded record need not have them
  // equal, and the first reads could then count as torn.
  ASSERT_TRUE(store.Update([](Config& c) {
    c.scale.weight_divisor = c.cloud.sync_interval_seconds;
    return Ok();
  }));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // Every update keeps the two fields equal; a reader must never see them differ.
  std::thread reader([&] {
    while (!stop) {
      // Both fields are read through one handle. Two calls to Current() could straddle an update
      // and show a difference that no single record had.
      auto c = store.Current();
      if (c->cloud.sync_interval_seconds != c->scale.weight_divisor) ++torn;
    }
  });
  auto bump = [&] {
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(store.Update([](Config& c) {
        c.cloud.sync_interval_seconds += 1;
        c.scale.weight_divisor = c.cloud.sync_interval_seconds;
        return Ok();
      }));
    }
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  // The setup text names no interval, so 30 is what loading supplies. Two threads add 10 each, and
  // a lost increment would leave less than 50.
  EXPECT_EQ(store.Current()->cloud.sync_interval_seconds, 30 + 20);
  auto doc = json::Parse(ReadFile("setup.json"));
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["cloud"]["sync_interval_seconds"], 50);
}

TEST_F(Store, FailedSaveLeavesLiveRecordAndFileUntouched) {
  ConfigStore store(Loaded(), Path("setup.json"));
  auto before = store.Current();
  std::string file = ReadFile("setup.json");
  // This callback returns Ok, so the refusal must come from the store checking the edited record
  // before it saves or publishes it.
  auto st = store.Update([](Config& c) {
    c.company.id = "";
    return Ok();
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "configuración inválida: company.id está vacío (el identificador de la empresa)");
  EXPECT_EQ(store.Current(), before);
  EXPECT_EQ(store.Current()->company.id, "c1");
  EXPECT_EQ(ReadFile("setup.json"), file);

  // Here the callback itself fails, which must also leave the published record in place.
  EXPECT_FALSE(store.Update([](Config&) { return Status(Fail("cancelado")); }));
  EXPECT_EQ(store.Current(), before);
}

TEST_F(Store, SAPChangesGoToSapFile) {
  ConfigStore store(Loaded(), Path("setup.json"));
  std::string setup = ReadFile("setup.json");
  ASSERT_TRUE(store.UpdateSAP([](SAPConfig& s) {
    s.company_db = "SBO";
    return Ok();
  }));
  EXPECT_EQ(store.Current()->sap.company_db, "SBO");
  auto doc = json::Parse(ReadFile("sap.json"));
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["company_db"], "SBO");
  EXPECT_EQ(ReadFile("setup.json"), setup);
}

TEST_F(Store, AssistantsArePublishedWhole) {
  AssistantsStore store(AssistantsConfig{}, Path("asistente.json"));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      auto set = store.Current();
      // Each published set holds definitions that all carry the set's size as their units.
      for (const auto& d : set->assistants)
        if (d.base_bar_units != static_cast<int64_t>(set->assistants.size())) ++torn;
    }
  });
  // Set n holds n definitions of n units each, so three definitions carrying 2 units would betray
  // a mix of two sets.
  for (int n = 1; n <= 200; ++n) {
    AssistantsConfig set;
    set.assistants.resize(n);
    for (auto& d : set.assistants) d.base_bar_units = n;
    store.Publish(std::move(set));
  }
  ASSERT_TRUE(store.Update([](AssistantsConfig& s) {
    s.assistants.resize(1);
    // The reader is still running, so the set cut from 200 definitions to one must carry 1 as its
    // units.
    s.assistants[0].base_bar_units = 1;
    s.assistants[0].id = "nuevo";
    return Ok();
  }));
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(LoadAssistants(Path("asistente.json")).FindByID("nuevo")->base_bar_units, 1);
}

}  // namespace
}  // namespace pos::config
