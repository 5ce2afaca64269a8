/*
 * Answers the sales panel by turning a scope of days and filters into SQL and copying the rows
 * into report structs. The summed views take their FROM and WHERE from Summary and read the
 * per-day tables, while Detail, BySale and WalkRows go through RowsQuery to the sales and their
 * lines. Both routes end in Each, which binds arguments by position, so text and arguments have to
 * grow in the same order. SalesByProduct also needs the map that CategoryByProduct reads from the
 * master data. Only WalkRows and SalesByProduct tell the caller that a read failed.
 */
#include "repository/sqlite/sales_report_store.h"

#include <string_view>
#include <type_traits>

namespace pos::sqlite {

namespace {

using report::SalesScope;

// Runs `sql` with the arguments bound in order and hands every row to fn(Row&); a fn that
// returns bool stops the reading by returning false. Returns false when the statement failed
// (the rows read before the failure have been handed over).
template <class Fn>
bool Each(const db::Database& database, const std::string& sql,
          const std::vector<std::string>& args, Fn&& fn) {
  if (!database) return false;
  auto st = database.WithConn([&](db::Conn& c) -> Status {
    auto stmt = c.Prepare(sql);
    if (!stmt) return Fail(stmt.error());
    // SQLite numbers its parameters from 1, so args[0] goes to the first question mark. The
    // arguments are strings, which is why statements that need a number cast the parameter back.
    for (size_t i = 0; i < args.size(); ++i) {
      if (auto b = stmt->Bind(static_cast<int>(i) + 1, args[i]); !b) return b;
    }
    for (;;) {
      auto more = stmt->Step();
      if (!more) return Fail(more.error());
      if (!*more) return {};
      db::Row row = stmt->CurrentRow();
      // The callback's return type is settled at compile time: a callback returning void reads to
      // the end, one returning bool can stop early. Stopping is success, so Each still returns
      // true then.
      if constexpr (std::is_same_v<decltype(fn(row)), bool>) {
        if (!fn(row)) return {};
      } else {
        fn(row);
      }
    }
  });
  return static_cast<bool>(st);
}

// A statement's FROM and WHERE text and its arguments.
struct Clause {
  std::string text;
  std::vector<std::string> args;
};

// A line net of its share of the cart-level discounts: the share moves from the total to the
// discount, so the lines of a period add up to what its sales charged.
constexpr std::string_view kLineDiscount = "(COALESCE(si.discount,0) + si.cart_discount_share)";
// Example: a line with total 95, discount 5 and a share of 2 reads as total 93 and discount 7. The
// two still add up to 100, so the subtotal needs no change.
constexpr std::string_view kLineTotal = "(si.total - si.cart_discount_share)";

// " FROM <summary table> WHERE <days of the period, filters>": a summary row holds one day,
// and a sale's day is the first ten characters of its stored time, as the period compares.
Clause Summary(std::string_view table, const SalesScope& scope) {
  // The filter text lands straight after the BETWEEN, so it has to bring its own AND, and its
  // arguments follow the two dates for the same reason. Both dates are inside the period. The
  // clause ends within the WHERE, so a caller can add another AND condition or go on with GROUP
  // BY.
  report::SqlFilter extra = scope.Extra("");
  std::vector<std::string> args{scope.from_date, scope.to_date};
  for (auto& a : extra.args) args.push_back(std::move(a));
  return {" FROM " + std::string(table) + " WHERE day BETWEEN ? AND ?" + extra.text,
          std::move(args)};
}

}  // namespace

// One option per branch that has sales. An empty name sorts below any other text, so MAX picks a
// filled name if one of the branch's tills has it; with none, the id serves as the name.
std::vector<report::BranchOption> SalesReportStore::Branches() const {
  std::vector<report::BranchOption> out;
  Each(tx_,
       "SELECT branch_id, COALESCE(NULLIF(MAX(branch_name),''), branch_id) AS name FROM "
       "panel_tills WHERE branch_id <> '' AND sales <> 0 GROUP BY branch_id ORDER BY name",
       {}, [&](db::Row& r) {
         report::BranchOption b{r.TextOrEmpty(0), r.TextOrEmpty(1)};
         if (r.Ok()) out.push_back(std::move(b));
       });
  return out;
}

// Names fall back to the id as in Branches. A terminal seen under several branches gives one
// option, carrying the highest branch id by text order.
std::vector<report::TerminalOption> SalesReportStore::Terminals() const {
  std::vector<report::TerminalOption> out;
  Each(tx_,
       "SELECT terminal_id, COALESCE(NULLIF(MAX(terminal_name),''), terminal_id) AS name, "
       "COALESCE(MAX(branch_id),'') FROM panel_tills WHERE terminal_id <> '' AND sales <> 0 "
       "GROUP BY terminal_id ORDER BY name",
       {}, [&](db::Row& r) {
         report::TerminalOption t{r.TextOrEmpty(0), r.TextOrEmpty(1), r.TextOrEmpty(2)};
         if (r.Ok()) out.push_back(std::move(t));
       });
  return out;
}

// The LEFT JOIN keeps products whose category is unset or no longer exists; they get the 'Sin
// categoría' label instead of dropping out of the map.
report::CategoryMap SalesReportStore::CategoryByProduct() const {
  report::CategoryMap out;
  Each(mt_,
       "SELECT p.id, COALESCE(c.name, 'Sin categoría') FROM products p "
       "LEFT JOIN categories c ON p.category_id = c.id",
       {}, [&](db::Row& r) {
         std::string id = r.TextOrEmpty(0);
         std::string name = r.TextOrEmpty(1);
         if (r.Ok()) out[std::move(id)] = std::move(name);
       });
  return out;
}

namespace {

// The lines of a walk in its order, from past its key; the per-sale rows are summed from them
// as they pass, a sale's lines coming together.
Clause RowsQuery(const report::RowWalk& walk) {
  // The key's time also goes to the scope's filter as a bound, on the side the walk starts from.
  // It can't make the exact cut, because several sales may share one time; the row comparison
  // further down does that.
  const bool from_key = walk.past.has_value();
  const std::string at = from_key ? walk.past->created_at : std::string();
  auto where = walk.scope.Where("s", walk.backward ? "" : at, walk.backward ? at : "");
  Clause q{
      "SELECT substr(s.created_at,1,10), substr(s.created_at,12,8), s.folio_number, s.id, "
      "si.product_name, COALESCE(si.sku,''), COALESCE(si.product_id,''), si.quantity, "
      "si.subtotal, " +
          std::string(kLineDiscount) + ", " + std::string(kLineTotal) +
          ", s.created_at, COALESCE(si.sort_order,0), si.rowid FROM sales s JOIN "
          "sale_items si ON si.sale_id = s.id WHERE " +
          where.text,
      std::move(where.args)};
  const char* past = walk.backward ? " < " : " > ";
  // These are pushed after the scope's arguments because their question marks come later in the
  // text: time, folio and sale id first, then sort order and line for a per-line walk.
  if (from_key) {
    q.args.push_back(walk.past->created_at);
    q.args.push_back(std::to_string(walk.past->folio_number));
    q.args.push_back(walk.past->sale_id);
  }
  if (from_key && walk.lines) {
    q.text += std::string(
                  " AND (s.created_at, s.folio_number, s.id, COALESCE(si.sort_order,0), "
                  "si.rowid)") +
              past + "(?, CAST(? AS INTEGER), ?, CAST(? AS INTEGER), CAST(? AS INTEGER))";
    q.args.push_back(std::to_string(walk.past->sort_order));
    q.args.push_back(std::to_string(walk.past->line));
  } else if (from_key) {
    // A per-sale walk cuts on the sale alone, so the remaining lines of the sale already given
    // can't come back as a second, partial row.
    q.text += std::string(" AND (s.created_at, s.folio_number, s.id)") + past +
              "(?, CAST(? AS INTEGER), ?)";
  }
  // The columns must match the key's order and share one direction, since the row comparison is
  // lexicographic; a mixed order would skip or repeat rows on resuming. The rowid settles ties
  // between lines with equal sort order.
  const char* dir = walk.backward ? " DESC" : "";
  q.text += std::string(" ORDER BY s.created_at") + dir + ", s.folio_number" + dir + ", s.id" +
            dir + ", COALESCE(si.sort_order,0)" + dir + ", si.rowid" + dir;
  return q;
}

}  // namespace

// Streams rows to `each` without holding the whole period. Per line, a row is handed over as it is
// read; per sale, lines are added into `sale` until another sale id appears. Returns false only
// when the statement failed, so a walk ended by `each` or by the limit returns true.
bool SalesReportStore::WalkRows(const report::RowWalk& walk, const report::RowVisitor& each) const {
  int64_t given = 0;
  bool more = true;      // false once `each` or the limit ended the walk
  bool summing = false;  // a sale is being summed (per-sale walk)
  report::ReportRow sale;
  report::RowKey sale_key;
  auto hand = [&](report::ReportRow& row, const report::RowKey& key) {
    // A limit of 0 or less means no limit. With a limit of 2 the walk ends when a third row is
    // offered, which `each` never sees.
    if (walk.limit > 0 && given == walk.limit) return more = false;
    ++given;
    return more = each(row, key);
  };
  Clause q = RowsQuery(walk);
  bool ok = Each(tx_, q.text, q.args, [&](db::Row& r) {
    report::ReportRow row;
    row.day = r.TextOrEmpty(0);
    row.time = r.TextOrEmpty(1);
    row.folio_number = r.IntOrZero(2);
    row.sale_id = r.TextOrEmpty(3);
    row.quantity = r.IntOrZero(7);
    row.subtotal = r.MoneyOrZero(8);
    row.discount = r.MoneyOrZero(9);
    row.total = r.MoneyOrZero(10);
    // Sort order and line stay 0 in a per-sale key, as resuming such a walk doesn't compare them.
    report::RowKey key{r.TextOrEmpty(11), row.folio_number, row.sale_id, 0, 0};
    if (walk.lines) {
      row.product_name = r.TextOrEmpty(4);
      row.sku = r.TextOrEmpty(5);
      row.product_id = r.TextOrEmpty(6);
      key.sort_order = r.IntOrZero(12);
      key.line = r.IntOrZero(13);
      return hand(row, key);
    }
    // This works only because the sale id is part of the ordering, which keeps a sale's lines
    // together.
    if (summing && sale.sale_id == row.sale_id) {
      sale.quantity += row.quantity;
      sale.subtotal += row.subtotal;
      sale.discount += row.discount;
      sale.total += row.total;
      return true;
    }
    // A new sale id means the previous sale is complete. It has to be handed over before `sale` is
    // overwritten, and the visitor may move from it since it is replaced right after.
    if (summing && !hand(sale, sale_key)) return false;
    summing = true;
    sale = std::move(row);
    sale_key = std::move(key);
    return true;
  });
  // No later line arrives to push out the last sale, so it is handed over here. After a failure it
  // is held back, as some of its lines may be unread.
  if (ok && more && summing) hand(sale, sale_key);
  return ok;
}

// Both groupings add up the same lines, so quantity and money come from one query and only the row
// count depends on `lines`. The sums have no GROUP BY and so give one row even for an empty
// period, where COALESCE turns NULL into 0.
report::ReportTotals SalesReportStore::RowTotals(bool lines, const SalesScope& scope) const {
  report::ReportTotals t;
  Clause products = Summary("panel_day_products", scope);
  Each(tx_,
       "SELECT COALESCE(SUM(lines),0), COALESCE(SUM(quantity),0), COALESCE(SUM(subtotal),0), "
       "COALESCE(SUM(discount),0), COALESCE(SUM(total),0)" +
           products.text,
       products.args, [&](db::Row& r) {
         t.rows = r.IntOrZero(0);
         t.quantity = r.IntOrZero(1);
         t.subtotal = r.MoneyOrZero(2);
         t.discount = r.MoneyOrZero(3);
         t.total = r.MoneyOrZero(4);
       });
  if (!lines) {
    // The per-sale rows are the sales with at least one line.
    Clause days = Summary("panel_days", scope);
    // Cleared first so that a failed second query leaves 0 and not the number of lines.
    t.rows = 0;
    Each(tx_, "SELECT COALESCE(SUM(lined),0)" + days.text, days.args,
         [&](db::Row& r) { t.rows = r.IntOrZero(0); });
  }
  return t;
}

// Every row of the period, per line or per sale, in the walk's order.
std::vector<report::ReportRow> SalesReportStore::EveryRow(bool lines,
                                                          const SalesScope& scope) const {
  std::vector<report::ReportRow> out;
  // No starting key, forward, no limit. The result is ignored, so a failure partway leaves the
  // rows read up to then.
  WalkRows({lines, scope, {}, false, 0}, [&](report::ReportRow& row, const report::RowKey&) {
    out.push_back(std::move(row));
    return true;
  });
  return out;
}

std::vector<report::ReportRow> SalesReportStore::Detail(const SalesScope& scope) const {
  return EveryRow(true, scope);
}

// Groups by name and sku, not by id: products that share both become one row under the smallest
// id, and a renamed product gets a row for each name.
std::string SalesReportStore::ByProductSql(const SalesScope& scope) {
  return "SELECT product_name, sku, MIN(product_id), SUM(sales), SUM(quantity), SUM(subtotal), "
         "SUM(discount), SUM(total)" +
         Summary("panel_day_products", scope).text +
         " GROUP BY product_name, sku HAVING SUM(lines) <> 0 ORDER BY SUM(quantity) DESC";
}

std::vector<report::ReportRow> SalesReportStore::ByProduct(const SalesScope& scope) const {
  std::vector<report::ReportRow> out;
  // Summary is built twice here, once for the text and once for the arguments; they fit because
  // both come from the same scope.
  Each(tx_, ByProductSql(scope), Summary("panel_day_products", scope).args, [&](db::Row& r) {
    report::ReportRow row;
    row.product_name = r.TextOrEmpty(0);
    row.sku = r.TextOrEmpty(1);
    row.product_id = r.TextOrEmpty(2);
    row.sales_count = r.IntOrZero(3);
    row.quantity = r.IntOrZero(4);
    row.subtotal = r.MoneyOrZero(5);
    row.discount = r.MoneyOrZero(6);
    row.total = r.MoneyOrZero(7);
    out.push_back(std::move(row));
  });
  return out;
}

// Joins two reads: money and units per product id, then the number of sales per category, worked
// out from the stored product sets and `cats`.
report::SoldProducts SalesReportStore::SalesByProduct(const SalesScope& scope,
                                                      const report::CategoryMap& cats) const {
  report::SoldProducts out;
  Clause products = Summary("panel_day_products", scope);
  bool ok = Each(tx_,
                 "SELECT product_id, SUM(quantity), SUM(subtotal), SUM(discount), SUM(total)" +
                     products.text + " GROUP BY product_id HAVING SUM(lines) <> 0",
                 products.args, [&](db::Row& r) {
                   report::ProductSums p;
                   p.product_id = r.TextOrEmpty(0);
                   p.quantity = r.IntOrZero(1);
                   p.subtotal = r.MoneyOrZero(2);
                   p.discount = r.MoneyOrZero(3);
                   p.total = r.MoneyOrZero(4);
                   out.products.push_back(std::move(p));
                 });
  // Read row by row and counted at once: a long period holds many product sets.
  Clause baskets = Summary("panel_day_baskets", scope);
  // Each stands on the left of the && so that the second query runs even after the first failed;
  // `ok` ends true only when both succeeded.
  ok = Each(tx_, "SELECT products, sales" + baskets.text + " AND sales <> 0", baskets.args,
            [&](db::Row& r) {
              std::string ids = r.TextOrEmpty(0);
              int64_t n = r.IntOrZero(1);
              // One row stands for `n` sales with the same product set, so the set is split once
              // and not once per sale.
              report::CountSaleCategories(cats, ids, '\x1f', n, out.category_sales);
            }) &&
       ok;
  out.ok = ok;
  return out;
}

// Sales are counted in one table and units and money in another, so each side is summed to one row
// per day before the join. Joined raw, a day with 3 hour rows and 2 product rows would give 6
// pairs and inflated sums. The sales counted are those with at least one line.
std::vector<report::ReportRow> SalesReportStore::ByDay(const SalesScope& scope) const {
  Clause products = Summary("panel_day_products", scope);
  Clause days = Summary("panel_days", scope);
  std::vector<std::string> args = products.args;
  // The products subquery comes first in the text, so its arguments do too; the scope's values are
  // bound twice.
  args.insert(args.end(), days.args.begin(), days.args.end());
  std::vector<report::ReportRow> out;
  Each(tx_,
       "SELECT p.day, d.lined, p.quantity, p.subtotal, p.discount, p.total FROM (SELECT day, "
       "SUM(quantity) AS quantity, SUM(subtotal) AS subtotal, SUM(discount) AS discount, "
       "SUM(total) AS total" +
           products.text +
           " GROUP BY day HAVING SUM(lines) <> 0) p JOIN (SELECT day, "
           "SUM(lined) AS lined" +
           days.text + " GROUP BY day) d ON d.day = p.day ORDER BY p.day",
       args, [&](db::Row& r) {
         report::ReportRow row;
         row.day = r.TextOrEmpty(0);
         row.sales_count = r.IntOrZero(1);
         row.quantity = r.IntOrZero(2);
         row.subtotal = r.MoneyOrZero(3);
         row.discount = r.MoneyOrZero(4);
         row.total = r.MoneyOrZero(5);
         out.push_back(std::move(row));
       });
  return out;
}

std::vector<report::ReportRow> SalesReportStore::BySale(const SalesScope& scope) const {
  return EveryRow(false, scope);
}

// Splits each product's lines into bar lines and plain ones. Plain lines are the remainder: 10
// lines with 4 bar lines give 6. Grouping by id and name gives a renamed product one row per name.
std::vector<report::BarSums> SalesReportStore::SoldBars(const SalesScope& scope) const {
  Clause c = Summary("panel_day_products", scope);
  std::vector<report::BarSums> out;
  Each(tx_,
       "SELECT product_id, product_name, MIN(sku), SUM(bar_lines), SUM(bar_units), SUM(bars), "
       "SUM(lines) - SUM(bar_lines), SUM(plain_units), SUM(plain_weight)" +
           c.text + " GROUP BY product_id, product_name HAVING SUM(lines) <> 0",
       c.args, [&](db::Row& r) {
         report::BarSums b;
         b.product_id = r.TextOrEmpty(0);
         b.product_name = r.TextOrEmpty(1);
         b.sku = r.TextOrEmpty(2);
         b.bar_lines = r.IntOrZero(3);
         b.bar_units = r.IntOrZero(4);
         b.bars = r.IntOrZero(5);
         b.plain_lines = r.IntOrZero(6);
         b.plain_units = r.IntOrZero(7);
         b.plain_weight = r.IntOrZero(8);
         out.push_back(std::move(b));
       });
  return out;
}

// Counts `sales`, which takes in sales without lines, so the figure can exceed the `lined` count
// in RowTotals. Units come from the product summary in a second query, and either query can fail
// without undoing the other.
report::DashKPI SalesReportStore::Kpi(const SalesScope& scope) const {
  report::DashKPI k;
  Clause days = Summary("panel_days", scope);
  Each(tx_,
       "SELECT COALESCE(SUM(sales),0), COALESCE(SUM(total),0), COALESCE(SUM(discount),0)" +
           days.text,
       days.args, [&](db::Row& r) {
         k.total_sales = r.IntOrZero(0);
         k.total_revenue = r.MoneyOrZero(1);
         k.total_discount = r.MoneyOrZero(2);
       });
  Clause lines = Summary("panel_day_products", scope);
  Each(tx_, "SELECT COALESCE(SUM(quantity),0)" + lines.text, lines.args,
       [&](db::Row& r) { k.total_items = r.IntOrZero(0); });
  return k;
}

std::vector<report::PaymentBreak> SalesReportStore::Payments(const SalesScope& scope) const {
  Clause c = Summary("panel_day_payments", scope);
  std::vector<report::PaymentBreak> out;
  // What each method paid for the sale: the change handed back is not revenue.
  Each(tx_,
       "SELECT method, SUM(count), SUM(paid) AS paid" + c.text +
           " GROUP BY method HAVING SUM(count) <> 0 ORDER BY paid DESC",
       c.args, [&](db::Row& r) {
         report::PaymentBreak p;
         p.method = r.TextOrEmpty(0);
         p.count = r.IntOrZero(1);
         p.amount = r.MoneyOrZero(2);
         out.push_back(std::move(p));
       });
  return out;
}

// Hours without sales are left out, not returned as zero, so the list may have gaps.
std::vector<report::HourStat> SalesReportStore::ByHour(const SalesScope& scope) const {
  Clause c = Summary("panel_days", scope);
  std::vector<report::HourStat> out;
  Each(tx_,
       "SELECT hour, SUM(sales), SUM(total)" + c.text +
           " GROUP BY hour HAVING SUM(sales) <> 0 ORDER BY hour",
       c.args, [&](db::Row& r) {
         report::HourStat h;
         h.hour = r.IntOrZero(0);
         h.count = r.IntOrZero(1);
         h.revenue = r.MoneyOrZero(2);
         out.push_back(std::move(h));
       });
  return out;
}

// Adds up the same weekday across the period: two weeks give one Monday row holding both Mondays.
// SQLite's %w runs from 0 for Sunday to 6, so the list starts with Domingo, and weekdays without
// sales are missing.
std::vector<report::DayStat> SalesReportStore::ByWeekday(const SalesScope& scope) const {
  Clause c = Summary("panel_days", scope);
  std::vector<report::DayStat> out;
  Each(tx_,
       "SELECT CASE strftime('%w', day) WHEN '0' THEN 'Domingo' "
       "WHEN '1' THEN 'Lunes' WHEN '2' THEN 'Martes' WHEN '3' THEN 'Miércoles' "
       "WHEN '4' THEN 'Jueves' WHEN '5' THEN 'Viernes' WHEN '6' THEN 'Sábado' END, "
       "SUM(sales), SUM(total), strftime('%w', day) AS wd" +
           c.text + " GROUP BY wd HAVING SUM(sales) <> 0 ORDER BY wd",
       c.args, [&](db::Row& r) {
         report::DayStat d;
         d.day = r.TextOrEmpty(0);
         d.count = r.IntOrZero(1);
         d.revenue = r.MoneyOrZero(2);
         out.push_back(std::move(d));
       });
  return out;
}

// Groups by name alone, so products with the same name but different skus share a rank here,
// unlike in ByProduct.
std::vector<report::ProductRank> SalesReportStore::TopProducts(const SalesScope& scope,
                                                               int64_t limit) const {
  Clause c = Summary("panel_day_products", scope);
  // The limit's question mark is the last in the statement, so it must be pushed after the scope's
  // arguments. SQLite takes a negative limit as no limit, and 0 gives no rows.
  c.args.push_back(std::to_string(limit));
  std::vector<report::ProductRank> out;
  Each(tx_,
       "SELECT product_name, SUM(quantity), SUM(total)" + c.text +
           " GROUP BY product_name HAVING SUM(lines) <> 0 ORDER BY SUM(quantity) DESC "
           "LIMIT CAST(? AS INTEGER)",
       c.args, [&](db::Row& r) {
         report::ProductRank p;
         p.name = r.TextOrEmpty(0);
         p.qty = r.IntOrZero(1);
         p.revenue = r.MoneyOrZero(2);
         out.push_back(std::move(p));
       });
  return out;
}

// Ranked by the discount given, not by how often a promotion was applied; promotions with the same
// name are merged.
std::vector<report::PromoStat> SalesReportStore::Promotions(const SalesScope& scope) const {
  Clause c = Summary("panel_day_promotions", scope);
  std::vector<report::PromoStat> out;
  Each(tx_,
       "SELECT name, SUM(count), SUM(discount)" + c.text +
           " GROUP BY name HAVING SUM(count) <> 0 ORDER BY SUM(discount) DESC",
       c.args, [&](db::Row& r) {
         report::PromoStat p;
         p.name = r.TextOrEmpty(0);
         p.count = r.IntOrZero(1);
         p.discount = r.MoneyOrZero(2);
         out.push_back(std::move(p));
       });
  return out;
}

// Counts every sale of the day, where ByDay counts only those with lines, so the two can differ
// for the same day. Days without sales are absent.
std::vector<report::DailyTrend> SalesReportStore::DailyTrendRows(const SalesScope& scope) const {
  Clause c = Summary("panel_days", scope);
  std::vector<report::DailyTrend> out;
  Each(tx_,
       "SELECT day, SUM(sales), SUM(total)" + c.text +
           " GROUP BY day HAVING SUM(sales) <> 0 ORDER BY day",
       c.args, [&](db::Row& r) {
         report::DailyTrend t;
         t.date = r.TextOrEmpty(0);
         t.count = r.IntOrZero(1);
         t.revenue = r.MoneyOrZero(2);
         out.push_back(std::move(t));
       });
  return out;
}

}  // namespace pos::sqlite
