/*
 * Checks how a sales history leaves the till: the export's file name, its one-line item labels,
 * the JSON document and the Excel workbook. TwoSales fills a fake till and runs it through
 * LoadSalesHistory, so the exporters work on a view the loader built and not on one put together
 * by hand. The JSON is parsed and the workbook read back from its bytes before values are
 * compared; raw text is searched only for escaping, column width and styles. Amounts are
 * hundredths of a peso until they are formatted.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "handler/till/history/history_exports.h"
#include "history_fixture.h"
#include "support/xlsx_sheet.h"

namespace pos::handler {
namespace {

using testing::Addon;
using testing::FakeTill;
using testing::Item;
using testing::Local;

// A fixed export time, so that file names, the JSON timestamp and the workbook's serial number can
// be compared exactly.
Time Moment() {
  return Local(2025, 4, 2, 18, 15, 30);
}

// Two sales: one with a bars add-on and a priced add-on, one voided, synced, without lines.
SalesHistoryView TwoSales(std::string role, std::string from = "", std::string to = "") {
  FakeTill till;
  till.open_shift = testing::OpenShift();
  // The last Addon number counts half bars: 3 units print as 1.5 barras. The lines add up to the
  // sale's total, 2 x 250000 + 100000 = 600000.
  auto helado =
      Item("Helado", 2, 250000,
           {Addon("choc", "Chocolate", 1, 50000, 0), Addon("base-bars", "Barras", 1, 0, 3)});
  auto cono = Item("Cono <Maxi> & co", 1, 100000);
  auto s2 =
      testing::Sale("s2", 12, 600000, "completed", Local(2025, 3, 1, 18, 40, 5), {helado, cono});
  auto s1 = testing::Sale("s1", 11, 100000, "voided", Local(2025, 3, 1, 9, 15, 0));
  s1.synced_at = Local(2025, 3, 1, 9, 20, 0);
  // The tests rely on this order: s2 becomes sales[0] and row 9, s1 becomes sales[1] and row 10.
  till.sales = {s2, s1};
  auto v = LoadSalesHistory(till.Source(), {"all", from, to, role}, kHistoryPartialPath, false);
  // EXPECT, because ASSERT cannot be used in a function that returns a value; on failure the
  // caller gets an empty view.
  EXPECT_TRUE(v);
  return v ? *v : SalesHistoryView{};
}

TEST(SalesHistoryExport, FormatsAndFileNames) {
  // Case does not matter, and Excel is another name for xlsx. A leading space is not trimmed, and
  // an unknown format gives an empty extension.
  for (auto [format, ext] : std::vector<std::pair<std::string, std::string>>{{"json", "json"},
                                                                             {"JSON", "json"},
                                                                             {"xlsx", "xlsx"},
                                                                             {"Excel", "xlsx"},
                                                                             {"csv", ""},
                                                                             {"", ""},
                                                                             {" json", ""}}) {
    EXPECT_EQ(HistoryExportExtension(format), ext) << format;
  }
  // TwoSales asks for all sales, yet the role cajero gets the shift's scope, seen in
  // ventas_jornada.
  SalesHistoryView current = TwoSales("cajero");
  EXPECT_EQ(BuildSalesExportFilename(current, "json", Moment()),
            "ventas_jornada_20250402_181530.json");
  EXPECT_EQ(
      BuildSalesExportFilename(TwoSales("admin", "2025-03-01", "2025-03-31"), "xlsx", Moment()),
      "ventas_historico_20250301_20250331_20250402_181530.xlsx");
  // An end date that was not given is left out of the name.
  EXPECT_EQ(BuildSalesExportFilename(TwoSales("admin", "2025-03-01"), "xlsx", Moment()),
            "ventas_historico_20250301_20250402_181530.xlsx");
}

TEST(SalesHistoryExport, Labels) {
  std::vector<domain::SaleItem> items = {
      Item("Helado", 2, 250000, {Addon("choc", "Chocolate", 1, 50000, 0)}),
      Item("Vaso", 1, 300000, {Addon("base-bars", "Barras", 1, 0, 3), Addon("x", "Mani", 2, 0, 0)}),
  };
  // An add-on's price is left out when it is zero, and one with bar units shows 3 / 2 = 1.5 barras
  // in place of its count.
  EXPECT_EQ(SalesHistoryItemsLabel(items),
            "2x Helado (+ 1x Chocolate) $500; 1x Vaso (+ 1.5 barras Barras) (+ 2x Mani)");
  EXPECT_EQ(SalesHistoryBaseBarsLabel(items), "Vaso: 1.5 barras Barras");
  EXPECT_EQ(SalesHistoryItemsLabel({}), "");
  EXPECT_EQ(SalesHistoryBaseBarsLabel({items[0]}), "");
}

TEST(SalesHistoryExport, JsonMembersAndOmissions) {
  SalesHistoryView v = TwoSales("admin", "2025-03-01", "");
  auto doc = json::Parse(SalesHistoryJSON(v, Moment()));
  ASSERT_TRUE(doc) << doc.error().Message();
  std::vector<std::string> keys;
  for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
  // Compares the order as well as the names. to_date is absent because no end date was given.
  EXPECT_EQ(keys, (std::vector<std::string>{"generated_at", "scope", "scope_title", "from_date",
                                            "count", "total_cents", "total", "sales"}));
  EXPECT_EQ((*doc)["generated_at"], "2025-04-02T18:15:30-03:00");
  // Counts the voided sale too, unlike the total.
  EXPECT_EQ((*doc)["count"], 2);
  EXPECT_EQ((*doc)["total_cents"], 600000);  // the completed sale only
  EXPECT_EQ((*doc)["total"], "$6.000");
  const auto& sale = (*doc)["sales"][0];
  EXPECT_EQ(sale["id"], "s2");
  EXPECT_EQ(sale["folio_number"], 12);
  EXPECT_EQ(sale["total_cents"], 600000);
  EXPECT_EQ(sale["created_at"], "2025-03-01T18:40:05-03:00");
  EXPECT_FALSE(sale.contains("synced_at"));
  const auto& helado = sale["items"][0];
  EXPECT_EQ(helado["unit_price"], "$2.500");
  EXPECT_EQ(helado["base_bars"], "Helado: 1.5 barras Barras");
  const auto& choc = helado["components"][0];
  EXPECT_EQ(choc.size(), 5u);
  EXPECT_EQ(choc["price"], "$500");
  EXPECT_EQ(choc["price_cents"], 50000);
  EXPECT_FALSE(choc.contains("base_bars"));
  const auto& bars = helado["components"][1];
  EXPECT_EQ(bars.size(), 5u);  // no price, but the units
  EXPECT_EQ(bars["base_bars"], "1.5 barras");
  EXPECT_EQ(bars["base_bar_units"], 3);
  const auto& cono = sale["items"][1];
  EXPECT_FALSE(cono.contains("base_bars"));
  EXPECT_FALSE(cono.contains("components"));
  const auto& voided = (*doc)["sales"][1];
  EXPECT_FALSE(voided.contains("items"));
  EXPECT_EQ(voided["synced_at"], "2025-03-01T09:20:00-03:00");

  // "<", ">" and "&" travel escaped; the line ends the document.
  std::string text = SalesHistoryJSON(v, Moment());
  EXPECT_NE(text.find("Cono \\u003cMaxi\\u003e \\u0026 co"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');

  // Without an open shift the message travels, and an empty list stays a list.
  FakeTill none;
  auto empty =
      LoadSalesHistory(none.Source(), {"current", "", "", "cajero"}, kHistoryPartialPath, false);
  ASSERT_TRUE(empty);
  auto e = json::Parse(SalesHistoryJSON(*empty, Moment()));
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["message"], kHistoryNoShiftMessage);
  EXPECT_TRUE((*e)["sales"].is_array());
  EXPECT_EQ((*e)["count"], 0);
}

TEST(SalesHistoryExport, WorkbookLayout) {
  SalesHistoryView v = TwoSales("admin");
  auto bytes = SalesHistoryXlsx(v, Moment());
  ASSERT_TRUE(bytes) << bytes.error().Message();
  auto sheet = pos::testing::ReadXlsxSheet(*bytes);
  EXPECT_EQ(sheet.name, "Ventas");
  // The reader marks numeric cells with n:. B3 is a day number plus the fraction of the day,
  // 18:15:30 being 65730 / 86400 = 0.76076; a sale's date and time are split into A9 and B9, where
  // 18:40:05 is 67205 / 86400 = 0.77784. B5 is in pesos, 6000 for 600000 hundredths.
  const std::map<std::string, std::string> want = {
      {"A1", "Historico de ventas"},
      {"A2", "Alcance"},
      {"B2", "Ultimas 100 ventas registradas"},
      {"A3", "Generado"},
      {"B3", "n:45749.76076388889"},
      {"A4", "Ventas"},
      {"B4", "n:2"},
      {"A5", "Total vendido"},
      {"B5", "n:6000"},
      {"A8", "Fecha"},
      {"K8", "Sync"},
      {"A9", "n:45717"},
      {"B9", "n:0.7778356481481481"},
      {"C9", "n:12"},
      {"D9", "term-1"},
      {"G9", "2x Helado (+ 1x Chocolate) $500 (+ 1.5 barras Barras); 1x Cono <Maxi> & co"},
      {"H9", "Helado: 1.5 barras Barras"},
      {"I9", "n:6000"},
      {"J9", "completed"},
      {"K9", "Pendiente"},
      {"C10", "n:11"},
      {"J10", "voided"},
      {"K10", "Sincronizada"},
  };
  for (const auto& [cell, text] : want) EXPECT_EQ(sheet.cells[cell], text) << cell;
  EXPECT_EQ(sheet.cells.count("A6"), 0u);   // no note without a message
  EXPECT_EQ(sheet.cells.count("G10"), 0u);  // a sale without lines: empty detail

  std::string xml = pos::testing::ReadXlsxMember(*bytes, "xl/worksheets/sheet1.xml");
  // Column 7 is G, the item detail, looked up in the raw sheet XML.
  EXPECT_NE(xml.find(R"(<col min="7" max="7" width="48)"), std::string::npos) << xml;
  std::string styles = pos::testing::ReadXlsxMember(*bytes, "xl/styles.xml");
  EXPECT_NE(styles.find("FFE5E7EB"), std::string::npos);

  FakeTill none;
  auto empty =
      LoadSalesHistory(none.Source(), {"current", "", "", "cajero"}, kHistoryPartialPath, false);
  // Without an open shift row 6 carries the note, and the count is still written, as 0.
  auto note = pos::testing::ReadXlsxSheet(*SalesHistoryXlsx(*empty, Moment()));
  EXPECT_EQ(note.cells["A6"], "Nota");
  EXPECT_EQ(note.cells["B6"], kHistoryNoShiftMessage);
  EXPECT_EQ(note.cells["B4"], "n:0");
}

}  // namespace
}  // namespace pos::handler
