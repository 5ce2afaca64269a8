/*
 * Turns the loaded history and shifts into the models the templates draw, with money, dates and
 * labels already written as text. SaleModel makes one row, SalesHistoryPartialModel adds the
 * totals, links and paging around the rows, and SalesHistoryPageModel nests that partial inside
 * the page beside the shifts. The modal and the page thus show the same listing from the same
 * code. Nothing is read from storage here, and the views passed in are left unchanged.
 */
#include "handler/till/history/history_page.h"

#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "domain/base_bars.h"
#include "domain/enums.h"
#include "domain/status_labels.h"
#include "handler/common/view/funcs.h"
#include "server/http.h"

namespace pos::handler {

namespace {

std::string Day(const Time& t) {
  return view::DayMonthYear(t);
}
std::string Clock(const Time& t, bool seconds) {
  return view::ClockTime(t, seconds);
}

// A status that is neither completed nor voided, an unknown one included, is shown as a warning,
// so a new status never looks like a finished sale.
std::string StatusClass(std::string_view status) {
  if (status == domain::kSaleStatusCompleted) return "ok";
  if (status == "voided") return "bad";
  return "warn";
}

// An id without a name is returned as it is, so the row still says something. The first match wins
// when an id is listed twice.
std::string Lookup(const std::vector<std::pair<std::string, std::string>>& names,
                   const std::string& id) {
  for (const auto& [k, v] : names) {
    if (k == id) return v;
  }
  return id;
}

view::Model SaleModel(const domain::Sale& s, const SalesHistoryView& v) {
  view::Model lines = view::Model::array();
  view::Model bars = view::Model::array();
  for (const auto& item : s.items) {
    view::Model addons = view::Model::array();
    for (const auto& a : item.addons) {
      std::string text = "+ ";
      if (a.base_bar_units > 0) {
        // The add-on with the id "base-bars" is worded simply as base; another add-on measured in
        // bars keeps its own name.
        text += domain::FormatBaseBars(a.base_bar_units) +
                (a.addon_id == "base-bars" ? std::string(" base") : " " + a.name);
        // Bars are listed a second time per sale, next to the product they belong to, since this
        // list is drawn apart from the lines.
        bars.push_back(
            {{"Text", domain::FormatBaseBars(a.base_bar_units) + " — " + item.product_name}});
      } else {
        text += std::to_string(a.quantity) + "x " + a.name;
      }
      // The amount shown is the add-on's price as stored, not multiplied by its quantity.
      if (a.price.IsPositive()) text += " (+" + view::MoneyFmt(a.price) + ")";
      addons.push_back({{"Text", text}});
    }
    lines.push_back({{"Text", std::to_string(item.quantity) + "x " + item.product_name},
                     {"Addons", std::move(addons)}});
  }
  // The terminal name saved with the sale comes first; a blank one falls back to the configured
  // names and then to the id. The sale id is escaped because it becomes a path segment of the
  // receipt's address.
  return {{"ID", s.id},
          {"Date", Day(s.created_at)},
          {"Time", Clock(s.created_at, true)},
          {"Folio", s.folio_number},
          {"Terminal", !text::TrimSpace(s.terminal_name).empty()
                           ? s.terminal_name
                           : Lookup(v.terminal_names, s.terminal_id)},
          {"Lines", std::move(lines)},
          {"Bars", std::move(bars)},
          {"Total", view::MoneyFmt(s.total)},
          {"Status", domain::SaleStatusLabel(s.status)},
          {"StatusClass", StatusClass(s.status)},
          {"Synced", s.synced_at.has_value()},
          {"ReceiptURL", "/pos/receipt/" + server::EscapePath(s.id)}};
}

}  // namespace

view::Model SalesHistoryPartialModel(const SalesHistoryView& v) {
  view::Model sales = view::Model::array();
  for (const auto& s : v.sales) sales.push_back(SaleModel(s, v));
  // Either date alone is enough to call it a custom range, and dates win over the scope. Without
  // dates, the current scope names the shift and anything else names the limit, as in "Ultimas 50
  // ventas" for a limit of 50.
  std::string reach = !v.from_date.empty() || !v.to_date.empty() ? "Rango personalizado"
                      : v.scope == "current"                     ? "Jornada actual"
                                             : "Ultimas " + std::to_string(v.limit) + " ventas";
  view::Model m = view::Model::object();
  m["Standalone"] = v.standalone;
  m["ScopeTitle"] = v.scope_title;
  m["Scope"] = v.scope;
  m["IsAll"] = v.scope == "all";
  m["IsCurrent"] = v.scope == "current";
  // Both conditions are needed: the scope can be current with no shift to read, and the text is
  // then empty.
  m["ShiftOpenedAt"] = v.scope == "current" && v.shift
                           ? Day(v.shift->opened_at) + " " + Clock(v.shift->opened_at, false)
                           : std::string();
  m["HasOpenShift"] = v.has_open_shift;
  m["CanViewFullHistory"] = v.can_view_full_history;
  m["AllURL"] = v.all_url;
  m["CurrentURL"] = v.current_url;
  m["ClearURL"] = v.clear_url;
  m["ExportJSONURL"] = v.export_json_url;
  m["ExportExcelURL"] = v.export_excel_url;
  m["HistoryURL"] = v.history_url;
  m["BackURL"] = v.back_url;
  m["FromDate"] = v.from_date;
  m["ToDate"] = v.to_date;
  m["Message"] = v.message;
  m["Count"] = v.count;
  m["Total"] = view::MoneyFmt(v.total);
  m["HasPages"] = v.pages > 1;
  // An empty page gets no text, which avoids a range with nothing in it. With 120 sales and rows
  // 51 to 100 on screen it reads "Mostrando 51–100 de 120".
  m["Showing"] = v.sales.empty()
                     ? std::string()
                     : "Mostrando " + std::to_string(v.first_shown) + "–" +
                           std::to_string(v.last_shown) + " de " + std::to_string(v.count);
  m["PrevURL"] = v.prev_url;
  m["NextURL"] = v.next_url;
  m["Reach"] = reach;
  // Must stay ahead of the next line, which moves the rows out of `sales`.
  m["HasSales"] = !sales.empty();
  m["Sales"] = std::move(sales);
  return m;
}

view::Model SalesHistoryPageModel(const config::Config& cfg, const SalesHistoryView& v,
                                  const ShiftsTab& tab) {
  view::Model shifts = view::Model::array();
  for (const auto& s : tab.shifts) {
    const bool closed = s.status == domain::kShiftStatusClosed;
    // The dash stands for a shift with no recorded difference; a difference of zero is found in
    // the list and shown as money, so the two can be told apart.
    std::string diff = "—";
    for (const auto& [id, amount] : tab.differences) {
      if (id == s.id) diff = view::MoneyFmt(amount);
    }
    // Escaped once and used in both addresses below; the comparison above needs the raw id.
    const std::string id = server::EscapePath(s.id);
    // Open and closed are tested separately, so a shift in some other state is neither, and its
    // cash and report link follow the rule for one that is not closed.
    shifts.push_back(
        {{"Open", s.status == domain::kShiftStatusOpen},
         {"Closed", closed},
         {"Cashier", Lookup(tab.cashier_names, s.cashier_id)},
         {"OpenedAt", Day(s.opened_at) + " " + Clock(s.opened_at, false)},
         {"ClosedAt",
          s.closed_at ? Day(*s.closed_at) + " " + Clock(*s.closed_at, false) : std::string("—")},
         {"TotalSales", view::MoneyFmt(s.total_sales)},
         {"Transactions", s.total_transactions},
         // An open shift has no counted cash yet.
         {"ClosingCash", closed ? view::MoneyFmt(s.closing_cash) : std::string("—")},
         {"Difference", diff},
         // A closed shift's report is its Z; an open one's, its X of the figures so far.
         {"ReportURL", "/shift/report/" + id + (closed ? "?kind=z" : "")},
         {"EmailURL", "/shift/report/" + id + "/email"}});
  }
  view::Model partial = SalesHistoryPartialModel(v);
  // Names the template the nested model is drawn with, the same one the modal renders directly.
  partial["@template"] = "partials/sales_history.html";
  view::Model m = view::Model::object();
  m["Config"] = {{"Company", {{"Name", cfg.company.name}}},
                 {"Branch", {{"Name", cfg.branch.name}}}};
  m["History"] = std::move(partial);
  // Counted before the list is moved into the model; the count comes from the tab, so it equals
  // the number of rows built above.
  m["ShiftCount"] = static_cast<int64_t>(tab.shifts.size());
  m["Shifts"] = std::move(shifts);
  return m;
}

}  // namespace pos::handler
