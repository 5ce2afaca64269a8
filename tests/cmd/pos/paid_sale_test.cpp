// A card the terminal approved is a sale stored, through the real executable with the card
// terminal's bridge faked on 127.0.0.1: neither a promotion that reached its usage limit during
// the card read nor a master database another program holds refuses it. Every charge the bridge
// received is one stored sale, and its stock and promotion count arrive exactly once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_bridge.h"

namespace {

using namespace pos::process;
using namespace std::chrono_literals;

class PaidSale : public WorkingFolder {
 protected:
  // The bridge approves every charge after `delay`; the till's databases are made by a first
  // run, then `setup` is written to the master data.
  void Prepare(pos::fakes::FakeBridge& bridge, std::chrono::milliseconds delay,
               const std::string& setup) {
    ASSERT_TRUE(bridge.Start());
    bridge.SetAnswer(
        "POST", "/sale",
        {200, R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH82"})", delay});
    WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"}, "tbk": {"enabled": true, "base_url": ")" +
               bridge.BaseURL() + R"("})");
    WriteCaf();
    {
      Process first = Process::Start(dir_);
      WaitUp(first);
      Stop(first);
    }
    Write("pos-mt.db", setup);
  }
  void WaitUp(Process& p) { ASSERT_TRUE(WaitForServer(port_, 90s)) << p.Err(); }
  // Logs in, opens a shift and puts one juice (prod-003) in the cart; the session's cookie.
  std::string SellOneJuice(Process& p) {
    WaitUp(p);
    Answer login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
    EXPECT_EQ(login.status, 302) << login.body;
    const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
    EXPECT_EQ(
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cookie).status,
        200);
    AddJuice(cookie);
    return cookie;
  }
  void AddJuice(const std::string& cookie) {
    EXPECT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
              200);
  }
  // Pays the whole cart as the cart shows it, by card.
  Answer QuickPay(const std::string& method, const std::string& cookie) {
    const std::string version =
        Find(Send(port_, "GET", "/pos/cart", "", cookie).body, "data-cart-version=\"([0-9]+)\"");
    return Send(port_, "POST", "/pos/quickpay", "method=" + method + "&cart_version=" + version,
                cookie);
  }
  void Stop(Process& p) {
    ASSERT_GT(p.pid, 0) << p.Err();  // kill(-1) would signal every process we own
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  }
  // Each stored sale took its juice off the stock once.
  void ExpectEachSaleTookItsStockOnce() {
    for (const std::string& id : Texts("pos-tx.db", "SELECT id FROM sales")) {
      EXPECT_EQ(Count("pos-mt.db",
                      "SELECT COUNT(*) FROM stock_history WHERE product_id = 'prod-003' AND "
                      "reference_id = '" +
                          id + "'"),
                1)
          << id;
    }
  }
};

// Another till uses the promotion's last use while this card is read (4 s): the approved card
// is stored, and the use past the limit is counted and logged.
TEST_F(PaidSale, APromotionLimitReachedDuringTheCardReadCountsTheUse) {
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(Prepare(bridge, 4s,
                                  "UPDATE promotions SET is_active = 0 WHERE id <> 'promo-10pct';"
                                  "UPDATE promotions SET usage_limit = 5, usage_count = 0 "
                                  "WHERE id = 'promo-10pct'"));
  Process p = Process::Start(dir_);
  const std::string cookie = SellOneJuice(p);

  auto paying = std::async(std::launch::async, [&] { return QuickPay("debit", cookie); });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (bridge.RequestsTo("/sale").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(bridge.RequestsTo("/sale").size(), 1u) << p.Err();
  Write("pos-mt.db", "UPDATE promotions SET usage_count = 5 WHERE id = 'promo-10pct'");
  Answer paid = paying.get();
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  Stop(p);

  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"),
            static_cast<int64_t>(bridge.RequestsTo("/sale").size()));
  EXPECT_EQ(Texts("pos-tx.db", "SELECT method || ' ' || reference FROM payments"),
            std::vector<std::string>{"debit AUTH82"});
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM applied_promotions WHERE promotion_id = 'promo-10pct'"),
            1);
  EXPECT_EQ(Count("pos-mt.db", "SELECT usage_count FROM promotions WHERE id = 'promo-10pct'"), 6);
  EXPECT_NE(p.Err().find("la promoción \"10% Descuento General\" pasó su límite de usos con la "
                         "venta "),
            std::string::npos)
      << p.Err();
  ExpectEachSaleTookItsStockOnce();
}

// Another program holds the master database's write lock while a card sale with the demo's
// 10 % promotion is paid: the sale is stored with its approval all the same, owing its stock and
// count; once the lock is gone, the next sale writes them, each once.
TEST_F(PaidSale, AMasterDatabaseHeldByAnotherProgramKeepsNoApprovedCardOut) {
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(Prepare(bridge, 0ms,
                                  "UPDATE promotions SET is_active = 0 WHERE id <> 'promo-10pct';"
                                  "UPDATE promotions SET usage_count = 0"));
  Process p = Process::Start(dir_);
  const std::string cookie = SellOneJuice(p);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "data" / "pos-mt.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  Answer paid = QuickPay("debit", cookie);
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  // Stored while the lock is still held.
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sale_effects_pending"), 1);
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(Count("pos-mt.db", "SELECT usage_count FROM promotions WHERE id = 'promo-10pct'"), 0);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM stock_history"), 0);

  AddJuice(cookie);
  Answer cash = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=5000&payment_reference=", cookie);
  EXPECT_NE(cash.body.find("alert-success"), std::string::npos) << cash.body;
  Stop(p);

  EXPECT_EQ(static_cast<int64_t>(bridge.RequestsTo("/sale").size()), 1);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 2);
  EXPECT_EQ(Texts("pos-tx.db", "SELECT reference FROM payments WHERE method = 'debit'"),
            std::vector<std::string>{"AUTH82"});
  EXPECT_EQ(Count("pos-mt.db", "SELECT usage_count FROM promotions WHERE id = 'promo-10pct'"), 2);
  EXPECT_EQ(Count("pos-mt.db", "SELECT stock_fisico FROM stock WHERE product_id = 'prod-003'"), 28);
  ExpectEachSaleTookItsStockOnce();
  const std::string log = p.Err();
  EXPECT_NE(log.find("se guarda sin sus usos de promoción ni su descuento de stock"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("recibió ahora sus usos de promoción y su descuento de stock"),
            std::string::npos)
      << log;
}

}  // namespace
