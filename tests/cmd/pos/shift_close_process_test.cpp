// The close of a shift through the real executable, against the till's payments: a close racing
// a one-tap payment, and one arriving during a slow card read (the card bridge faked on
// 127.0.0.1), count every sale of the shift in the Z and in the stored figures, and no sale is
// stored in a shift after its closing time; a declared amount that does not read refuses the
// close naming its method; an open shift's report is its X and the history links each shift to
// its own report.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_bridge.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// The words of the refusal box a screen shows.
std::string Refusal(const Answer& a) {
  return Find(a.body,
              "alert-error\" role=\"alert\"><span aria-hidden=\"true\">[^<]*</span> ([^<]*)</div>");
}

// A stored date-time ("2026-12-18 03:04:05.123 -0300 -03", trailing zeros of the fraction
// dropped) as text that sorts by time, for times of one zone.
std::string Sortable(const std::string& stored) {
  std::string fraction;
  size_t at = 19;
  if (stored.size() > at && stored[at] == '.') {
    for (++at; at < stored.size() && std::isdigit(static_cast<unsigned char>(stored[at])); ++at)
      fraction += stored[at];
  }
  fraction.resize(9, '0');
  return stored.substr(0, 19) + "." + fraction;
}

class ShiftClose : public ConsoleFolder {
 protected:
  void Stop(Process& p) {
    ASSERT_GT(p.pid, 0) << p.Err();  // kill(-1) would signal every process we own
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  }
  // Opens a shift; its id.
  std::string OpenShift(const std::string& cookie) {
    Answer opened =
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=1000", cookie);
    EXPECT_NE(opened.body.find("Jornada Abierta"), std::string::npos) << opened.body;
    auto ids = Texts("pos-tx.db", "SELECT id FROM shifts WHERE status = 'open'");
    return ids.empty() ? "" : ids[0];
  }
  void AddProduct(const std::string& cookie) {
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
              200);
  }
  // Every closed shift's stored figures and the Z the close showed count exactly its sales,
  // and none of its sales was stored after its closing time.
  void ExpectEveryShiftCountsItsSales() {
    for (const std::string& id :
         Texts("pos-tx.db", "SELECT id FROM shifts WHERE status = 'closed'")) {
      SCOPED_TRACE(id);
      const std::string where = " WHERE shift_id = '" + id + "'";
      EXPECT_EQ(Count("pos-tx.db", "SELECT total_transactions FROM shifts WHERE id = '" + id + "'"),
                Count("pos-tx.db", "SELECT COUNT(*) FROM sales" + where));
      EXPECT_EQ(Count("pos-tx.db", "SELECT total_sales FROM shifts WHERE id = '" + id + "'"),
                Count("pos-tx.db", "SELECT COALESCE(SUM(total), 0) FROM sales" + where));
      const std::string closed_at = Sortable(
          Texts("pos-tx.db", "SELECT closed_at FROM shifts WHERE id = '" + id + "'").at(0));
      for (const std::string& created : Texts("pos-tx.db", "SELECT created_at FROM sales" + where))
        EXPECT_LT(Sortable(created), closed_at) << created;
    }
  }
};

// The words of a payment that lost the race with the close: refused before any charge.
bool RefusedForTheClose(const Answer& paid) {
  const std::string refusal = Refusal(paid);
  return refusal == "No hay jornada abierta" ||
         refusal == "La jornada está cerrada: abra una nueva para cobrar";
}

