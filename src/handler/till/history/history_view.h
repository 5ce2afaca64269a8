#pragma once
// The sales history's view model: for everybody the sales of this till's open shift, for root
// and admin also the newest sales of the whole database or those of a date range. One model
// feeds the page "/pos/history", the selling screen's modal "/pos/sales/history" and the
// downloads "/pos/sales/export". Nothing here writes.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/money/amount.h"
#include "domain/people.h"
#include "domain/sales.h"
#include "domain/shifts.h"

namespace pos::handler {

inline constexpr int64_t kHistoryLimit = 100;
// Sales per page of the history, and per read of an export.
inline constexpr int64_t kHistoryPageSize = 100;
inline constexpr int64_t kHistoryExportBatch = 500;
inline constexpr char kHistoryPagePath[] = "/pos/history";
inline constexpr char kHistoryPartialPath[] = "/pos/sales/history";
inline constexpr char kHistoryExportPath[] = "/pos/sales/export";
inline constexpr char kHistoryNoShiftMessage[] =
    "No hay una jornada abierta para mostrar ventas de ese turno.";
inline constexpr char kHistoryLoadFailed[] = "No se pudo cargar el historial de ventas: ";

// What the history reads, as plain calls so that the screens and the tests wire what they have.
struct SalesHistorySource {
  std::function<Result<std::optional<domain::Shift>>()> current_shift;  // this till's open shift
  std::function<Result<std::vector<domain::Sale>>(const domain::SaleFilter&)> list_sales;
  std::function<Result<domain::Sale>(const std::string& id)> get_sale;
  // Count and completed total of a listing without its paging; without it they come from
  // reading the whole listing.
  std::function<Result<domain::SaleTotals>(const domain::SaleFilter&)> sale_totals;
  // Optional (the exports): the lines of many sales at once, by sale id; without it each sale
  // is read on its own.
  std::function<Result<std::map<std::string, std::vector<domain::SaleItem>>>(
      const std::vector<std::string>& sale_ids)>
      lines_of;
  // Optional (the page's shifts tab): every shift, newest opening first; every cashier.
  std::function<Result<std::vector<domain::Shift>>()> list_shifts;
  std::function<Result<std::vector<domain::Cashier>>()> list_cashiers;
  // Counts each open shift's figures as they stand; unset: the stored figures.
  std::function<void(std::vector<domain::Shift>&)> show_open_figures;
};

// What a request asks: the first "scope", "from" and "to" values, the session's role
// (cajero without a session) and the page (the first when empty or not a number).
struct SalesHistoryQuery {
  std::string scope;
  std::string from;
  std::string to;
  std::string role;
  std::string page{};
};

struct SalesHistoryView {
  // The page shown: newest first, lines and payments filled where readable.
  std::vector<domain::Sale> sales;
  std::string scope;  // "current" or "all"
  std::string scope_title;
  // Of the whole listing, every page: the sales, and the money of the completed ones only (a
  // voided sale brought no money in).
  int64_t count = 0;
  money::Amount total;
  int64_t limit = kHistoryLimit;
  int64_t page = 1, pages = 1;
  int64_t first_shown = 0, last_shown = 0;  // 1-based positions of the page's sales
  std::string prev_url, next_url;           // empty on the first and on the last page
  // What the listing selects (without paging), and whether there is one at all.
  domain::SaleFilter listing;
  bool listed = false;
  bool has_open_shift = false;
  std::optional<domain::Shift> shift;
  std::string message;
  std::string from_date, to_date;  // trimmed, as received; empty when not in force
  std::string all_url, current_url, clear_url, export_json_url, export_excel_url;
  std::string history_url;
  bool standalone = false;
  std::string back_url = "/pos";
  bool can_view_full_history = false;
  // Terminal id → name, for the terminals whose name is known; others show their id.
  std::vector<std::pair<std::string, std::string>> terminal_names;
};

// "Ultimas 100 ventas registradas" / "Ventas de la jornada abierta", then " desde dd/mm/yyyy"
// and " hasta dd/mm/yyyy" for the dates given.
std::string BuildSalesScopeTitle(std::string_view scope, std::string_view from,
                                 std::string_view to);
// yyyy-mm-dd as dd/mm/yyyy; any other text unchanged.
std::string FormatSalesDateLabel(std::string_view date);
// base, "?" and the non-empty values of format, from, scope and to (in that order), encoded.
std::string BuildSalesHistoryURL(std::string_view base, std::string_view scope,
                                 std::string_view from, std::string_view to,
                                 std::string_view format);

// The same with the page number, left out for the first page.
std::string BuildSalesHistoryPageURL(std::string_view base, std::string_view scope,
                                     std::string_view from, std::string_view to, int64_t page);

// The model of a request, or the text of what was wrong with its dates or the sale listing.
// Without `with_page` the sales of the page are not read (the exports walk them).
Result<SalesHistoryView> LoadSalesHistory(const SalesHistorySource& source,
                                          const SalesHistoryQuery& query, std::string_view base,
                                          bool standalone, bool with_page = true);
// Every sale of the view's listing, newest first, with its lines (payments only when each sale
// is read on its own), read a batch at a time; stops early when `each` returns false.
Status ForEachHistorySale(const SalesHistorySource& source, const SalesHistoryView& view,
                          const std::function<bool(const domain::Sale&)>& each);
// The empty model shown when loading failed.
SalesHistoryView DefaultSalesHistoryView(std::string_view base, bool standalone);

// The page's shifts tab.
struct ShiftsTab {
  std::vector<domain::Shift> shifts;
  std::vector<std::pair<std::string, std::string>> cashier_names;  // id -> name
  // Closing cash minus expected cash, for closed shifts only.
  std::vector<std::pair<std::string, money::Amount>> differences;
};
ShiftsTab LoadShiftsTab(const SalesHistorySource& source, const SalesHistoryView& view);

}  // namespace pos::handler
