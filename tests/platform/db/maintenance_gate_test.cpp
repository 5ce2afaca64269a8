// The gate lets sales share it and keeps maintenance out while one runs, without hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/db/maintenance_gate.h"

namespace pos::db {
namespace {

using namespace std::chrono_literals;

TEST(MaintenanceGateTest, SharedHoldersCoexistAndBlockExclusiveUntilReleased) {
  MaintenanceGate gate;
  auto a = gate.Shared();
  auto b = gate.Shared();
  EXPECT_FALSE(gate.TryExclusive(20ms).has_value());
  a.unlock();
  b.unlock();
  auto ex = gate.TryExclusive(20ms);
  ASSERT_TRUE(ex.has_value());

  std::atomic<bool> sale_ran{false};
  std::thread sale([&] {
    auto hold = gate.Shared();
    sale_ran = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sale_ran.load()) << "a sale must wait while maintenance runs";
  ex->unlock();
  sale.join();
  EXPECT_TRUE(sale_ran.load());
}

// Sales that keep overlapping never leave the gate free; a waiting maintenance request holds
// new sales back until the running ones end, and then gets its turn.
TEST(MaintenanceGateTest, OverlappingSalesDoNotStarveMaintenance) {
  MaintenanceGate gate;
  std::atomic<bool> stop{false};
  std::vector<std::thread> sales;
  for (int i = 0; i < 4; ++i) {
    sales.emplace_back([&] {
      while (!stop.load()) {
        auto hold = gate.Shared();
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  std::this_thread::sleep_for(20ms);
  auto ex = gate.TryExclusive(2s);
  EXPECT_TRUE(ex.has_value());
  stop = true;
  if (ex) ex->unlock();
  for (auto& t : sales) t.join();

  // A request that gives up lets the held-back sales through again.
  auto held = gate.Shared();
  std::atomic<bool> later_sale{false};
  std::thread waiter([&] { EXPECT_FALSE(gate.TryExclusive(50ms).has_value()); });
  std::this_thread::sleep_for(10ms);
  std::thread sale([&] {
    auto hold = gate.Shared();
    later_sale = true;
  });
  waiter.join();
  sale.join();
  EXPECT_TRUE(later_sale.load());
}

}  // namespace
}  // namespace pos::db