// Two screens of one till: one taps a payment as the other closes the day. Whichever comes
// first, the sale is counted in the Z of the shift it is stored in, or refused and not stored.
TEST_F(ShiftClose, AOneTapPaymentRacingTheCloseIsCountedOrRefused) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string cookie = Login("Cajero+Prueba", "1234");
  int sold = 0, refused = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string shift = OpenShift(cookie);
    ASSERT_FALSE(shift.empty());
    // A sale refused in the last round left its cart as it was.
    if (Send(port_, "GET", "/pos/cart", "", cookie).body.find("cart-item") == std::string::npos) {
      ASSERT_NO_FATAL_FAILURE(AddProduct(cookie));
    }
    std::atomic<int> ready{0};
    Answer paid, closed;
    std::thread pay([&] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      paid = Send(port_, "POST", "/pos/quickpay", "method=debit", cookie);
    });
    std::thread close([&] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      closed =
          Send(port_, "POST", "/shift/close", "shift_id=" + shift + "&closing_cash=1000", cookie);
    });
    pay.join();
    close.join();
    ASSERT_NE(closed.body.find("Jornada Cerrada"), std::string::npos) << closed.body;
    if (paid.body.find("alert-success") != std::string::npos) {
      ++sold;
    } else {
      EXPECT_TRUE(RefusedForTheClose(paid)) << paid.body;
      ++refused;
    }
    // The Z the close showed counts what the shift holds.
    const int64_t in_shift =
        Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE shift_id = '" + shift + "'");
    EXPECT_NE(closed.body.find("Transacciones: <strong>" + std::to_string(in_shift) + "</strong>"),
              std::string::npos)
        << closed.body;
  }
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), sold);
  EXPECT_EQ(sold + refused, 20);
  ExpectEveryShiftCountsItsSales();
  Stop(p);
}

// A card read the terminal approves slowly: the close that arrives while it runs waits for the
// sale and counts it; a payment after the close asks no terminal.
TEST_F(ShiftClose, TheCloseWaitsForACardReadInFlightAndCountsItsSale) {
  fakes::FakeBridge bridge;
  ASSERT_TRUE(bridge.Start());
  bridge.SetAnswer("POST", "/sale",
                   {200,
                    R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH90","Amount":1620,
                        "RealDate":"18/12/2026","Voucher":["VOUCHER DEBITO"]})",
                    1500ms});
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"}, "tbk": {"enabled": true, "base_url": ")" +
             bridge.BaseURL() + R"("})");
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string cookie = Login("Cajero+Prueba", "1234");
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string shift = OpenShift(cookie);
    ASSERT_FALSE(shift.empty());
    ASSERT_NO_FATAL_FAILURE(AddProduct(cookie));
    const size_t asked = bridge.RequestsTo("/sale").size();
    Answer paid;
    std::thread pay([&] { paid = Send(port_, "POST", "/pos/quickpay", "method=debit", cookie); });
    // The close is sent once the terminal is reading the card.
    for (auto until = std::chrono::steady_clock::now() + 60s;
         bridge.RequestsTo("/sale").size() == asked && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(bridge.RequestsTo("/sale").size(), asked + 1);
    Answer closed =
        Send(port_, "POST", "/shift/close", "shift_id=" + shift + "&closing_cash=1000", cookie);
    pay.join();
    EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    EXPECT_NE(closed.body.find("Jornada Cerrada"), std::string::npos) << closed.body;
    EXPECT_NE(closed.body.find("Transacciones: <strong>1</strong>"), std::string::npos)
        << closed.body;
    EXPECT_NE(closed.body.find("Total ventas: <strong>$1.620</strong>"), std::string::npos)
        << closed.body;
  }
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), kRounds);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments WHERE reference = 'AUTH90'"),
            kRounds);
  ExpectEveryShiftCountsItsSales();

  // A cart filled before the close and paid after it: refused before any terminal, nothing
  // stored.
  const std::string last = OpenShift(cookie);
  ASSERT_NO_FATAL_FAILURE(AddProduct(cookie));
  ASSERT_NE(Send(port_, "POST", "/shift/close", "shift_id=" + last + "&closing_cash=1000", cookie)
                .body.find("Jornada Cerrada"),
            std::string::npos);
  const size_t asked = bridge.RequestsTo("/sale").size();
  Answer late = Send(port_, "POST", "/pos/quickpay", "method=debit", cookie);
  EXPECT_TRUE(RefusedForTheClose(late)) << late.body;
  EXPECT_EQ(bridge.RequestsTo("/sale").size(), asked);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), kRounds);
  Stop(p);
}

