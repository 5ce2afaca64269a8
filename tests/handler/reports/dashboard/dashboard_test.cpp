// The sales panel's routes in process, over a report source that answers fixed rows.
#include <gtest/gtest.h>

#include <regex>

#include "base/json.h"
#include "handler/reports/dashboard/dashboard_handler.h"
#include "handler/reports/dashboard/panel_model.h"
#include "server/router.h"
#include "service/report/exports.h"
#include "service/report/product_report.h"

namespace pos::handler {
namespace {

using report::SalesScope;

// Put raw into the page, this product name would close the script element around it and open
// another. It serves both as a table row and as a chart label.
constexpr char kHostile[] = "</script><script>alert(1)</script>";

// Answers the same rows whatever period or branch is asked for. The handler shares this object
// with the test, so a flag changed between two requests takes effect on the next one. The lists
// are not meant to add up with one another: the single report row totals 200000 while the key
// figures say 300000.
class FixedSource final : public report::SalesReportSource {
 public:
  bool with_sales = true;
  // Any value from 0 up replaces the real count; a negative one leaves it alone.
  int64_t rows_told = -1;   // the rows RowTotals tells, when set
  bool walk_fails = false;  // WalkRows hands one row, then fails
  // The scopes received by Rows and ByProductAndSale, in order of calling; the other queries do
  // not record theirs. Mutable because the queries are const.
  mutable std::vector<SalesScope> asked;

  // The failing walk passes the same lines and scope to the base class with a limit of one row,
  // drops its result and returns false. The caller therefore sees a read that breaks after
  // something was already delivered.
  bool WalkRows(const report::RowWalk& walk, const report::RowVisitor& each) const override {
    if (!walk_fails) return SalesReportSource::WalkRows(walk, each);
    SalesReportSource::WalkRows({walk.lines, walk.scope, std::nullopt, false, 1}, each);
    return false;
  }

  // The row count alone is replaced and the sums stay true, so a test can stand at the limit of a
  // sheet without making a million rows.
  report::ReportTotals RowTotals(bool lines, const SalesScope& s) const override {
    report::ReportTotals t = SalesReportSource::RowTotals(lines, s);
    if (rows_told >= 0) t.rows = rows_told;
    return t;
  }

  // Without sales there are no branches either, which lets the empty-period test see the filter
  // disappear.
  std::vector<report::BranchOption> Branches() const override {
    if (!with_sales) return {};
    return {{"B1", "Centro"}, {"B2", "Playa"}};
  }
  std::vector<report::TerminalOption> Terminals() const override {
    if (!with_sales) return {};
    return {{"T1", "Caja 1", "B1"}};
  }
  report::CategoryMap CategoryByProduct() const override { return {{"p1", "Helados"}}; }
  std::vector<report::ReportRow> Detail(const SalesScope& s) const override { return Rows(s); }
  std::vector<report::ReportRow> ByProduct(const SalesScope& s) const override { return Rows(s); }
  report::Listed<report::ProductSaleSums> ByProductAndSale(const SalesScope& s) const override {
    asked.push_back(s);
    if (!with_sales) return {};
    report::ProductSaleSums a{"p1", "s1", 2, money::Amount(200000), {}, money::Amount(200000)};
    return {{a}, true};
  }
  std::vector<report::ReportRow> ByDay(const SalesScope& s) const override { return Rows(s); }
  std::vector<report::ReportRow> BySale(const SalesScope& s) const override { return Rows(s); }
  // Three units that the page shows as 7.5 bars, 2.5 for each, and the JSON download as 15 half
  // bars.
  std::vector<report::ItemBars> SoldLines(const SalesScope&) const override {
    if (!with_sales) return {};
    return {{"p1", "Helado Maxi", "H1", 3, 0}};
  }
  report::DashKPI Kpi(const SalesScope&) const override {
    if (!with_sales) return {};
    return {2, money::Amount(300000), {}, {}, 3};
  }
  std::vector<report::PaymentBreak> Payments(const SalesScope&) const override {
    if (!with_sales) return {};
    return {{"cash", 2, money::Amount(300000)}};
  }
  std::vector<report::HourStat> ByHour(const SalesScope&) const override {
    if (!with_sales) return {};
    return {{9, 1, money::Amount(100000)}, {18, 1, money::Amount(200000)}};
  }
  std::vector<report::DayStat> ByWeekday(const SalesScope&) const override {
    if (!with_sales) return {};
    return {{"Domingo", 2, money::Amount(300000)}};
  }
  // The hostile name ranks first, so it becomes the first label in the chart data.
  std::vector<report::ProductRank> TopProducts(const SalesScope&, int64_t) const override {
    if (!with_sales) return {};
    return {{kHostile, 2, money::Amount(200000)}, {"Helado Maxi", 1, money::Amount(100000)}};
  }
  std::vector<report::PromoStat> Promotions(const SalesScope&) const override { return {}; }
  // 300050 stands for 3000.50 pesos. The half matters: the chart is expected to say 3000, where
  // rounding up would give 3001.
  std::vector<report::DailyTrend> DailyTrendRows(const SalesScope&) const override {
    if (!with_sales) return {};
    return {{"2024-05-05", 2, money::Amount(300050)}};
  }

