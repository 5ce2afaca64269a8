// The sales panel and the sales history through the real executable: a sale made at the till
// shows in the panel's report and downloads for the owner, the panel stays closed to a cashier
// and to a visitor, and the history and its downloads show the cashier the open shift only.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <thread>

#include <sqlite3.h>

#include "base/json.h"
#include "base/text.h"
#include "cmd/pos/pos_process.h"
#include "support/xlsx_sheet.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

class ReportsProcess : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    // The owner's password reaches the child through its environment, as a service would set it.
    ::setenv("POS_ROOT_PASSWORD_HASH", "clave-de-la-jefa", 1);
  }
  void TearDown() override {
    ::unsetenv("POS_ROOT_PASSWORD_HASH");
    WorkingFolder::TearDown();
  }
  std::string Login(const std::string& form) {
    Answer login = Send(port_, "POST", "/login", form);
    EXPECT_EQ(login.status, 302) << login.body;
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  }
};

TEST_F(ReportsProcess, ASaleReachesThePanelAndTheHistory) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=2", cashier);
  Answer paid = Send(
      port_, "POST", "/pos/pay",
      "payment_method=cash&payment_amount=100000&payment_reference=&change_confirmed=1", cashier);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  const std::vector<std::string> names = Texts("pos-tx.db", "SELECT product_name FROM sale_items");
  ASSERT_EQ(names.size(), 1u);
  const int64_t total = Count("pos-tx.db", "SELECT total FROM sales");
  ASSERT_GT(total, 0);
  // The product report adds up the lines net of their share of the cart's discounts.
  const int64_t lines_total =
      Count("pos-tx.db", "SELECT SUM(total - cart_discount_share) FROM sale_items");
  const std::string folio = std::to_string(Count("pos-tx.db", "SELECT folio_number FROM sales"));

  // The panel: a visitor is sent to the login, a cashier is refused.
  Answer visitor = Send(port_, "GET", "/panel/productos");
  EXPECT_EQ(visitor.status, 302);
  EXPECT_NE(visitor.head.find("Location: /login"), std::string::npos) << visitor.head;
  EXPECT_EQ(Send(port_, "GET", "/panel/productos", "", cashier).status, 403);
  EXPECT_EQ(Send(port_, "GET", "/panel/barras/export?format=json", "", cashier).status, 403);

  // The cashier's history: the open shift, whatever is asked.
  Answer history = Send(port_, "GET", "/pos/sales/history?scope=all&from=2000-01-01", "", cashier);
  EXPECT_EQ(history.status, 200);
  EXPECT_NE(history.body.find("Ventas de la jornada abierta"), std::string::npos) << history.body;
  EXPECT_NE(history.body.find("<td>#" + folio + "</td>"), std::string::npos) << history.body;
  Answer mine = Send(port_, "GET", "/pos/sales/export?format=json&scope=all", "", cashier);
  EXPECT_EQ(mine.status, 200);
  EXPECT_NE(mine.body.find("\"scope\":\"current\""), std::string::npos) << mine.body;
  EXPECT_NE(mine.body.find("\"count\":1"), std::string::npos);
  EXPECT_NE(mine.head.find("filename=\"ventas_jornada_"), std::string::npos) << mine.head;

  // The owner sees the sale in every tab and download.
  const std::string owner = Login("username=jefa&password=clave-de-la-jefa");
  Answer panel = Send(port_, "GET", "/panel?group=day", "", owner);
  EXPECT_EQ(panel.status, 302);
  EXPECT_NE(panel.head.find("Location: /panel/productos\r\n"), std::string::npos) << panel.head;
  Answer page = Send(port_, "GET", "/panel/productos", "", owner);
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find(names[0]), std::string::npos);
  EXPECT_NE(page.body.find("id=\"panel-chart-data\""), std::string::npos);
  Answer report = Send(port_, "GET", "/panel/productos/export?format=json", "", owner);
  EXPECT_EQ(report.status, 200);
  EXPECT_NE(report.body.find("\"total_centavos\": " + std::to_string(lines_total)),
            std::string::npos)
      << report.body;
  Answer book = Send(port_, "GET", "/panel/barras/export", "", owner);
  EXPECT_EQ(book.status, 200);
  EXPECT_EQ(book.body.substr(0, 2), "PK");
  Answer all = Send(port_, "GET", "/pos/sales/export?format=json&scope=all", "", owner);
  EXPECT_NE(all.body.find("\"scope\":\"all\""), std::string::npos) << all.body;
  EXPECT_NE(all.body.find("\"total_cents\":" + std::to_string(total)), std::string::npos);
  Answer standalone = Send(port_, "GET", "/pos/history", "", owner);
  EXPECT_EQ(standalone.status, 200);
  EXPECT_NE(standalone.body.find("Jornadas (1)"), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// Sales with an automatic cart promotion, a manual discount and a promotion code, paid with
// change given back: the product tab, its download and the revenue indicator tell one figure,
// and the cash breakdown counts what the cash paid.
TEST_F(ReportsProcess, TheProductTabAddsUpToTheRevenue) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  auto pay = [&](const std::string& amount) {
    Answer paid = Send(
        port_, "POST", "/pos/pay",
        "payment_method=cash&payment_amount=" + amount + "&payment_reference=&change_confirmed=1",
        cashier);
    ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  };
  // The demo's automatic promotions price the cart on their own.
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=3", cashier);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-001&quantity=1", cashier);
  pay("1000000");
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-002&quantity=2", cashier);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-004&quantity=1", cashier);
  Send(port_, "POST", "/pos/discount/apply", "discount_type=fixed&discount_value=333", cashier);
  pay("1000000");
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-001&quantity=1", cashier);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cashier);
  Send(port_, "POST", "/pos/promo/apply", "promo_code=DESCUENTO15", cashier);
  pay("1000000");

  ASSERT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 3);
  EXPECT_GT(Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE discount_total > 0"), 1);
  // Every sale's lines, net of their shares, come to what the sale charged.
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM sales s WHERE s.total <> (SELECT SUM(total - "
                  "cart_discount_share) FROM sale_items WHERE sale_id = s.id)"),
            0);
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM sale_items WHERE cart_discount_share % 100 "
                  "<> 0 OR cart_discount_share < 0"),
            0);
  const int64_t revenue = Count("pos-tx.db", "SELECT SUM(total) FROM sales");

  const std::string owner = Login("username=jefa&password=clave-de-la-jefa");
  for (const char* group : {"product", "detail", "category", "day", "sale"}) {
    Answer report = Send(
        port_, "GET", std::string("/panel/productos/export?format=json&group=") + group, "", owner);
    EXPECT_NE(report.body.find("\"total_centavos\": " + std::to_string(revenue)), std::string::npos)
        << group << ": " << report.body;
  }
  Answer page = Send(port_, "GET", "/panel/productos", "", owner);
  ASSERT_EQ(page.status, 200);
  const std::string indicator = Find(page.body, "Ingresos</span><strong>([^<]*)</strong>");
  const std::string tab = Find(page.body, "Total vendido</span><strong>([^<]*)</strong>");
  EXPECT_FALSE(indicator.empty());
  EXPECT_EQ(tab, indicator);
  // Three cash sales, each handed $1.000.000: the breakdown shows what they paid.
  const std::string chart = Find(page.body, "\"payments\":\\{[^}]*\"values\":\\[([0-9.]+)\\]");
  EXPECT_EQ(chart, std::to_string(revenue / 100)) << page.body;

  // The workbooks as a spreadsheet reader opens them: money, shares, dates and times are
  // numbers with formats, and a column adds up.
  struct Book {
    std::string path;
    char total_column;  // the pesos column whose data rows add up to the revenue
    std::vector<std::pair<std::string, char>> kinds;  // cell -> kind the reader must see
  };
  const Book books[] = {
      {"/panel/productos/export?group=detail", 'J', {{"A7", 'd'}, {"B7", 'd'}, {"K7", 'n'}}},
      {"/panel/productos/export?group=sale", 'G', {{"A7", 'd'}, {"B7", 'd'}, {"H7", 'n'}}},
      {"/panel/productos/export?group=product", 'H', {{"I7", 'n'}, {"B4", 'd'}}},
      {"/pos/sales/export?format=xlsx&scope=all", 'I', {{"A9", 'd'}, {"B9", 'd'}, {"B5", 'n'}}},
  };
  for (const Book& b : books) {
    Answer file = Send(port_, "GET", b.path, "", owner);
    ASSERT_EQ(file.status, 200) << b.path;
    auto cells = pos::testing::ReadWithSpreadsheetReader(file.body);
    ASSERT_FALSE(cells.empty()) << b.path << ": the reader could not open it";
    for (const auto& [ref, kind] : b.kinds) {
      EXPECT_EQ(cells[ref].kind, kind) << b.path << " " << ref << " " << cells[ref].value;
    }
    double sum = 0;
    int numbers = 0;
    const int first = b.path.rfind("/pos/", 0) == 0 ? 9 : 7;
    for (int row = first;; ++row) {
      auto it = cells.find(std::string(1, b.total_column) + std::to_string(row));
      if (it == cells.end() || cells.count("A" + std::to_string(row)) == 0) break;
      if (cells["A" + std::to_string(row)].value == "TOTAL") break;
      EXPECT_EQ(it->second.kind, 'n') << b.path << " row " << row;
      EXPECT_EQ(it->second.format, "\"$\"#,##0;-\"$\"#,##0") << b.path;
      sum += std::stod(it->second.value);
      ++numbers;
    }
    EXPECT_GT(numbers, 0) << b.path;
    EXPECT_EQ(static_cast<int64_t>(sum), revenue / 100) << b.path;
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// A promotion scoped to a category discounts only that category's lines: the snack sold beside
// the drinks keeps its whole price in the stored lines, the category tab and its download.
TEST_F(ReportsProcess, AScopedPromotionStaysOnTheLinesItMatched) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;

  const std::string owner = Login("username=jefa&password=clave-de-la-jefa");
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", owner).status, 303);
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/create",
                 "name=Bebidas+10%25&type=percentage&value=10&category_ids=cat-bebidas"
                 "&is_active=on",
                 owner)
                .status,
            303);

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  // Coca-Cola x2 ($2.400) and water ($800) are drinks; the chips ($1.500) are not.
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-001&quantity=2", cashier);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-002&quantity=1", cashier);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-030&quantity=1", cashier);
  Answer paid = Send(
      port_, "POST", "/pos/pay",
      "payment_method=cash&payment_amount=1000000&payment_reference=&change_confirmed=1", cashier);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;

  ASSERT_EQ(Count("pos-tx.db", "SELECT total FROM sales"), 438000);
  EXPECT_EQ(Texts("pos-tx.db",
                  "SELECT product_id || '=' || cart_discount_share FROM sale_items "
                  "ORDER BY sort_order"),
            (std::vector<std::string>{"prod-001=24000", "prod-002=8000", "prod-030=0"}));

  // By hand: drinks $3.200 less 10 % = $2.880; snacks $1.500.
  Answer report =
      Send(port_, "GET", "/panel/productos/export?format=json&group=category", "", owner);
  ASSERT_EQ(report.status, 200);
  auto doc = json::Parse(report.body);
  ASSERT_TRUE(doc) << report.body;
  std::map<std::string, std::pair<std::string, std::string>> by_category;
  for (const auto& row : (*doc)["detalle"]) {
    by_category[row["categoria"].get<std::string>()] = {row["descuento"].get<std::string>(),
                                                        row["total"].get<std::string>()};
  }
  using Figures = std::pair<std::string, std::string>;
  EXPECT_EQ(by_category["Bebidas"], Figures("$320", "$2.880")) << report.body;
  EXPECT_EQ(by_category["Snacks"], Figures("$0", "$1.500")) << report.body;
  EXPECT_EQ((*doc)["totales"]["total_centavos"], 438000);

  Answer page = Send(port_, "GET", "/panel/productos?group=category", "", owner);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("$2.880"), std::string::npos) << page.body;

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// Sales stored in the till's file show in the panel with the figures they add up to: a voided
// sale and a sale outside the period count nowhere, a sale with two drinks counts once for its
// category, the change handed back is not revenue. The same figures after an older file (one
// without the panel's summaries) is upgraded at start.
TEST_F(ReportsProcess, ThePanelShowsTheStoredSalesFigures) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"})");
  WriteCaf();
  {
    Process first = Process::Start(dir_);
    WaitReady(first);
    if (HasFatalFailure()) return;
    ASSERT_EQ(first.Signal(SIGTERM), 0);
    ASSERT_EQ(first.Wait(30s), std::optional<int>(0)) << first.Err();
  }
  Write("pos-tx.db", R"(
    INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh-p', 'T1', 'cashier-001');
    INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, subtotal,
                       discount_total, total, status, created_at) VALUES
      ('v1', 'T1', 'sh-p', 'cashier-001', 901, 320000, 0, 320000, 'completed', '2024-05-06 10:15:00'),
      ('v2', 'T1', 'sh-p', 'cashier-001', 902, 590000, 90000, 500000, 'completed', '2024-05-07 18:40:00'),
      ('v3', 'T1', 'sh-p', 'cashier-001', 903, 600000, 0, 600000, 'voided', '2024-05-07 19:00:00'),
      ('v4', 'T1', 'sh-p', 'cashier-001', 904, 120000, 0, 120000, 'completed', '2024-06-02 09:00:00');
    INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, unit_price,
                            subtotal, total, cart_discount_share) VALUES
      ('v1-1', 'v1', 'prod-001', 'Coca-Cola 350ml', 'BEB-001', 2, 120000, 240000, 240000, 0),
      ('v1-2', 'v1', 'prod-002', 'Agua Mineral 500ml', 'BEB-002', 1, 80000, 80000, 80000, 0),
      ('v2-1', 'v2', 'prod-010', 'Hamburguesa Clásica', 'COM-001', 1, 590000, 590000, 590000, 90000),
      ('v3-1', 'v3', 'prod-001', 'Coca-Cola 350ml', 'BEB-001', 5, 120000, 600000, 600000, 0),
      ('v4-1', 'v4', 'prod-001', 'Coca-Cola 350ml', 'BEB-001', 1, 120000, 120000, 120000, 0);
    INSERT INTO payments (id, sale_id, method, amount, change_given) VALUES
      ('v1-p', 'v1', 'cash', 500000, 180000), ('v2-p', 'v2', 'debit', 500000, 0),
      ('v3-p', 'v3', 'cash', 600000, 0), ('v4-p', 'v4', 'cash', 120000, 0);)");

  auto expect_figures = [&](const std::string& when) {
    Process p = Process::Start(dir_);
    WaitReady(p);
    if (HasFatalFailure()) return;
    const std::string owner = Login("username=jefa&password=clave-de-la-jefa");
    Answer page = Send(port_, "GET", "/panel/productos?from=2024-05-01&to=2024-05-31", "", owner);
    ASSERT_EQ(page.status, 200) << when;
    for (const char* shown : {
             "Boletas</span><strong>2</strong>",
             "Ingresos</span><strong>$8.200</strong>",
             "Ticket promedio</span><strong>$4.100</strong>",
             "Descuentos</span><strong>$900</strong>",
             "Ítems vendidos</span><strong>4</strong>",
             "Ítems por boleta</span><strong>2.0</strong>",
             "<tr><td>Comida</td><td class=\"num\">1</td><td class=\"num\">1</td><td "
             "class=\"num\">$5.000</td><td class=\"num\">61.0%</td></tr>",
             "<tr><td>Bebidas</td><td class=\"num\">1</td><td class=\"num\">3</td><td "
             "class=\"num\">$3.200</td><td class=\"num\">39.0%</td></tr>",
             "<tr><td>Débito</td><td class=\"num\">1</td><td class=\"num\">$5.000</td></tr>",
             "<tr><td>Efectivo</td><td class=\"num\">1</td><td class=\"num\">$3.200</td></tr>",
         }) {
      EXPECT_NE(page.body.find(shown), std::string::npos) << when << ": " << shown;
    }
    Answer days = Send(
        port_, "GET", "/panel/productos/export?format=json&group=day&from=2024-05-01&to=2024-05-31",
        "", owner);
    EXPECT_NE(days.body.find("\"total_centavos\": 820000"), std::string::npos) << days.body;
    EXPECT_NE(days.body.find("\"dia\": \"2024-05-06\""), std::string::npos) << days.body;
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  };
  expect_figures("written");
  Write("pos-tx.db", R"(
    DROP TABLE panel_days; DROP TABLE panel_day_products; DROP TABLE panel_day_payments;
    DROP TABLE panel_day_promotions; DROP TABLE panel_day_baskets; DROP TABLE panel_tills;)");
  expect_figures("upgraded");
  EXPECT_EQ(Count("pos-tx.db", "SELECT SUM(sales) FROM panel_days"), 3);
}

