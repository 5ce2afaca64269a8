#pragma once
// What the sales panel reads from the stored sales and the master data. A report never fails a
// request: an implementation answers a failing query with what it read before the failure (an
// empty list when nothing), and a query whose result it could not read with `ok` false.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/report_records.h"
#include "domain/report_scope.h"

namespace pos::report {

// Product identifier -> category name (empty names are kept; the look-up decides).
using CategoryMap = std::unordered_map<std::string, std::string>;

template <class T>
struct Listed {
  std::vector<T> rows;
  bool ok = true;  // false when the query failed
};

// Adds `sales` sales that hold the products `product_ids` (joined by `separator`) to each
// category any of them belongs to, once per category.
void CountSaleCategories(const CategoryMap& cats, std::string_view product_ids, char separator,
                         int64_t sales, std::map<std::string, int64_t>& counts);

inline constexpr std::string_view kNoCategory = "Sin categoría";

// The category of a product: the stored name, or "Sin categoría" when the product is unknown
// or its category name is empty.
std::string CategoryOf(const CategoryMap& categories, const std::string& product_id);

// The lines summed per product id and name, the first line's SKU kept.
std::vector<BarSums> SumBars(const std::vector<ItemBars>& lines);

// A walk over the rows of the per-line ("detail") or per-sale ("sale") grouping in their order,
// or backward from the end; strictly past `past` when given (after it forward, before it
// backward); at most `limit` rows (0: every row).
struct RowWalk {
  bool lines = true;
  SalesScope scope;
  std::optional<RowKey> past;
  bool backward = false;
  int64_t limit = 0;
};
// Gets each row with its key; returning false stops the walk.
using RowVisitor = std::function<bool(ReportRow& row, const RowKey& key)>;

class SalesReportSource {
 public:
  virtual ~SalesReportSource() = default;

  virtual std::vector<BranchOption> Branches() const = 0;
  virtual std::vector<TerminalOption> Terminals() const = 0;
  virtual CategoryMap CategoryByProduct() const = 0;

  // Rows with the product identifier set where the grouping has one; texts and categories unset.
  virtual std::vector<ReportRow> Detail(const SalesScope& scope) const = 0;
  virtual std::vector<ReportRow> ByProduct(const SalesScope& scope) const = 0;
  // Per product and sale; only the defaults of SalesByProduct and SoldBars read these two.
  virtual Listed<ProductSaleSums> ByProductAndSale(const SalesScope&) const { return {}; }
  virtual std::vector<ReportRow> ByDay(const SalesScope& scope) const = 0;
  virtual std::vector<ReportRow> BySale(const SalesScope& scope) const = 0;

  // The rows of Detail or BySale one at a time, as a walk asks; false when the query failed.
  // By default read from those two whole, each sale's lines keyed by their place in it.
  virtual bool WalkRows(const RowWalk& walk, const RowVisitor& each) const;
  // What the whole period of the per-line or per-sale grouping adds up to; by default the
  // totals of those two.
  virtual ReportTotals RowTotals(bool lines, const SalesScope& scope) const;

  virtual std::vector<ItemBars> SoldLines(const SalesScope&) const { return {}; }

  // Summed forms of the two above; by default worked out from them.
  virtual SoldProducts SalesByProduct(const SalesScope& scope, const CategoryMap& cats) const;
  virtual std::vector<BarSums> SoldBars(const SalesScope& scope) const;

  // Indicators. KPI leaves the average ticket to the caller.
  virtual DashKPI Kpi(const SalesScope& scope) const = 0;
  virtual std::vector<PaymentBreak> Payments(const SalesScope& scope) const = 0;
  virtual std::vector<HourStat> ByHour(const SalesScope& scope) const = 0;
  virtual std::vector<DayStat> ByWeekday(const SalesScope& scope) const = 0;
  virtual std::vector<ProductRank> TopProducts(const SalesScope& scope, int64_t limit) const = 0;
  virtual std::vector<PromoStat> Promotions(const SalesScope& scope) const = 0;
  virtual std::vector<DailyTrend> DailyTrendRows(const SalesScope& scope) const = 0;
};

}  // namespace pos::report