 private:
  // One row with every field filled serves the detail, product, day and sale groupings. The scope
  // is noted before the check for sales, so it is recorded even for an empty period.
  std::vector<report::ReportRow> Rows(const SalesScope& s) const {
    asked.push_back(s);
    if (!with_sales) return {};
    report::ReportRow r;
    r.day = "2024-05-05";
    r.time = "09:15:00";
    r.folio_number = 1;
    r.sale_id = "s1";
    r.product_name = kHostile;
    r.product_id = "p1";
    r.sales_count = 1;
    r.quantity = 2;
    r.subtotal = r.total = money::Amount(200000);
    return {r};
  }
};

// Calls the real handler through a router, with the report source and the clock as the replaced
// parts.
class PanelRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Config cfg;
    cfg.company.name = "Heladería Ejemplo";
    DashboardHandlerDeps deps;
    deps.cfg = std::make_shared<config::ConfigStore>(cfg, "setup.json");
    deps.source = source_;
    // A fixed clock makes the default period and the download names predictable: a request without
    // dates covers 2024-05-01 to 2024-05-31.
    deps.now = [] { return Time::FromCivil({2024, 5, 31, 18, 5, 9, 0}, -4 * 3600, "-04"); };
    handler_ = std::make_unique<DashboardHandler>(std::move(deps));
    ASSERT_TRUE(handler_->RegisterRoutes(mux_));
  }
  server::Response Get(const std::string& target) {
    return mux_.Serve(server::NewRequest("GET", target));
  }
  // The JSON text of the page's data block.
  static std::string ChartBlock(const std::string& page) {
    // The pattern accepts no < inside the block. If a name were written there unescaped the search
    // would fail and give an empty string, so a test that asks for a non-empty block also checks
    // the escaping.
    std::smatch m;
    std::regex block(
        R"re(<script type="application/json" id="panel-chart-data">([^<]*)</script>)re");
    return std::regex_search(page, m, block) ? std::string(m[1]) : std::string();
  }

  std::shared_ptr<FixedSource> source_ = std::make_shared<FixedSource>();
  server::Router mux_;
  std::unique_ptr<DashboardHandler> handler_;
};

// Both parameters are dropped: the target is the bare page, which then uses its own defaults.
TEST_F(PanelRoutes, PanelRedirectsWithoutItsQuery) {
  auto w = Get("/panel?from=2024-01-01&tab=barras");
  EXPECT_EQ(w.status, 302);
  EXPECT_EQ(w.Header("Location"), "/panel/productos");
}

TEST_F(PanelRoutes, PageShowsEveryTabFromOneRequest) {
  auto w = Get("/panel/productos?group=detail&from=2024-05-01&to=2024-05-31&branch=B1");
  ASSERT_EQ(w.status, 200);
  const std::string& page = w.body;
  EXPECT_NE(page.find("<title>Productos vendidos — Heladería Ejemplo</title>"), std::string::npos);
  EXPECT_NE(page.find(R"(<option value="B1" selected>Centro</option>)"), std::string::npos);
  EXPECT_NE(page.find(R"(<option value="detail" selected>Detalle por línea</option>)"),
            std::string::npos);
  EXPECT_NE(page.find("📋 Detalle · Detalle por línea · 2024-05-01 a 2024-05-31"),
            std::string::npos);
  EXPECT_NE(page.find(R"(<td colspan="6">TOTAL</td>)"), std::string::npos);
  // The export links repeat the filters of the page, so a download covers what is on screen. The &
  // is written as &amp; because the link stands inside an attribute.
  EXPECT_NE(
      page.find("/panel/productos/export?format=json&amp;from=2024-05-01&amp;to=2024-05-31&amp;"
                "group=detail&amp;branch=B1"),
      std::string::npos);
  // The link for the bars has no group, since the grouping belongs to the product report; the
  // closing quote in the expected text proves that nothing follows the branch.
  EXPECT_NE(page.find("/panel/barras/export?format=xlsx&amp;from=2024-05-01&amp;to=2024-05-31&amp;"
                      "branch=B1\""),
            std::string::npos);
  EXPECT_NE(page.find("7.5 barras"), std::string::npos);  // Maxi x3, by the name's default
  // The bars table lists its own rows and totals, not the product report's.
  const size_t bars = page.find(R"(id="bars-table")");
  // Stops here if the table is missing, since substr would throw on a position of npos.
  ASSERT_NE(bars, std::string::npos) << page;
  const std::string table = page.substr(bars, page.find("</table>", bars) - bars);
  EXPECT_NE(table.find("<td><strong>Helado Maxi</strong></td><td>H1</td><td>Helados</td>"
                       "<td class=\"num\">3</td><td class=\"num\"><span class=\"badge\">7.5 "
                       "barras</span></td>"),
            std::string::npos)
      << table;
  EXPECT_NE(
      table.find(
          R"(<td colspan="3">TOTAL</td><td class="num">3</td><td class="num">7.5 barras</td>)"),
      std::string::npos)
      << table;
  EXPECT_NE(page.find(R"(<span class="rank rank-gold">1</span>)"), std::string::npos);
  // The source never has promotions, so this section shows its empty text even in a period with
  // sales.
  EXPECT_NE(page.find("Sin promociones aplicadas en este período"), std::string::npos);
  // Every report saw the same scope.
  for (const auto& s : source_->asked) {
    EXPECT_EQ(s.from_date, "2024-05-01");
    EXPECT_EQ(s.branch, "B1");
  }
}

