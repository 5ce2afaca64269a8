// The demo's promotions on a till in America/Santiago, through the real executable: they hold
// to the last minute of 2027 in the shop's own zone and end at its midnight; a database seeded
// by an earlier build, whose dates carry no offset, is mended at the start. How they combine as
// the till applies them. And `pos` itself reads no test clock: the promotions follow its one
// clock whatever its environment says.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

class DemoPromotionsProcess : public ConsoleFolder {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "America/Santiago", 1);  // the executable inherits it
    tzset();
    ConsoleFolder::SetUp();
    clock_file_ = dir_ / "clock.txt";
    ::setenv("POS_CLOCKED_FILE", clock_file_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("POS_CLOCKED_FILE");
    ::unsetenv("POS_TEST_CLOCK_FILE");
    ConsoleFolder::TearDown();
    if (old_tz_)
      ::setenv("TZ", old_tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    tzset();
  }
  // Sets the clocked till's promotion clock to `plain` ("2006-01-02 15:04:05", local time).
  void SetClock(const std::string& plain) {
    const fs::path next = clock_file_.string() + ".next";
    std::ofstream(next) << plain << "\n";
    fs::rename(next, clock_file_);  // whole, never half written
  }
  std::string Cashier() {
    const std::string cashier = Login("Cajero Prueba", "1234");
    EXPECT_EQ(
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
        200);
    return cashier;
  }
  static std::string Total(const std::string& body) {
    return Find(body, "<span class=\"cart-total\">([^<]*)</span>");
  }
  // The total shown once the cart holds only `quantity` of `product`.
  std::string TotalOf(const std::string& cashier, const std::string& product, int quantity) {
    Send(port_, "POST", "/pos/cart/clear", "", cashier);
    Send(port_, "POST", "/pos/cart/add",
         "product_id=" + product + "&quantity=" + std::to_string(quantity), cashier);
    return Total(Send(port_, "GET", "/pos/cart", "", cashier).body);
  }
  void Stop(Process& p) {
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  }

  fs::path clock_file_;

 private:
  std::optional<std::string> old_tz_;
};

// Jugo Natural, $1.800 with the 10 % of every sale: $1.620; without it, $1.800.
constexpr char kJuice[] = "prod-003";

TEST_F(DemoPromotionsProcess, TheyEndAtTheShopsMidnightOfTheirLastDay) {
  Process p = Process::Start(dir_, {}, ClockedExecutable());
  WaitReady(p);
  if (HasFatalFailure()) return;
  // Written with the shop's offset at that date (summer time, -03).
  EXPECT_EQ(Texts("pos-mt.db", "SELECT valid_until FROM promotions WHERE id = 'promo-10pct'"),
            std::vector<std::string>{"2027-12-31 23:59:59 -0300 -03"});
  const std::string cashier = Cashier();
  if (HasFatalFailure()) return;

  const struct {
    const char* at;
    const char* total;
  } moments[] = {
      {"2027-12-31 20:59:30", "$1.620"},
      {"2027-12-31 21:30:00", "$1.620"},  // UTC's midnight has passed, the shop's has not
      {"2027-12-31 23:30:00", "$1.620"},
      {"2027-12-31 23:59:58", "$1.620"},
      {"2028-01-01 00:00:30", "$1.800"},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.at);
    SetClock(m.at);
    EXPECT_EQ(TotalOf(cashier, kJuice, 1), m.total);
  }
  Stop(p);
}

TEST_F(DemoPromotionsProcess, AnEarlierBuildsDatesWithoutOffsetAreMendedAtTheStart) {
  {
    Process first = Process::Start(dir_);
    WaitReady(first);
    if (HasFatalFailure()) return;
    Stop(first);
  }
  // As an earlier build seeded them; a promotion the owner edited keeps what it was given.
  Write("pos-mt.db",
        "UPDATE promotions SET valid_from = '2024-01-01 00:00:00', valid_until = '2027-12-31 "
        "23:59:59' WHERE id LIKE 'promo-%'; UPDATE promotions SET valid_until = '2027-06-30 "
        "23:59:59' WHERE id = 'promo-debito-5';");
  Process p = Process::Start(dir_, {}, ClockedExecutable());
  WaitReady(p);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Texts("pos-mt.db",
                  "SELECT valid_from || ' / ' || valid_until FROM promotions WHERE id IN "
                  "('promo-10pct', 'promo-2x1-coca', 'promo-code-15', 'promo-debito-5') "
                  "ORDER BY id"),
            (std::vector<std::string>{
                "2024-01-01 00:00:00 -0300 -03 / 2027-12-31 23:59:59 -0300 -03",
                "2024-01-01 00:00:00 -0300 -03 / 2027-12-31 23:59:59 -0300 -03",
                "2024-01-01 00:00:00 -0300 -03 / 2027-12-31 23:59:59 -0300 -03",
                "2024-01-01 00:00:00 -0300 -03 / 2027-06-30 23:59:59",
            }));
  const std::string cashier = Cashier();
  if (HasFatalFailure()) return;
  SetClock("2027-12-31 23:30:00");
  EXPECT_EQ(TotalOf(cashier, kJuice, 1), "$1.620");
  Stop(p);
}

// What the README says of the demo: the 10 % on every sale; the code adds its 15 % to it; two
// Coca-Colas take the 2x1 instead of the 10 % (they do not stack: the higher priority wins).
TEST_F(DemoPromotionsProcess, HowTheyCombine) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string cashier = Cashier();
  if (HasFatalFailure()) return;

  EXPECT_EQ(TotalOf(cashier, kJuice, 1), "$1.620");
  // The code's 15 % on top of the 10 %: a quarter off.
  const std::string coded =
      Send(port_, "POST", "/pos/promo/apply", "promo_code=DESCUENTO15", cashier).body;
  EXPECT_EQ(Total(coded), "$1.350") << coded;
  // Two Coca-Colas ($1.200 each): one is free, and the 10 % does not apply on top.
  EXPECT_EQ(TotalOf(cashier, "prod-001", 2), "$1.200");
  Stop(p);
}

TEST_F(DemoPromotionsProcess, PosReadsNoTestClock) {
  // An environment that an earlier build would have obeyed: a clock past the promotions' end.
  const fs::path later = dir_ / "later.txt";
  std::ofstream(later) << "2030-01-01 12:00:00\n";
  ::setenv("POS_TEST_CLOCK_FILE", later.c_str(), 1);
  ::setenv("POS_CLOCKED_FILE", later.c_str(), 1);
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string cashier = Cashier();
  if (HasFatalFailure()) return;
  EXPECT_EQ(TotalOf(cashier, kJuice, 1), "$1.620");  // today, 2026, the 10 % holds
  Stop(p);
  EXPECT_EQ(p.Err().find("reloj de promociones de prueba"), std::string::npos);
}

}  // namespace
}  // namespace pos::process
