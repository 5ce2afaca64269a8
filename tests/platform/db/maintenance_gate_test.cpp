// The gate lets sales share it and keeps maintenance out while one runs, without hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace pos::db