// The href of the panel's page link marked `rel`, as a request path; empty when absent.
std::string PageLink(const std::string& page, const std::string& rel) {
  std::string href = Find(page, "href=\"(/panel/productos\\?[^\"]*)\" rel=\"" + rel + "\"");
  for (size_t at = href.find("&amp;"); at != std::string::npos; at = href.find("&amp;", at + 1)) {
    href.replace(at, 5, "&");
  }
  return href;
}

// A month of 250 sales stored in the till's file (two lines for every other one): the panel's
// per-sale and per-line groupings show 100 rows a page with links that keep the filters, the
// totals of the whole month on every page, and both downloads carry every row, streamed. A day
// under a page shows no links.
TEST_F(ReportsProcess, ThePanelPagesTheRowsOfALongPeriod) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"})");
  WriteCaf();
  {
    Process first = Process::Start(dir_);
    WaitReady(first);
    if (HasFatalFailure()) return;
    ASSERT_EQ(first.Signal(SIGTERM), 0);
    ASSERT_EQ(first.Wait(30s), std::optional<int>(0)) << first.Err();
  }
  Write("pos-tx.db", R"(
    INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh-p', 'T1', 'cashier-001');
    WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 250)
    INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, subtotal,
                       discount_total, total, status, created_at)
      SELECT 'v' || k, 'T1', 'sh-p', 'cashier-001', 1000 + k, 100000, 0, 100000, 'completed',
             printf('2024-05-%02d %02d:%02d:00', 1 + k % 28, 8 + k % 12, k % 60) FROM n;
    INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, unit_price,
                            subtotal, total, sort_order)
      SELECT id || '-1', id, 'prod-001', 'Coca-Cola 350ml', 'BEB-001', 1, 100000, 100000, 100000, 0
      FROM sales WHERE id LIKE 'v%';
    INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, unit_price,
                            subtotal, total, sort_order)
      SELECT id || '-2', id, 'prod-002', 'Agua Mineral 500ml', 'BEB-002', 2, 40000, 80000, 80000, 1
      FROM sales WHERE id LIKE 'v%' AND folio_number % 2 = 0;)");
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string owner = Login("username=jefa&password=clave-de-la-jefa");
  const std::string month = "from=2024-05-01&to=2024-05-31";

  struct Case {
    std::string group;
    int rows;
    std::string last_showing;
  } cases[] = {{"sale", 250, "Mostrando 201–250 de 250"},
               {"detail", 375, "Mostrando 301–375 de 375"}};
  for (const auto& c : cases) {
    const std::string at = c.group;
    auto count_rows = [](const std::string& page) {
      const size_t body = page.find("<tbody>"), end = page.find("</tbody>");
      size_t n = 0;
      for (size_t i = page.find("<tr>", body); i < end; i = page.find("<tr>", i + 1)) ++n;
      return n;
    };
    Answer first = Send(port_, "GET", "/panel/productos?group=" + c.group + "&" + month, "", owner);
    ASSERT_EQ(first.status, 200) << at;
    EXPECT_NE(first.body.find("Mostrando 1–100 de " + std::to_string(c.rows)), std::string::npos)
        << at;
    EXPECT_NE(first.body.find("Filas</span><strong>" + std::to_string(c.rows) + "</strong>"),
              std::string::npos)
        << at;
    EXPECT_EQ(count_rows(first.body), 100u) << at;
    EXPECT_EQ(PageLink(first.body, "prev"), "") << at;
    const std::string next = PageLink(first.body, "next");
    ASSERT_NE(next, "") << first.body;
    EXPECT_NE(next.find("from=2024-05-01&to=2024-05-31&group=" + c.group + "&after="),
              std::string::npos)
        << next;

    Answer second = Send(port_, "GET", next, "", owner);
    ASSERT_EQ(second.status, 200) << at;
    EXPECT_NE(second.body.find("Mostrando 101–200 de " + std::to_string(c.rows)), std::string::npos)
        << at;
    EXPECT_EQ(count_rows(second.body), 100u) << at;
    // Every page shows the month's totals, not its own.
    EXPECT_NE(second.body.find("Filas</span><strong>" + std::to_string(c.rows) + "</strong>"),
              std::string::npos)
        << at;
    // The second page's first folio follows the first page's last one.
    const std::string back = PageLink(second.body, "prev");
    ASSERT_NE(back, "") << at;
    Answer again = Send(port_, "GET", back, "", owner);
    EXPECT_NE(again.body.find("Mostrando 1–100 de "), std::string::npos) << at;
    EXPECT_EQ(count_rows(again.body), 100u) << at;

    Answer last = Send(port_, "GET", PageLink(first.body, "last"), "", owner);
    ASSERT_EQ(last.status, 200) << at;
    EXPECT_NE(last.body.find(c.last_showing), std::string::npos) << at;
    EXPECT_EQ(PageLink(last.body, "next"), "") << at;
    EXPECT_NE(PageLink(last.body, "prev"), "") << at;
    EXPECT_EQ(count_rows(last.body), c.rows % 100 == 0 ? 100u : static_cast<size_t>(c.rows % 100))
        << at;

    Answer json =
        Send(port_, "GET", "/panel/productos/export?format=json&group=" + c.group + "&" + month, "",
             owner);
    ASSERT_EQ(json.status, 200) << at;
    EXPECT_NE(json.head.find("Transfer-Encoding: chunked"), std::string::npos) << json.head;
    EXPECT_NE(
        json.head.find("filename=\"productos_vendidos_" + c.group + "_20240501_20240531.json"),
        std::string::npos)
        << json.head;
    auto doc = json::Parse(json.body);
    ASSERT_TRUE(doc) << json.body.substr(0, 400);
    EXPECT_EQ((*doc)["filas"], c.rows) << at;
    EXPECT_EQ((*doc)["detalle"].size(), static_cast<size_t>(c.rows)) << at;
    EXPECT_EQ((*doc)["totales"]["total_centavos"], 250 * 100000 + 125 * 80000) << at;
    EXPECT_EQ((*doc)["detalle"][0]["folio"], 1084) << at;  // 2024-05-01 08:24, the earliest

    Answer book =
        Send(port_, "GET", "/panel/productos/export?group=" + c.group + "&" + month, "", owner);
    ASSERT_EQ(book.status, 200) << at;
    auto sheet = pos::testing::ReadXlsxSheet(book.body);
    const std::string total_row = std::to_string(7 + c.rows);
    EXPECT_EQ(sheet.cells["A" + total_row], "TOTAL") << at;
    EXPECT_EQ(sheet.cells["C7"], "n:1084") << at;
  }

  // One day holds fewer sales than a page: no links, as a short period always showed.
  Answer day =
      Send(port_, "GET", "/panel/productos?group=detail&from=2024-05-02&to=2024-05-02", "", owner);
  ASSERT_EQ(day.status, 200);
  EXPECT_EQ(day.body.find("rel=\"next\""), std::string::npos);
  EXPECT_EQ(day.body.find("Mostrando"), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// A till's history grown past one page: 250 sales in the range. The page shows 100 at a time
// with links that keep the range, the cards count the whole range, and both downloads carry
// every sale, the JSON arriving in chunks.
TEST_F(ReportsProcess, TheHistoryPagesARangeAndItsDownloadsCarryEverySale) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cashier);
  Answer paid = Send(
      port_, "POST", "/pos/pay",
      "payment_method=cash&payment_amount=100000&payment_reference=&change_confirmed=1", cashier);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  const int64_t total = Count("pos-tx.db", "SELECT total FROM sales");
  // 249 copies of that sale's header, written in the same instant.
  Write("pos-tx.db",
        "CREATE TEMP TABLE n AS WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n "
        "WHERE k < 249) SELECT k FROM n;"
        "CREATE TEMP TABLE m AS SELECT sales.*, n.k AS k FROM sales, n;"
        "UPDATE m SET id = 'copia-' || k, folio_number = folio_number + k;"
        "ALTER TABLE m DROP COLUMN k;"
        "INSERT INTO sales SELECT * FROM m;");
  ASSERT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 250);

  const std::string owner = Login("username=jefa&password=clave-de-la-jefa");
  const std::string range = "from=2000-01-01&scope=all&to=2099-12-31";
  Answer first = Send(port_, "GET", "/pos/history?" + range, "", owner);
  ASSERT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("Mostrando 1–100 de 250"), std::string::npos) << first.body;
  EXPECT_NE(first.body.find("id=\"history-count\">250<"), std::string::npos);
  EXPECT_NE(first.body.find("href=\"/pos/history?from=2000-01-01&amp;page=2&amp;scope=all&amp;to="
                            "2099-12-31\" rel=\"next\">Siguiente"),
            std::string::npos)
      << first.body;
  EXPECT_EQ(first.body.find(">Anterior<"), std::string::npos);
  size_t rows = 0;
  for (size_t at = first.body.find("class=\"history-sale\""); at != std::string::npos;
       at = first.body.find("class=\"history-sale\"", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 100u);

  Answer last = Send(port_, "GET", "/pos/history?" + range + "&page=3", "", owner);
  ASSERT_EQ(last.status, 200);
  EXPECT_NE(last.body.find("Mostrando 201–250 de 250"), std::string::npos) << last.body;
  EXPECT_NE(last.body.find("page=2&amp;scope=all&amp;to=2099-12-31\" rel=\"prev\">Anterior"),
            std::string::npos);
  EXPECT_EQ(last.body.find(">Siguiente<"), std::string::npos);
  // The modal pages through htmx, on its own route.
  Answer modal = Send(port_, "GET", "/pos/sales/history?" + range + "&page=2", "", owner);
  EXPECT_NE(modal.body.find("hx-get=\"/pos/sales/history?from=2000-01-01&amp;page=3&amp;scope="
                            "all&amp;to=2099-12-31\" hx-target=\"#modal-content\">Siguiente"),
            std::string::npos)
      << modal.body;

  Answer json = Send(port_, "GET", "/pos/sales/export?format=json&" + range, "", owner);
  ASSERT_EQ(json.status, 200);
  EXPECT_NE(json.head.find("Transfer-Encoding: chunked"), std::string::npos) << json.head;
  EXPECT_NE(json.head.find("filename=\"ventas_historico_20000101_20991231_"), std::string::npos);
  auto doc = json::Parse(json.body);
  ASSERT_TRUE(doc) << json.body.substr(0, 400);
  EXPECT_EQ((*doc)["count"], 250);
  EXPECT_EQ((*doc)["sales"].size(), 250u);
  EXPECT_EQ((*doc)["total_cents"], 250 * total);
  EXPECT_EQ((*doc)["sales"][0]["id"], "copia-249");  // the newest insertion first
  EXPECT_EQ((*doc)["sales"][249]["items"].size(), 1u);

  Answer book = Send(port_, "GET", "/pos/sales/export?format=xlsx&" + range, "", owner);
  ASSERT_EQ(book.status, 200);
  auto sheet = pos::testing::ReadXlsxSheet(book.body);
  EXPECT_EQ(sheet.cells["B4"], "n:250");
  EXPECT_EQ(sheet.cells["A8"], "Fecha");
  EXPECT_TRUE(sheet.cells.contains("C258"));  // the 250th sale's folio
  EXPECT_FALSE(sheet.cells.contains("C259"));

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// A spreadsheet cell holds 32.767 characters: a genuine sale of 280 lines with product names as
// long as a name can be (120 characters), made through the console and the selling screen, gives a
// "Detalle" cell past that, and every download that holds it still opens, the cell cut and ending
// in "…".
TEST_F(ReportsProcess, ALongSaleStillDownloadsWithItsLongCellCut) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;

  const std::string owner = Login("username=jefa&password=clave-de-la-jefa");
  constexpr int kLines = 280;
  auto name_of = [](int i) {
    std::string name = "Helado " + std::to_string(i);
    while (text::RuneCount(name) < 120) name += " de crema, ñandú y chocolate amargo";
    name = std::string(text::TruncateRunes(name, 120));
    if (name.back() == ' ') name.back() = '.';  // stored as typed: no blank to trim
    return name;
  };
  for (int i = 0; i < kLines; ++i) {
    Answer made = Send(port_, "POST", "/admin/products/create",
                       "name=" + text::PercentEncode(name_of(i), text::IsURLUnreserved) +
                           "&sku=LARGO-" + std::to_string(i) +
                           "&category_id=cat-snacks&type=simple&price=100&cost=0&tax_rate=0"
                           "&stock=0&is_active=on",
                       owner);
    ASSERT_EQ(made.status, 303) << i << ": " << made.head;
  }
  const std::vector<std::string> ids =
      Texts("pos-mt.db", "SELECT id FROM products WHERE sku LIKE 'LARGO-%' ORDER BY rowid");
  ASSERT_EQ(ids.size(), static_cast<size_t>(kLines));

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  for (const std::string& id : ids) {
    Answer added =
        Send(port_, "POST", "/pos/cart/add", "product_id=" + id + "&quantity=1", cashier);
    ASSERT_EQ(added.status, 200) << added.body;
  }
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=28000&payment_reference=", cashier);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  ASSERT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sale_items"), kLines);

  const std::string kEllipsis = "\xE2\x80\xA6";
  // UTF-16 code units, as the spreadsheet counts them.
  auto units = [](const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) {
      if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
    }
    return n;
  };
  for (const std::string& who : {owner, cashier}) {
    Answer book = Send(port_, "GET", "/pos/sales/export?format=xlsx", "", who);
    ASSERT_EQ(book.status, 200) << book.body;
    auto cells = pos::testing::ReadWithSpreadsheetReader(book.body);
    ASSERT_FALSE(cells.empty()) << "the reader could not open it";
    const std::string& detail = cells["G9"].value;
    EXPECT_EQ(units(detail), 32767u);
    EXPECT_TRUE(detail.starts_with("1x " + name_of(0) + "; 1x " + name_of(1)));
    EXPECT_TRUE(detail.ends_with(kEllipsis)) << detail.substr(detail.size() - 40);
    EXPECT_EQ(cells["C9"].value, "1");  // the rest of the row is there
  }
  // The panel's downloads of the same sale open as well, every line whole.
  for (const char* group : {"detail", "product", "sale"}) {
    Answer book = Send(
        port_, "GET", std::string("/panel/productos/export?format=xlsx&group=") + group, "", owner);
    ASSERT_EQ(book.status, 200) << group << ": " << book.body;
    auto cells = pos::testing::ReadWithSpreadsheetReader(book.body);
    ASSERT_FALSE(cells.empty()) << group << ": the reader could not open it";
  }
  auto lines = pos::testing::ReadWithSpreadsheetReader(
      Send(port_, "GET", "/panel/productos/export?format=xlsx&group=detail", "", owner).body);
  EXPECT_EQ(lines["D7"].value, name_of(0));
  EXPECT_TRUE(lines.contains("D" + std::to_string(6 + kLines)));

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// A workbook nobody waits for any more is dropped: a client that goes away while it is being
// written stops the writing (its temporary files go with it) and the server keeps answering;
// a server told to stop in the middle of one stops cleanly, within its limit. The client
// leaves once the writing has begun (its file is there), and the sales are many enough that
// no build writes them all before the server notices (a fast build writes 60,000 in about the
// time the server waits before it looks for clients that left).
TEST_F(ReportsProcess, AWorkbookNobodyWaitsForIsDropped) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"})");
  WriteCaf();
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  Process p = Process::Start(dir_);
  ::unsetenv("TMPDIR");
  WaitReady(p);
  if (HasFatalFailure()) return;
  // Enough sales that the workbook takes seconds to write in any build.
  Write("pos-tx.db",
        "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh-x', 'T1', 'cashier-001');"
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 600000) "
        "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, subtotal, "
        "discount_total, total, status, created_at) SELECT 'x' || k, 'T1', 'sh-x', 'cashier-001', "
        "k, 1000, 0, 1000, 'completed', printf('2024-05-%02d %02d:%02d:%02d', 1 + k % 28, "
        "k / 3600 % 24, k / 60 % 60, k % 60) FROM n;");

  const std::string owner = Login("username=jefa&password=clave-de-la-jefa");
  const std::string ask =
      "GET /pos/sales/export?format=xlsx&scope=all&from=2024-05-01&to=2024-05-31 HTTP/1.1\r\n"
      "Host: 127.0.0.1:" +
      std::to_string(port_) + "\r\nCookie: " + owner + "\r\n\r\n";
  const std::string dropped = "history: exporting sales: the workbook was dropped";
  auto log = [&] { return p.Out() + p.Err(); };
  auto wait_for_log = [&](size_t times) {
    for (int i = 0; i < 600; ++i) {
      size_t seen = 0;
      const std::string text = log();
      for (size_t at = text.find(dropped); at != std::string::npos;
           at = text.find(dropped, at + 1)) {
        ++seen;
      }
      if (seen >= times) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  auto report_files = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp))
      n += e.path().filename().string().rfind("pos-report-", 0) == 0;
    return n;
  };

  // True once the workbook's file is there: its writing has begun.
  auto writing = [&] {
    for (int i = 0; i < 600; ++i) {
      if (report_files() > 0) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };

  int fd = Connect(port_);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  ASSERT_TRUE(writing());
  ::close(fd);
  EXPECT_TRUE(wait_for_log(1)) << log();
  EXPECT_EQ(report_files(), 0);
  Answer page =
      Send(port_, "GET", "/pos/history?scope=all&from=2024-05-01&to=2024-05-31", "", owner);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("id=\"history-count\">600000<"), std::string::npos);

  fd = Connect(port_);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  ASSERT_TRUE(writing());
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << log();
  ::close(fd);
  EXPECT_TRUE(wait_for_log(2)) << log();
  EXPECT_EQ(log().find("Shutdown error"), std::string::npos) << log();
  EXPECT_EQ(report_files(), 0);
}

}  // namespace
}  // namespace pos::process
