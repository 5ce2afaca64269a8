/*
 * Turns the figures one request has already computed into the data the sales panel page draws; it
 * reads its arguments and changes none of them. PanelPageModel is the top of the tree: it fills
 * the filters, totals and export links itself and hands the table, pager, bars, indicators and
 * charts to the helpers. The product table is driven by a list of column descriptions, so headings
 * and cells come from the same list and stay aligned. Amounts become display text here, except in
 * the chart data, which takes them through RawMoney. PagerModel depends on the optional page being
 * present, so its caller tests that first.
 */
#include "handler/reports/dashboard/panel_model.h"

#include <cstdio>
#include <utility>

#include "base/json.h"
#include "domain/base_bars.h"
#include "domain/payment_catalog.h"
#include "handler/common/screen/answers.h"
#include "handler/common/view/funcs.h"

namespace pos::handler {

namespace {

using report::ReportRow;

std::string Money(money::Amount a) {
  return view::MoneyFmt(a);
}

// The label the payment-method catalogue gives the stored code (the code itself when unknown).
std::string PaymentLabel(const std::string& code) {
  return domain::LookupPaymentMethod(code).label;
}

// One column of the product table: its heading, whether it holds a number (right-aligned)
// and whether its value is bold, and how a row fills it.
struct Column {
  // Held as a bare pointer, so it must point to text that outlives the column; the string literals
  // used below do.
  const char* heading;
  bool num;
  bool bold;
  // A plain function pointer: the small functions below fit it, and a column can be copied without
  // carrying any state.
  std::string (*value)(const ReportRow&);
};

std::string DayOf(const ReportRow& r) {
  return r.day;
}
std::string TimeOf(const ReportRow& r) {
  return r.time;
}
std::string FolioOf(const ReportRow& r) {
  return std::to_string(r.folio_number);
}
std::string ProductOf(const ReportRow& r) {
  return r.product_name;
}
std::string SkuOf(const ReportRow& r) {
  return r.sku;
}
std::string CategoryOf(const ReportRow& r) {
  return r.category;
}
std::string SalesOf(const ReportRow& r) {
  return std::to_string(r.sales_count);
}
std::string QtyOf(const ReportRow& r) {
  return std::to_string(r.quantity);
}
std::string SubtotalOf(const ReportRow& r) {
  return Money(r.subtotal);
}
std::string DiscountOf(const ReportRow& r) {
  return Money(r.discount);
}
std::string TotalOf(const ReportRow& r) {
  return Money(r.total);
}
// The share arrives from the report already worked out as text, so no rounding is done here.
std::string PercentOf(const ReportRow& r) {
  return r.percent_text;
}

// The columns from "Cant." on are the same in every grouping; "TOTAL" spans those before.
const std::vector<Column>& MoneyColumns() {
  // Built on the first call and shared by later ones. C++ initialises a local static once even
  // when several requests arrive together, and being const it is only read afterwards.
  static const std::vector<Column> cols{{"Cant.", true, false, QtyOf},
                                        {"Subtotal", true, false, SubtotalOf},
                                        {"Desc.", true, false, DiscountOf},
                                        {"Total", true, false, TotalOf},
                                        {"%", true, false, PercentOf}};
  return cols;
}

// Gives the columns that identify a row in a grouping. Their order is the order on the page, and
// their number decides how far the "TOTAL" cell stretches, so a column added here widens that cell
// with no other change.
std::vector<Column> LeadColumns(std::string_view group) {
  if (group == "detail") {
    return {{"Fecha", false, false, DayOf},  {"Hora", false, false, TimeOf},
            {"Folio", true, false, FolioOf}, {"Producto", false, true, ProductOf},
            {"SKU", false, false, SkuOf},    {"Categoría", false, false, CategoryOf}};
  }
  if (group == "category") {
    return {{"Categoría", false, true, CategoryOf}, {"Boletas", true, false, SalesOf}};
  }
  if (group == "day") return {{"Día", false, true, DayOf}, {"Boletas", true, false, SalesOf}};
  if (group == "sale") {
    return {{"Fecha", false, false, DayOf},
            {"Hora", false, false, TimeOf},
            {"Folio", true, true, FolioOf}};
  }
  // Also the fallback: a group that matches none of the names above gets the per-product columns
  // rather than an error or an empty table.
  return {{"Producto", false, true, ProductOf},
          {"SKU", false, false, SkuOf},
          {"Categoría", false, false, CategoryOf},
          {"Boletas", true, false, SalesOf}};
}

// Keeps the order of the items and marks the one whose id equals `selected` exactly. When no id
// matches, no entry is marked.
view::Model Options(const std::vector<std::pair<std::string, std::string>>& items,
                    const std::string& selected) {
  view::Model out = view::Model::array();
  for (const auto& [id, name] : items) {
    out.push_back({{"ID", id}, {"Name", name}, {"Selected", id == selected}});
  }
  return out;
}

// Passes on just the two names, so the rest of the configuration does not enter the page's data.
view::Model ConfigModel(const config::Config& cfg) {
  return {{"Company", {{"Name", cfg.company.name}}}, {"Branch", {{"Name", cfg.branch.name}}}};
}

view::Model BarsModel(const report::BarsReport& bars) {
  view::Model rows = view::Model::array();
  for (const auto& r : bars.rows) {
    rows.push_back({{"ProductName", r.product_name},
                    {"SKU", r.sku},
                    {"Category", r.category},
                    {"Units", r.units},
                    {"Bars", r.bars}});
  }
  // The table's flag travels with its rows, so the section reads the bars' own data.
  const bool has_rows = !rows.empty();
  // The flag is computed above because `rows` is moved away in this list, and a moved-from model
  // cannot be relied on to tell whether it held anything.
  return {{"HasBarsRows", has_rows},
          {"Rows", std::move(rows)},
          {"Products", bars.totals.products},
          {"Units", bars.totals.units},
          {"TotalBars", domain::FormatBaseBars(bars.totals.half_bars)}};
}

// The rank badge: gold, silver and bronze for the first three, the theme's colour after.
std::string RankClass(size_t position) {
  switch (position) {
    case 0:
      return "rank-gold";
    case 1:
      return "rank-silver";
    case 2:
      return "rank-bronze";
    default:
      return "rank-other";
  }
}

// The lists keep the order in which the report gives them. Nothing is sorted here, so the ranking
// is right only if top_products already comes best first.
view::Model IndicatorsModel(const report::SalesIndicators& ind) {
  view::Model payments = view::Model::array();
  for (const auto& p : ind.payments) {
    payments.push_back(
        {{"Label", PaymentLabel(p.method)}, {"Count", p.count}, {"Amount", Money(p.amount)}});
  }
  view::Model categories = view::Model::array();
  for (const auto& c : ind.categories) {
    categories.push_back({{"Category", c.category},
                          {"SalesCount", c.sales_count},
                          {"Quantity", c.quantity},
                          {"Total", Money(c.total)},
                          {"PercentText", c.percent_text}});
  }
  view::Model ranking = view::Model::array();
  for (size_t i = 0; i < ind.top_products.size(); ++i) {
    const auto& p = ind.top_products[i];
    // Rank counts from one and RankClass from zero: index 0 gives rank 1 with gold, index 3 gives
    // rank 4 with the common badge.
    ranking.push_back({{"Rank", static_cast<int64_t>(i + 1)},
                       {"RankClass", RankClass(i)},
                       {"Name", p.name},
                       {"Qty", p.qty},
                       {"Revenue", Money(p.revenue)}});
  }
  view::Model promos = view::Model::array();
  for (const auto& p : ind.promotions) {
    promos.push_back({{"Name", p.name}, {"Count", p.count}, {"Discount", Money(p.discount)}});
  }
  return {{"Sales", ind.kpi.total_sales},
          {"HasSales", ind.kpi.total_sales > 0},
          {"Revenue", Money(ind.kpi.total_revenue)},
          {"AvgTicket", Money(ind.kpi.avg_ticket)},
          {"Discount", Money(ind.kpi.total_discount)},
          {"Items", ind.kpi.total_items},
          {"UnitsPerSale", ind.units_per_sale},
          {"Payments", std::move(payments)},
          {"Categories", std::move(categories)},
          {"Ranking", std::move(ranking)},
          {"Promotions", std::move(promos)}};
}

// The links between the pages of the per-line and per-sale groupings, and which rows show;
// null when the period fits one page.
view::Model PagerModel(const PanelData& d) {
  // Dereferenced without a test, so the page must be set; PanelPageModel calls this only when it
  // is.
  const report::RowPage& p = *d.page;
  if (!p.has_prev && !p.has_next) return nullptr;
  const report::SalesScope& s = d.scope;
  // Every link repeats the filters and the grouping, since the next request knows only what its
  // address carries. `name` is the parameter that says where to read from, and `position` is the
  // row number the new page starts at; zero or less means not known and is sent as empty text.
  auto link = [&](std::string_view name, const std::string& value, int64_t position) {
    const std::string pos = position > 0 ? std::to_string(position) : std::string();
    return screen::Target("/panel/productos", {{"from", s.from_date},
                                               {"to", s.to_date},
                                               {"group", d.group},
                                               {"branch", s.branch},
                                               {"terminal", s.terminal},
                                               {name, value},
                                               {"pos", pos}});
  };
  // Rows on this page only; the count for the whole report is totals.rows.
  const int64_t shown = static_cast<int64_t>(d.report.rows.size());
  view::Model m = view::Model::object();
  // The first page is asked for as "after" with an empty key, meaning no row comes before it, and
  // with no position.
  m["FirstURL"] = p.has_prev ? link("after", "", 0) : std::string();
  // The previous page ends just before this page's first row. If the page size were 100, a page
  // starting at row 201 would link to position 101 and one starting at 101 to position 1; a start
  // of 100 or less would send no position, as the subtraction would reach zero or below.
  m["PrevURL"] = p.has_prev ? link("before", report::RowKeyText(p.first),
                                   p.first_shown > report::kReportPageSize
                                       ? p.first_shown - report::kReportPageSize
                                       : 0)
                            : std::string();
  // The next page starts right after the rows shown: from row 101 with 100 rows, position 201. An
  // unknown start stays unknown instead of becoming a false low number.
  m["NextURL"] = p.has_next ? link("after", report::RowKeyText(p.last),
                                   p.first_shown > 0 ? p.first_shown + shown : 0)
                            : std::string();
  // The last page is named by a flag and not by a row key, and its link carries no position.
  m["LastURL"] = p.has_next ? link("last", "1", 0) : std::string();
  // The end is inclusive, hence the minus one: 37 rows starting at 201 read "Mostrando 201–237 de
  // 237" when the report has 237. Without a known start the text is left empty.
  m["Showing"] = p.first_shown > 0 ? "Mostrando " + std::to_string(p.first_shown) + "–" +
                                         std::to_string(p.first_shown + shown - 1) + " de " +
                                         std::to_string(d.report.totals.rows)
                                   : std::string();
  return m;
}

}  // namespace

// Each chart gets parallel arrays filled in one loop, so entry i of the labels belongs to entry i
// of every other array in that chart. A new series must be pushed in the same loop to keep that
// pairing. With no data the arrays are empty but still present.
std::string PanelChartData(const report::SalesIndicators& ind) {
  auto pesos = [](money::Amount a) { return view::RawMoney(a); };
  json::Value trend = {{"labels", json::Value::array()},
                       {"counts", json::Value::array()},
                       {"revenue", json::Value::array()}};
  for (const auto& d : ind.daily_trend) {
    trend["labels"].push_back(d.date);
    trend["counts"].push_back(d.count);
    trend["revenue"].push_back(pesos(d.revenue));
  }
  json::Value payments = {{"labels", json::Value::array()}, {"values", json::Value::array()}};
  for (const auto& p : ind.payments) {
    payments["labels"].push_back(PaymentLabel(p.method));
    payments["values"].push_back(pesos(p.amount));
  }
  json::Value hours = {{"labels", json::Value::array()}, {"counts", json::Value::array()}};
  for (const auto& h : ind.by_hour) {
    // Hour 7 becomes "07:00". The buffer holds even the longest 32-bit value, 14 characters and
    // the terminator, and snprintf would cut the text rather than overrun.
    char label[16];
    std::snprintf(label, sizeof label, "%02d:00", static_cast<int>(h.hour));
    hours["labels"].push_back(label);
    hours["counts"].push_back(h.count);
  }
  json::Value weekdays = {{"labels", json::Value::array()},
                          {"counts", json::Value::array()},
                          {"revenue", json::Value::array()}};
  for (const auto& d : ind.by_day) {
    weekdays["labels"].push_back(d.day);
    weekdays["counts"].push_back(d.count);
    weekdays["revenue"].push_back(pesos(d.revenue));
  }
  json::Value top = {{"labels", json::Value::array()}, {"units", json::Value::array()}};
  for (const auto& p : ind.top_products) {
    top["labels"].push_back(p.name);
    top["units"].push_back(p.qty);
  }
  json::Value doc = {{"trend", std::move(trend)},
                     {"payments", std::move(payments)},
                     {"hours", std::move(hours)},
                     {"weekdays", std::move(weekdays)},
                     {"top", std::move(top)}};
  return json::Write(doc);
}

view::Model ProductTableModel(std::string_view group, const report::ProductReport& rep) {
  std::vector<Column> cols = LeadColumns(group);
  // Must be taken before the money columns are appended. For "detail" it is 6 out of 11 columns,
  // so "TOTAL" covers those six and the sums fall under their own headings.
  const size_t span = cols.size();
  for (const auto& c : MoneyColumns()) cols.push_back(c);
  view::Model headings = view::Model::array();
  for (const auto& c : cols) headings.push_back({{"Text", c.heading}, {"Num", c.num}});
  view::Model rows = view::Model::array();
  for (const auto& r : rep.rows) {
    view::Model cells = view::Model::array();
    for (const auto& c : cols) {
      // The number and bold flags are repeated on each cell, so a row can be drawn without looking
      // back at its column.
      cells.push_back({{"Text", c.value(r)}, {"Num", c.num}, {"Bold", c.bold}});
    }
    rows.push_back({{"Cells", std::move(cells)}});
  }
  // The totals come from the report and are not added up from the rows above, which may be a
  // single page of it.
  return {{"Headings", std::move(headings)},         {"Rows", std::move(rows)},
          {"TotalSpan", static_cast<int64_t>(span)}, {"Quantity", rep.totals.quantity},
          {"Subtotal", Money(rep.totals.subtotal)},  {"Discount", Money(rep.totals.discount)},
          {"Total", Money(rep.totals.total)}};
}

view::Model PanelPageModel(const config::Config& cfg, const PanelData& d) {
  const report::SalesScope& s = d.scope;
  // Branches and terminals are different types; copying both into id and name pairs lets Options
  // serve the two lists.
  std::vector<std::pair<std::string, std::string>> branches, terminals;
  for (const auto& b : d.branches) branches.emplace_back(b.id, b.name);
  for (const auto& t : d.terminals) terminals.emplace_back(t.id, t.name);
  view::Model groups = view::Model::array();
  for (const auto& g : report::kReportGroupLabels) {
    // These keys are lower case, unlike the others in the model, and must be read with that exact
    // spelling.
    groups.push_back({{"key", std::string(g.key)},
                      {"label", std::string(g.label)},
                      {"Selected", g.key == d.group}});
  }
  // Carries the filters and the grouping but no page position, so the link is the same from
  // whichever page it is drawn on.
  auto product_export = [&](const char* format) {
    return screen::Target("/panel/productos/export", {{"format", format},
                                                      {"from", s.from_date},
                                                      {"to", s.to_date},
                                                      {"group", d.group},
                                                      {"branch", s.branch},
                                                      {"terminal", s.terminal}});
  };
  // The grouping is left out because it shapes the product table and plays no part in the bars
  // section.
  auto bars_export = [&](const char* format) {
    return screen::Target("/panel/barras/export", {{"format", format},
                                                   {"from", s.from_date},
                                                   {"to", s.to_date},
                                                   {"branch", s.branch},
                                                   {"terminal", s.terminal}});
  };
  view::Model m = view::Model::object();
  m["Config"] = ConfigModel(cfg);
  m["From"] = s.from_date;
  m["To"] = s.to_date;
  m["Branch"] = s.branch;
  m["Terminal"] = s.terminal;
  m["HasBranches"] = !branches.empty();
  m["Branches"] = Options(branches, s.branch);
  m["HasTerminals"] = !terminals.empty();
  m["Terminals"] = Options(terminals, s.terminal);
  m["Group"] = d.group;
  m["GroupLabel"] = std::string(report::ReportGroupLabel(d.group));
  m["GroupOptions"] = std::move(groups);
  m["Totals"] = {{"Rows", d.report.totals.rows},
                 {"Quantity", d.report.totals.quantity},
                 {"Discount", Money(d.report.totals.discount)},
                 {"Total", Money(d.report.totals.total)}};
  // Looks at the rows held for display, whereas Totals.Rows above is the report's own count.
  m["HasRows"] = !d.report.rows.empty();
  m["Table"] = ProductTableModel(d.group, d.report);
  // Both arms need the same type, so the absent pager is written as an explicit null model.
  m["Pages"] = d.page ? PagerModel(d) : view::Model(nullptr);
  m["Bars"] = BarsModel(d.bars);
  m["Indicators"] = IndicatorsModel(d.indicators);
  m["ChartData"] = PanelChartData(d.indicators);
  m["ProductExportXlsx"] = product_export("xlsx");
  m["ProductExportJson"] = product_export("json");
  m["BarsExportXlsx"] = bars_export("xlsx");
  m["BarsExportJson"] = bars_export("json");
  return m;
}

}  // namespace pos::handler