// The same name takes two paths: escaped as HTML in the tables, and as JSON text in the chart
// block, where parsing must give back the exact original.
TEST_F(PanelRoutes, HostileNamesStayTextInTablesAndChartData) {
  auto w = Get("/panel/productos");
  ASSERT_EQ(w.status, 200);
  // One script element of the page's own per tag written in the template, none from data.
  EXPECT_EQ(w.body.find("<script>alert"), std::string::npos);
  EXPECT_NE(w.body.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  std::string block = ChartBlock(w.body);
  ASSERT_FALSE(block.empty()) << w.body;
  auto data = json::Parse(block);
  ASSERT_TRUE(data) << block;
  EXPECT_EQ((*data)["top"]["labels"][0], kHostile);
  // Hours 9 and 18 become padded labels, and the hours without sales between them are not filled
  // in.
  EXPECT_EQ((*data)["hours"]["labels"], json::Value::parse(R"(["09:00","18:00"])"));
  EXPECT_EQ((*data)["trend"]["revenue"][0], 3000);  // whole pesos, cut toward zero
  // The stored payment code "cash" is shown by its Spanish name.
  EXPECT_EQ((*data)["payments"]["labels"][0], "Efectivo");
}

TEST_F(PanelRoutes, EmptyPeriodShowsTheEmptyStates) {
  // Set after SetUp, which works because the handler holds this same source.
  source_->with_sales = false;
  auto w = Get("/panel/productos");
  ASSERT_EQ(w.status, 200);
  EXPECT_NE(w.body.find("Sin productos vendidos para el período y agrupación seleccionados"),
            std::string::npos);
  EXPECT_NE(w.body.find("Sin barras vendidas para el período seleccionado"), std::string::npos);
  EXPECT_NE(w.body.find("Sin ventas para el período seleccionado"), std::string::npos);
  // Without data the trend chart is left out altogether, and the branch and terminal filters go
  // with their empty lists.
  EXPECT_EQ(w.body.find("chart-trend"), std::string::npos);
  EXPECT_EQ(w.body.find("Sucursal"), std::string::npos);
  EXPECT_EQ(w.body.find("Caja <select"), std::string::npos);
}

TEST_F(PanelRoutes, Downloads) {
  // The format is matched without regard to case, an unknown grouping falls back to product, and
  // the missing dates are filled in from the clock.
  auto json = Get("/panel/productos/export?format=Json&group=nada");
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(json.Header("Content-Disposition"),
            "attachment; filename=\"productos_vendidos_product_20240501_20240531.json\"");
  EXPECT_NE(json.body.find("\"agrupacion\": \"product\""), std::string::npos);

  // A format of csv yields the workbook, and the file name ends in xlsx to match.
  auto book = Get("/panel/productos/export?format=csv&from=2024-05-01&to=2024-05-31&group=day");
  EXPECT_EQ(book.Header("Content-Type"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(book.Header("Content-Disposition"),
            "attachment; filename=\"productos_vendidos_day_20240501_20240531.xlsx\"");
  // A workbook is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(book.body.substr(0, 2), "PK");

  // The grouping sent here has no effect on the name of the bars file.
  auto bars = Get("/panel/barras/export?format=JSON&group=detail");
  EXPECT_EQ(bars.Header("Content-Disposition"),
            "attachment; filename=\"barras_vendidas_20240501_20240531.json\"");
  EXPECT_NE(bars.body.find("\"medias_barras\": 15"), std::string::npos);
}

// The groupings with a row per line or per sale stream their downloads: the same document the
// whole report gives, under the same names; a page link whose key is not one shows the first
// page, a period of one page shows no links.
TEST_F(PanelRoutes, RowGroupingsStreamTheirDownloads) {
  // Spelled out to equal the default period, because the requests below send no dates.
  const report::SalesScope scope{"2024-05-01", "2024-05-31", "", ""};
  // The same instant as the fixture's clock: the two documents are compared as whole texts, so
  // both must be made with the same time.
  const Time now = Time::FromCivil({2024, 5, 31, 18, 5, 9, 0}, -4 * 3600, "-04");
  for (const std::string group : {"detail", "sale"}) {
    auto json = Get("/panel/productos/export?format=json&group=" + group);
    ASSERT_TRUE(json.IsStream()) << group;
    EXPECT_EQ(json.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(json.Header("Content-Disposition"),
              "attachment; filename=\"productos_vendidos_" + group + "_20240501_20240531.json\"");
    // The streamed text is gathered and held against the report built in one piece from the same
    // source, so any difference in layout, order or totals fails.
    EXPECT_EQ(server::CollectStream(json),
              report::ProductReportJSON(group, scope,
                                        report::LoadProductReport(*source_, group, scope), now))
        << group;

    auto book = Get("/panel/productos/export?group=" + group);
    ASSERT_TRUE(book.IsStream()) << group;
    EXPECT_EQ(book.Header("Content-Type"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(server::CollectStream(book).substr(0, 2), "PK") << group;

    // A sheet holds 1,048,576 rows: the heading rows, the rows and the totals row.
    source_->rows_told = 1048576 - 7;
    EXPECT_TRUE(Get("/panel/productos/export?group=" + group).IsStream()) << group;
    source_->rows_told = 1048576 - 6;
    // The refusal is a plain 400, which is possible because the rows are counted before any of the
    // file is sent.
    auto big = Get("/panel/productos/export?group=" + group);
    EXPECT_EQ(big.status, 400) << group;
    EXPECT_EQ(big.body,
              "El período tiene más filas de las que caben en una hoja de Excel: descargue el "
              "JSON o elija un período más corto\n");
    // Back to the true count, for the page requests below and for the next grouping.
    source_->rows_told = -1;

    for (const char* odd : {"&after=nada", "&before=1.2.3.99.x", "&last=1", "&pos=-4"}) {
      auto page = Get("/panel/productos?group=" + group + odd);
      ASSERT_EQ(page.status, 200) << odd;
      // A row straight after the opening tag shows that the page still lists its data in spite of
      // the odd key.
      EXPECT_NE(page.body.find("<tbody>\n<tr>"), std::string::npos) << odd;
      EXPECT_EQ(page.body.find("Mostrando"), std::string::npos) << odd;
      EXPECT_EQ(page.body.find("rel=\"next\""), std::string::npos) << odd;
    }
  }
}

// A read failing midway never passes for a whole download: the JSON already on its way is cut
// off, the workbook is not sent.
TEST_F(PanelRoutes, ARowDownloadWhoseReadFailsIsCutOff) {
  // Keeps what is written and notes an abort. It accepts all chunks and always reports a live
  // connection, so the failed read is the one reason left for the stream to be aborted.
  struct Recorder final : server::StreamWriter {
    std::string out;
    bool aborted = false;
    bool Write(std::string_view chunk) override {
      out += chunk;
      return true;
    }
    bool Alive() override { return true; }
    bool Wait(std::chrono::milliseconds) override { return true; }
    void Abort() override { aborted = true; }
  };
  source_->walk_fails = true;
  for (const std::string group : {"detail", "sale"}) {
    auto json = Get("/panel/productos/export?format=json&group=" + group);
    ASSERT_TRUE(json.IsStream()) << group;
    Recorder rec;
    // The provider is run by hand with the recorder, since the answer's text alone would not tell
    // whether the stream was aborted.
    json.Provider()(rec);
    EXPECT_TRUE(rec.aborted) << group;
    // The opening of the document was written and the totals were not, so what arrived cannot be
    // taken for a complete report.
    EXPECT_NE(rec.out.find("\"agrupacion\""), std::string::npos) << group;
    EXPECT_EQ(rec.out.find("\"totales\""), std::string::npos) << group;

    // The workbook is still unsent when the read fails, so a 500 with a message can take its
    // place; the JSON had already begun and can do no more than break off.
    auto book = Get("/panel/productos/export?group=" + group);
    EXPECT_EQ(book.status, 500) << group;
    EXPECT_EQ(book.body, "No se pudo generar el archivo Excel\n") << group;
  }
}

}  // namespace
}  // namespace pos::handler
