// An open shift's figures through the real executable: after two sales, one in cash with change
// and one by card, the console's "Turnos" and the history's "Jornadas" show the open shift's
// sales, transactions and expected cash as "Info Jornada" counts them, not the zeros stored
// until the closing; once closed, each list shows the closing's figures.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// "$12.345" for whole pesos, as the pages write them.
std::string Pesos(int64_t pesos) {
  std::string digits = std::to_string(pesos);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ".");
  return "$" + digits;
}

// The row of a table that starts at `marker`, up to its end.
std::string RowAt(const std::string& page, const std::string& marker) {
  const size_t start = page.find(marker);
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("</tr>", start) - start);
}

// The cells of a row, tags and blanks at their ends left out.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> out;
  for (size_t at = row.find("<td"); at != std::string::npos; at = row.find("<td", at + 1)) {
    const size_t open = row.find('>', at);
    const size_t close = row.find("</td>", open);
    std::string text;
    bool in_tag = false;
    for (char ch : row.substr(open + 1, close - open - 1)) {
      if (ch == '<') in_tag = true;
      if (!in_tag) text += ch;
      if (ch == '>') in_tag = false;
    }
    const size_t first = text.find_first_not_of(" \n");
    const size_t last = text.find_last_not_of(" \n");
    out.push_back(first == std::string::npos ? "" : text.substr(first, last - first + 1));
  }
  return out;
}

class OpenShiftFigures : public ConsoleFolder {};

TEST_F(OpenShiftFigures, ListsShowTheOpenShiftAsInfoJornadaCountsIt) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  const std::string cashier = Login("Cajero+Prueba", "1234");
  ASSERT_EQ(Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=5000", cashier)
                .status,
            200);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-001&quantity=2", cashier).status,
            200);
  Answer cash =
      Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=20000", cashier);
  ASSERT_NE(cash.body.find("alert-success"), std::string::npos) << cash.body;
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-002&quantity=1", cashier).status,
            200);
  Answer card = Send(port_, "POST", "/pos/quickpay", "method=debit", cashier);
  ASSERT_NE(card.body.find("alert-success"), std::string::npos) << card.body;

  const std::string shift = Texts("pos-tx.db", "SELECT id FROM shifts").at(0);
  const int64_t total = Count("pos-tx.db", "SELECT SUM(total) / 100 FROM sales");
  const int64_t cash_kept = Count(
      "pos-tx.db", "SELECT SUM(amount - change_given) / 100 FROM payments WHERE method = 'cash'");
  ASSERT_GT(cash_kept, 0);
  ASSERT_GT(total, cash_kept);  // the card sale is in the total, not in the drawer
  // Stored at the closing only.
  ASSERT_EQ(
      Count("pos-tx.db", "SELECT total_sales + total_transactions + expected_cash FROM shifts"), 0);

  const std::string info = Send(port_, "GET", "/shift/info", "", cashier).body;
  EXPECT_NE(info.find("2 (" + Pesos(total) + ")"), std::string::npos) << info;

  // Turnos: Estado, Cajero, Apertura, Cierre, Caja inicial, Ventas, Transacciones, Esperado...
  const auto turnos = [&] {
    return Cells(RowAt(Send(port_, "GET", "/admin?section=shifts", "", root).body,
                       "data-shift=\"" + shift + "\""));
  };
  std::vector<std::string> row = turnos();
  ASSERT_GE(row.size(), 8u);
  EXPECT_EQ(row[0], "Abierto");
  EXPECT_EQ(row[4], Pesos(5000));
  EXPECT_EQ(row[5], Pesos(total));
  EXPECT_EQ(row[6], "2");
  EXPECT_EQ(row[7], Pesos(5000 + cash_kept));

  // Jornadas: Estado, Cajero, Apertura, Cierre, Ventas, Txns, Efectivo Cierre, Diferencia.
  const auto jornadas = [&] {
    return Cells(
        RowAt(Send(port_, "GET", "/pos/history", "", root).body, "<td><span class=\"bullet"));
  };
  row = jornadas();
  ASSERT_GE(row.size(), 8u);
  EXPECT_EQ(row[0], "Abierta");
  EXPECT_EQ(row[4], Pesos(total));
  EXPECT_EQ(row[5], "2");
  EXPECT_EQ(row[6], "—");  // nothing counted yet
  EXPECT_EQ(row[7], "—");

  // Closed: the figures the closing stored, the same ones.
  Answer closed =
      Send(port_, "POST", "/shift/close",
           "shift_id=" + shift + "&closing_cash=" + std::to_string(5000 + cash_kept), cashier);
  ASSERT_EQ(closed.status, 200) << closed.body;
  ASSERT_EQ(Count("pos-tx.db", "SELECT status = 'closed' FROM shifts"), 1);
  EXPECT_EQ(Count("pos-tx.db", "SELECT expected_cash / 100 FROM shifts"), 5000 + cash_kept);
  row = turnos();
  ASSERT_GE(row.size(), 10u);
  EXPECT_EQ(row[0], "Cerrado");
  EXPECT_EQ(row[5], Pesos(total));
  EXPECT_EQ(row[6], "2");
  EXPECT_EQ(row[7], Pesos(5000 + cash_kept));
  EXPECT_EQ(row[9], Pesos(0));
  row = jornadas();
  ASSERT_GE(row.size(), 8u);
  EXPECT_EQ(row[0], "Cerrada");
  EXPECT_EQ(row[4], Pesos(total));
  EXPECT_EQ(row[6], Pesos(5000 + cash_kept));

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

}  // namespace
}  // namespace pos::process
