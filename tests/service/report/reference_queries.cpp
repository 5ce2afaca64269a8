// The panel's figures as the sale tables themselves give them, line by line and sale by sale:
// the reference the summaries are checked against.
#include "reference_queries.h"

#include <string_view>

namespace pos::report::testing {

namespace {

// Runs `sql` with the arguments bound in order and hands every row to fn(Row&). Returns false
// when the statement failed (the rows read before the failure have been handed over).
template <class Fn>
bool Each(const db::Database& database, const std::string& sql,
          const std::vector<std::string>& args, Fn&& fn) {
  // A database handle that tests false ends here, and the caller is left with whatever empty
  // result it started from.
  if (!database) return false;
  auto st = database.WithConn([&](db::Conn& c) -> Status {
    auto stmt = c.Prepare(sql);
    if (!stmt) return Fail(stmt.error());
    for (size_t i = 0; i < args.size(); ++i) {
      // Parameters count from 1 while args counts from 0. Each argument is bound as text, so SQL
      // that needs a number has to cast it.
      if (auto b = stmt->Bind(static_cast<int>(i) + 1, args[i]); !b) return b;
    }
    // Step has three outcomes: an error ends the query as failed, false means the rows are used
    // up, and true means a row is ready to read.
    for (;;) {
      auto more = stmt->Step();
      if (!more) return Fail(more.error());
      if (!*more) return {};
      db::Row row = stmt->CurrentRow();
      // The row is a local of this iteration, so fn must copy out what it wants to keep.
      fn(row);
    }
  });
  // The error itself is dropped here. ByProductAndSale passes the flag on as ok; the other methods
  // return the rows that arrived.
  return static_cast<bool>(st);
}

// "FROM sale_items si JOIN sales s ... WHERE <period, status, filters>" and its arguments.
struct Clause {
  std::string text;
  // One entry per placeholder in text, in the same order. SQL added after text with a placeholder
  // of its own needs its argument pushed at the end.
  std::vector<std::string> args;
};

// A line net of its share of the cart-level discounts: the share moves from the total to the
// discount, so the lines of a period add up to what its sales charged.
constexpr std::string_view kLineDiscount = "(COALESCE(si.discount,0) + si.cart_discount_share)";
// With a total of 1000, no line discount and a share of 50, the line reports a discount of 50 and
// a total of 950, while its subtotal is untouched.
constexpr std::string_view kLineTotal = "(si.total - si.cart_discount_share)";

// Relies on the expression bringing its own parentheses: "(a - b)" becomes "SUM(a - b)". An
// expression without them would give broken SQL.
std::string Sum(std::string_view expr) {
  return "SUM" + std::string(expr);
}

// The join yields one record per line, so the columns of a sale repeat for each of its lines.
// Callers therefore count sales with COUNT(DISTINCT s.id) and sum line columns, not sale totals. A
// sale without lines does not appear.
Clause LinesOf(const SalesScope& scope) {
  auto where = scope.Where("s");
  return {" FROM sales s JOIN sale_items si ON si.sale_id = s.id WHERE " + where.text,
          std::move(where.args)};
}

// One record per sale, so COUNT(*) counts sales and each total is added once. There is a single
// table, hence no alias in the conditions.
Clause SalesOnly(const SalesScope& scope) {
  auto where = scope.Where("");
  return {" FROM sales WHERE " + where.text, std::move(where.args)};
}

}  // namespace

// Takes no scope, so voided sales and sales of any date contribute their branch. MAX picks one
// name per id, and NULLIF turns an empty one into NULL so that the id stands in: in the fixture B2
// has no name and is listed as "B2", ahead of "Centro".
std::vector<BranchOption> ReferenceQueries::Branches() const {
  std::vector<BranchOption> out;
  Each(tx_,
       "SELECT branch_id, COALESCE(NULLIF(MAX(branch_name),''), branch_id) AS name FROM sales "
       "WHERE branch_id <> '' GROUP BY branch_id ORDER BY name",
       {}, [&](db::Row& r) {
         BranchOption b{r.TextOrEmpty(0), r.TextOrEmpty(1)};
         if (r.Ok()) out.push_back(std::move(b));
       });
  return out;
}

// Names fall back to the id as in Branches. A terminal that sold in several branches is listed
// once, under the greatest branch id.
std::vector<TerminalOption> ReferenceQueries::Terminals() const {
  std::vector<TerminalOption> out;
  Each(tx_,
       "SELECT terminal_id, COALESCE(NULLIF(MAX(terminal_name),''), terminal_id) AS name, "
       "COALESCE(MAX(branch_id),'') FROM sales WHERE terminal_id <> '' GROUP BY terminal_id "
       "ORDER BY name",
       {}, [&](db::Row& r) {
         TerminalOption t{r.TextOrEmpty(0), r.TextOrEmpty(1), r.TextOrEmpty(2)};
         if (r.Ok()) out.push_back(std::move(t));
       });
  return out;
}

// The LEFT JOIN keeps products whose category is missing, and the default label replaces a NULL
// name but not an empty one: p-paleta maps to "". A product absent from the master data, such as
// p-orphan, has no entry at all, so users of the map must handle both cases.
CategoryMap ReferenceQueries::CategoryByProduct() const {
  CategoryMap out;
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

std::vector<ReportRow> ReferenceQueries::Detail(const SalesScope& scope) const {
  Clause c = LinesOf(scope);
  std::vector<ReportRow> out;
  // substr counts from 1: characters 1 to 10 are the day and 12 to 19 the time, which skips the
  // separator at 11, be it a space or a "T". Dates are stored as text with the year first, so
  // sorting the text sorts by time; folio and sort_order settle equal times.
  Each(tx_,
       "SELECT substr(s.created_at,1,10), substr(s.created_at,12,8), s.folio_number, s.id, "
       "si.product_name, COALESCE(si.sku,''), COALESCE(si.product_id,''), si.quantity, "
       "si.subtotal, " +
           std::string(kLineDiscount) + ", " + std::string(kLineTotal) + c.text +
           " ORDER BY s.created_at, s.folio_number, si.sort_order",
       c.args, [&](db::Row& r) {
         ReportRow row;
         row.day = r.TextOrEmpty(0);
         row.time = r.TextOrEmpty(1);
         row.folio_number = r.IntOrZero(2);
         row.sale_id = r.TextOrEmpty(3);
         row.product_name = r.TextOrEmpty(4);
         row.sku = r.TextOrEmpty(5);
         row.product_id = r.TextOrEmpty(6);
         row.quantity = r.IntOrZero(7);
         row.subtotal = r.MoneyOrZero(8);
         row.discount = r.MoneyOrZero(9);
         row.total = r.MoneyOrZero(10);
         out.push_back(std::move(row));
       });
  return out;
}

// Products are told apart by name and sku as written on the line, so a renamed product gets two
// rows. product_id is not part of the grouping; SQLite takes it from some line of the group. A
// sale with the product on two lines counts once.
static std::string ByProductSql(const SalesScope& scope) {
  return "SELECT si.product_name, COALESCE(si.sku,''), COALESCE(si.product_id,''), "
         "COUNT(DISTINCT s.id), SUM(si.quantity), SUM(si.subtotal), " +
         Sum(kLineDiscount) + ", " + Sum(kLineTotal) + LinesOf(scope).text +
         " GROUP BY si.product_name, si.sku ORDER BY SUM(si.quantity) DESC";
}

std::vector<ReportRow> ReferenceQueries::ByProduct(const SalesScope& scope) const {
  std::vector<ReportRow> out;
  // The SQL and its arguments come from separate LinesOf calls, so both must be given the same
  // scope for placeholders and values to match.
  Each(tx_, ByProductSql(scope), LinesOf(scope).args, [&](db::Row& r) {
    ReportRow row;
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

// Grouping goes by product id here, not by name. Keeping the sale id lets sales be counted once
// over several products: Cono Original and Maxi Vaso have 2 and 1 sales, yet together just 2,
// since S1 holds both. The rows come in no set order.
Listed<ProductSaleSums> ReferenceQueries::ByProductAndSale(const SalesScope& scope) const {
  Clause c = LinesOf(scope);
  Listed<ProductSaleSums> out;
  out.ok = Each(tx_,
                "SELECT COALESCE(si.product_id,''), s.id, SUM(si.quantity), SUM(si.subtotal), " +
                    Sum(kLineDiscount) + ", " + Sum(kLineTotal) + c.text +
                    " GROUP BY si.product_id, s.id",
                c.args, [&](db::Row& r) {
                  ProductSaleSums s;
                  s.product_id = r.TextOrEmpty(0);
                  s.sale_id = r.TextOrEmpty(1);
                  s.quantity = r.IntOrZero(2);
                  s.subtotal = r.MoneyOrZero(3);
                  s.discount = r.MoneyOrZero(4);
                  s.total = r.MoneyOrZero(5);
                  out.rows.push_back(std::move(s));
                });
  return out;
}

// A day without sales gets no row. In the fixture 2024-05-08 gathers S2 and S3: 2 sales, 5 units
// and a total of 3300.
std::vector<ReportRow> ReferenceQueries::ByDay(const SalesScope& scope) const {
  Clause c = LinesOf(scope);
  std::vector<ReportRow> out;
  Each(tx_,
       "SELECT substr(s.created_at,1,10), COUNT(DISTINCT s.id), SUM(si.quantity), "
       "SUM(si.subtotal), " +
           Sum(kLineDiscount) + ", " + Sum(kLineTotal) + c.text +
           " GROUP BY substr(s.created_at,1,10) ORDER BY substr(s.created_at,1,10)",
       c.args, [&](db::Row& r) {
         ReportRow row;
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

// Folds the lines of each sale into one row, so product fields and sales_count are left unset. S1
// becomes 6 units, subtotal 6000, discount 100 and total 5900.
std::vector<ReportRow> ReferenceQueries::BySale(const SalesScope& scope) const {
  Clause c = LinesOf(scope);
  std::vector<ReportRow> out;
  Each(tx_,
       "SELECT substr(s.created_at,1,10), substr(s.created_at,12,8), s.folio_number, s.id, "
       "SUM(si.quantity), SUM(si.subtotal), " +
           Sum(kLineDiscount) + ", " + Sum(kLineTotal) + c.text +
           " GROUP BY s.id ORDER BY s.created_at, s.folio_number",
       c.args, [&](db::Row& r) {
         ReportRow row;
         row.day = r.TextOrEmpty(0);
         row.time = r.TextOrEmpty(1);
         row.folio_number = r.IntOrZero(2);
         row.sale_id = r.TextOrEmpty(3);
         row.quantity = r.IntOrZero(4);
         row.subtotal = r.MoneyOrZero(5);
         row.discount = r.MoneyOrZero(6);
         row.total = r.MoneyOrZero(7);
         out.push_back(std::move(row));
       });
  return out;
}

// Add-on units are summed in a subquery per line instead of a join, which would repeat the line,
// and its quantity, for each add-on. Line L4 has add-ons of 3 and 1 units and comes out once, with
// quantity 1 and addon_bars 4; a line without add-ons gets 0.
std::vector<ItemBars> ReferenceQueries::SoldLines(const SalesScope& scope) const {
  auto where = scope.Where("s");
  std::vector<ItemBars> out;
  Each(tx_,
       "SELECT COALESCE(i.product_id,''), i.product_name, COALESCE(i.sku,''), i.quantity, "
       "COALESCE((SELECT SUM(a.base_bar_units) FROM sale_item_addons a "
       "WHERE a.sale_item_id = i.id), 0) AS addon_bars "
       "FROM sales s JOIN sale_items i ON i.sale_id = s.id WHERE " +
           where.text,
       where.args, [&](db::Row& r) {
         ItemBars b;
         b.product_id = r.TextOrEmpty(0);
         b.product_name = r.TextOrEmpty(1);
         b.sku = r.TextOrEmpty(2);
         b.quantity = r.IntOrZero(3);
         b.addon_bars = r.IntOrZero(4);
         out.push_back(std::move(b));
       });
  return out;
}

// Needs two statements because joining lines to sales would repeat the sale totals: S1 has three
// lines, so its 5900 would count as 17700. For the fixture period the result is 3 sales, revenue
// 9200, discount 100 and 11 items.
DashKPI ReferenceQueries::Kpi(const SalesScope& scope) const {
  DashKPI k;
  Clause sales = SalesOnly(scope);
  // Without GROUP BY a SUM over no sales still returns one row holding NULL, which COALESCE turns
  // into 0.
  Each(tx_, "SELECT COUNT(*), COALESCE(SUM(total),0), COALESCE(SUM(discount_total),0)" + sales.text,
       sales.args, [&](db::Row& r) {
         k.total_sales = r.IntOrZero(0);
         k.total_revenue = r.MoneyOrZero(1);
         k.total_discount = r.MoneyOrZero(2);
       });
  Clause lines = LinesOf(scope);
  Each(tx_, "SELECT COALESCE(SUM(si.quantity),0)" + lines.text, lines.args,
       [&](db::Row& r) { k.total_items = r.IntOrZero(0); });
  return k;
}

// The count is of payments, so a sale paid in two parts counts twice. In the fixture S3 pays
// 100000000 and gets 99998900 back, which leaves 1100; with the 5900 of S1, cash comes to 7000
// from 2 payments.
std::vector<PaymentBreak> ReferenceQueries::Payments(const SalesScope& scope) const {
  auto where = scope.Where("s");
  std::vector<PaymentBreak> out;
  Each(tx_,
       // What each method paid for the sale: the change handed back is not revenue.
       "SELECT p.method, COUNT(*), COALESCE(SUM(p.amount - COALESCE(p.change_given,0)),0) "
       "AS paid FROM sales s JOIN payments p ON p.sale_id = s.id WHERE " +
           where.text + " GROUP BY p.method ORDER BY paid DESC",
       where.args, [&](db::Row& r) {
         PaymentBreak p;
         p.method = r.TextOrEmpty(0);
         p.count = r.IntOrZero(1);
         p.amount = r.MoneyOrZero(2);
         out.push_back(std::move(p));
       });
  return out;
}

// The two hour digits become a number, "09" giving 9, so hours sort as numbers. Hours without
// sales have no row.
std::vector<HourStat> ReferenceQueries::ByHour(const SalesScope& scope) const {
  Clause c = SalesOnly(scope);
  std::vector<HourStat> out;
  Each(tx_,
       "SELECT CAST(substr(created_at,12,2) AS INTEGER) AS h, COUNT(*), COALESCE(SUM(total),0)" +
           c.text + " GROUP BY h ORDER BY h",
       c.args, [&](db::Row& r) {
         HourStat h;
         h.hour = r.IntOrZero(0);
         h.count = r.IntOrZero(1);
         h.revenue = r.MoneyOrZero(2);
         out.push_back(std::move(h));
       });
  return out;
}

// strftime gives '0' for Sunday, so Sunday comes first. It receives the first ten characters
// because SQLite cannot parse stored forms such as "2024-05-05 00:00:00 -0400 -04" and would
// return NULL. The same weekday of different weeks adds up in one row.
std::vector<DayStat> ReferenceQueries::ByWeekday(const SalesScope& scope) const {
  Clause c = SalesOnly(scope);
  std::vector<DayStat> out;
  Each(tx_,
       "SELECT CASE strftime('%w', substr(created_at,1,10)) WHEN '0' THEN 'Domingo' "
       "WHEN '1' THEN 'Lunes' WHEN '2' THEN 'Martes' WHEN '3' THEN 'Miércoles' "
       "WHEN '4' THEN 'Jueves' WHEN '5' THEN 'Viernes' WHEN '6' THEN 'Sábado' END, "
       "COUNT(*), COALESCE(SUM(total),0), strftime('%w', substr(created_at,1,10)) AS wd" +
           c.text + " GROUP BY wd ORDER BY wd",
       c.args, [&](db::Row& r) {
         DayStat d;
         d.day = r.TextOrEmpty(0);
         d.count = r.IntOrZero(1);
         d.revenue = r.MoneyOrZero(2);
         out.push_back(std::move(d));
       });
  return out;
}

std::vector<ProductRank> ReferenceQueries::TopProducts(const SalesScope& scope,
                                                       int64_t limit) const {
  Clause c = LinesOf(scope);
  // Pushed last because the LIMIT placeholder follows those of the WHERE clause. It travels as
  // text like the other arguments, and the CAST makes it a number again.
  c.args.push_back(std::to_string(limit));
  std::vector<ProductRank> out;
  // Grouped by name alone, so unlike in ByProduct lines with different skus merge. Products with
  // equal quantities have no set order, which matters when the limit cuts between them.
  Each(tx_,
       "SELECT si.product_name, SUM(si.quantity), COALESCE(" + Sum(kLineTotal) + ",0)" + c.text +
           " GROUP BY si.product_name ORDER BY SUM(si.quantity) DESC LIMIT CAST(? AS INTEGER)",
       c.args, [&](db::Row& r) {
         ProductRank p;
         p.name = r.TextOrEmpty(0);
         p.qty = r.IntOrZero(1);
         p.revenue = r.MoneyOrZero(2);
         out.push_back(std::move(p));
       });
  return out;
}

// Counts applications of a promotion, not sales. In the fixture "Promo 2x1" gives 1 and 100, as
// its other use belongs to the voided S4.
std::vector<PromoStat> ReferenceQueries::Promotions(const SalesScope& scope) const {
  auto where = scope.Where("s");
  std::vector<PromoStat> out;
  Each(tx_,
       "SELECT ap.promotion_name, COUNT(*), COALESCE(SUM(ap.discount_amount),0) FROM sales s "
       "JOIN applied_promotions ap ON ap.sale_id = s.id WHERE " +
           where.text + " GROUP BY ap.promotion_name ORDER BY SUM(ap.discount_amount) DESC",
       where.args, [&](db::Row& r) {
         PromoStat p;
         p.name = r.TextOrEmpty(0);
         p.count = r.IntOrZero(1);
         p.discount = r.MoneyOrZero(2);
         out.push_back(std::move(p));
       });
  return out;
}

// Reads sale totals where ByDay adds up lines, so a sale without lines counts here but not there.
std::vector<DailyTrend> ReferenceQueries::DailyTrendRows(const SalesScope& scope) const {
  Clause c = SalesOnly(scope);
  std::vector<DailyTrend> out;
  Each(tx_,
       "SELECT substr(created_at,1,10) AS d, COUNT(*), COALESCE(SUM(total),0)" + c.text +
           " GROUP BY d ORDER BY d",
       c.args, [&](db::Row& r) {
         DailyTrend t;
         t.date = r.TextOrEmpty(0);
         t.count = r.IntOrZero(1);
         t.revenue = r.MoneyOrZero(2);
         out.push_back(std::move(t));
       });
  return out;
}

}  // namespace pos::report::testing