// Declared amounts are typed amounts: "1.200" declares $1.200; one that does not read refuses
// the close naming the method, the shift still open and nothing stored.
TEST_F(ShiftClose, DeclaredAmountsAreReadAsTypedAmounts) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string cookie = Login("Cajero+Prueba", "1234");
  const std::string shift = OpenShift(cookie);
  ASSERT_FALSE(shift.empty());
  ASSERT_NO_FATAL_FAILURE(AddProduct(cookie));
  ASSERT_NE(Send(port_, "POST", "/pos/quickpay", "method=debit", cookie).body.find("alert-success"),
            std::string::npos);
  for (const char* typed : {"1,200", "abc", "1e3", "1.200,5"}) {
    SCOPED_TRACE(typed);
    Answer refused = Send(port_, "POST", "/shift/close",
                          "shift_id=" + shift + "&closing_cash=1000&payment_declared_cash=1000" +
                              "&payment_declared_debit=" + FormEscape(typed),
                          cookie);
    EXPECT_EQ(Refusal(refused),
              std::string("Monto inválido: &quot;") + typed + "&quot; en «Declarado Débito»")
        << refused.body;
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shifts WHERE status = 'open'"), 1);
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shift_payment_declarations"), 0);
  }
  Answer closed = Send(port_, "POST", "/shift/close",
                       "shift_id=" + shift +
                           "&closing_cash=1000&payment_declared_cash=1000"
                           "&payment_declared_debit=1.200",
                       cookie);
  EXPECT_NE(closed.body.find("Jornada Cerrada"), std::string::npos) << closed.body;
  EXPECT_EQ(Texts("pos-tx.db",
                  "SELECT method || ' ' || declared_amount FROM shift_payment_declarations "
                  "ORDER BY method"),
            (std::vector<std::string>{"cash 100000", "debit 120000"}));
  Stop(p);
}

// An open shift's report is its X, whatever the link asks: the figures so far, no cash declared
// and no difference. Historial → Jornadas links the open shift to its X and the closed one to
// its Z.
TEST_F(ShiftClose, AnOpenShiftsReportIsItsX) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string cookie = Login("Cajero+Prueba", "1234");
  const std::string root = Login("root", kRootPassword);
  const std::string shift = OpenShift(cookie);
  ASSERT_FALSE(shift.empty());
  ASSERT_NO_FATAL_FAILURE(AddProduct(cookie));
  ASSERT_NE(Send(port_, "POST", "/pos/quickpay", "method=debit", cookie).body.find("alert-success"),
            std::string::npos);

  const std::string history = Send(port_, "GET", "/pos/history", "", root).body;
  EXPECT_NE(history.find("href=\"/shift/report/" + shift + "\""), std::string::npos) << history;
  EXPECT_EQ(history.find("/shift/report/" + shift + "?kind=z"), std::string::npos);
  for (const std::string query : {"", "?kind=z"}) {
    SCOPED_TRACE(query);
    const std::string x = Send(port_, "GET", "/shift/report/" + shift + query, "", cookie).body;
    EXPECT_NE(x.find("<h1 class=\"report-title\">Informe X (jornada abierta)</h1>"),
              std::string::npos)
        << x;
    EXPECT_NE(x.find("<td class=\"bold\">Ventas</td><td class=\"num bold\">$1.620</td>"),
              std::string::npos);
    EXPECT_NE(x.find("<td>Efectivo esperado</td><td class=\"num\">$1.000</td>"), std::string::npos);
    for (const char* absent :
         {"Cierre Diario Z", "Fecha cierre", "Efectivo declarado", "Diferencia"})
      EXPECT_EQ(x.find(absent), std::string::npos) << absent;
  }

  ASSERT_NE(Send(port_, "POST", "/shift/close", "shift_id=" + shift + "&closing_cash=900", cookie)
                .body.find("Jornada Cerrada"),
            std::string::npos);
  const std::string after = Send(port_, "GET", "/pos/history", "", root).body;
  EXPECT_NE(after.find("href=\"/shift/report/" + shift + "?kind=z\""), std::string::npos) << after;
  const std::string z = Send(port_, "GET", "/shift/report/" + shift + "?kind=z", "", cookie).body;
  EXPECT_NE(z.find("<h1 class=\"report-title\">Cierre Diario Z</h1>"), std::string::npos) << z;
  EXPECT_NE(z.find("<td>Efectivo declarado</td><td class=\"num\">$900</td>"), std::string::npos);
  EXPECT_NE(z.find("<td>Diferencia</td><td class=\"num\">-$100</td>"), std::string::npos) << z;
  Stop(p);
}

}  // namespace
}  // namespace pos::process
