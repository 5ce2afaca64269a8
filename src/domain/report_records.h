#pragma once
// The records of the sales panel's reports, as the stored sales give them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "domain/money/amount.h"

namespace pos::report {

// One row of the product report; each grouping fills the fields it has.
struct ReportRow {
  std::string day;   // yyyy-mm-dd
  std::string time;  // hh:mm:ss
  int64_t folio_number = 0;
  std::string sale_id;
  std::string product_name;
  std::string sku;
  std::string category;
  int64_t sales_count = 0;  // distinct sales in the row
  int64_t quantity = 0;
  money::Amount subtotal;
  money::Amount discount;
  money::Amount total;
  std::string subtotal_text;
  std::string discount_text;
  std::string total_text;
  double percent = 0;
  std::string percent_text;
  // The product identifier that looks up the category; not shown.
  std::string product_id;
};

// Where a row of the per-line or per-sale grouping stands in their order (time, folio, sale,
// then the line's place and row number): what a page starts after or ends before.
struct RowKey {
  std::string created_at;  // as stored
  int64_t folio_number = 0;
  std::string sale_id;
  int64_t sort_order = 0;  // per line only
  int64_t line = 0;        // the line's row number; per line only
};

struct ReportTotals {
  int64_t rows = 0;
  int64_t quantity = 0;
  money::Amount subtotal;
  money::Amount discount;
  money::Amount total;
};

// The lines of one product in one sale, summed: what the per-category grouping adds up.
struct ProductSaleSums {
  std::string product_id;
  std::string sale_id;
  int64_t quantity = 0;
  money::Amount subtotal;
  money::Amount discount;
  money::Amount total;
};

// One sold line as the bars report reads it.
struct ItemBars {
  std::string product_id;
  std::string product_name;
  std::string sku;
  int64_t quantity = 0;
  int64_t addon_bars = 0;  // half-bar units stored on the line's add-ons
};

// The sold lines of one product id and name summed as the bars report counts them: lines whose
// add-ons carry bars, and lines that take the name's default size.
struct BarSums {
  std::string product_id;
  std::string product_name;
  std::string sku;
  int64_t bar_lines = 0;
  int64_t bar_units = 0;
  int64_t bars = 0;  // half bars stored on the add-ons
  int64_t plain_lines = 0;
  int64_t plain_units = 0;
  int64_t plain_weight = 0;  // quantities, each at least 1
};

// The lines of one product id summed over a period.
struct ProductSums {
  std::string product_id;
  int64_t quantity = 0;
  money::Amount subtotal;
  money::Amount discount;
  money::Amount total;
};

// What the per-category grouping reads: per-product sums, and per category the sales holding
// any of its products.
struct SoldProducts {
  std::vector<ProductSums> products;
  std::map<std::string, int64_t> category_sales;
  bool ok = true;
};

struct BarsRow {
  std::string product_name;
  std::string sku;
  std::string category;
  int64_t units = 0;
  int64_t half_bars = 0;
  std::string bars;
};

struct BarsTotals {
  int64_t products = 0;
  int64_t units = 0;
  int64_t half_bars = 0;
};

struct DashKPI {
  int64_t total_sales = 0;
  money::Amount total_revenue;
  money::Amount avg_ticket;
  money::Amount total_discount;
  int64_t total_items = 0;
};

struct PaymentBreak {
  std::string method;
  int64_t count = 0;
  money::Amount amount;
};

struct HourStat {
  int64_t hour = 0;
  int64_t count = 0;
  money::Amount revenue;
};

struct DayStat {
  std::string day;  // Spanish weekday name
  int64_t count = 0;
  money::Amount revenue;
};

struct ProductRank {
  std::string name;
  int64_t qty = 0;
  money::Amount revenue;
};

struct PromoStat {
  std::string name;
  int64_t count = 0;
  money::Amount discount;
};

struct DailyTrend {
  std::string date;
  int64_t count = 0;
  money::Amount revenue;
};

struct SalesIndicators {
  DashKPI kpi;
  std::string units_per_sale = "0.0";
  std::vector<PaymentBreak> payments;
  std::vector<HourStat> by_hour;
  std::vector<DayStat> by_day;
  std::vector<ReportRow> categories;
  std::vector<ProductRank> top_products;
  std::vector<PromoStat> promotions;
  std::vector<DailyTrend> daily_trend;
};

}  // namespace pos::report
