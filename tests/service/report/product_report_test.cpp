/*
 * Checks the product report against a small fixed set of sales whose sums can be worked out by
 * hand. The tests that need data build a ReportFixture, load the report by grouping key and
 * period, and compare its rows and totals. Money is counted in hundredths, so 900 shows as $9. Two
 * tests add rows of their own to the fixture's databases to probe ties and the edges of the
 * period, and the last one checks the text form of row keys without any database.
 */
#include <gtest/gtest.h>

#include <map>

#include "report_fixture.h"
#include "service/report/product_report.h"
#include "service/report/row_pages.h"

namespace pos::report {
namespace {

using testing::ReportFixture;

// The grouping may change the number of rows but not the sums. The counted lines hold 2+1+3 units
// in S1, 1+2 in S2 and 1+1 in S3, which makes 11; their subtotals come to 9300, and the 100 taken
// off the Huérfano line leaves 9200.
TEST(ProductReport, EveryGroupingSumsTheSameLines) {
  ReportFixture f;
  std::map<std::string, int64_t> rows_of = {
      {"detail", 7}, {"product", 5}, {"category", 3}, {"day", 2}, {"sale", 3}};
  for (const auto& [g, rows] : rows_of) {
    auto rep = LoadProductReport(f.store(), g, ReportFixture::Period());
    EXPECT_EQ(rep.totals.rows, rows) << g;
    EXPECT_EQ(rep.totals.quantity, 11) << g;
    EXPECT_EQ(rep.totals.subtotal.Value(), 9300) << g;
    EXPECT_EQ(rep.totals.discount.Value(), 100) << g;
    EXPECT_EQ(rep.totals.total.Value(), 9200) << g;
  }
  // An unknown key reads as the per-product grouping.
  EXPECT_EQ(LoadProductReport(f.store(), "nope", ReportFixture::Period()).totals.rows, 5);
}

TEST(ProductReport, DetailRowsInOrderWithCategories) {
  ReportFixture f;
  auto rows = LoadProductReport(f.store(), "detail", ReportFixture::Period()).rows;
  // ASSERT stops the test here, because the checks below index up to rows[6].
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].day, "2024-05-05");
  EXPECT_EQ(rows[0].time, "09:15:00");
  EXPECT_EQ(rows[0].folio_number, 1);
  EXPECT_EQ(rows[0].sale_id, "S1");
  EXPECT_EQ(rows[0].category, "Helados");
  EXPECT_EQ(rows[1].product_name, "Huérfano <&>");
  EXPECT_EQ(rows[1].category, "Sin categoría");  // missing from the master data
  EXPECT_EQ(rows[1].total_text, "$9");
  // The second line of S3, sold at 23:59 on the last day of the period, so that day has to count
  // to its end.
  EXPECT_EQ(rows[6].product_name, "Paleta");
  EXPECT_EQ(rows[6].category, "Sin categoría");  // category with an empty name
  EXPECT_EQ(rows[6].time, "23:59:00");
  EXPECT_EQ(rows[0].sales_count, 0);
}

TEST(ProductReport, PerProductCountsSales) {
  ReportFixture f;
  std::map<std::string, ReportRow> by;
  // The loop can walk a member of the returned temporary because binding a reference to a data
  // member keeps the whole report alive; an accessor returning a reference would not do that.
  for (auto& r : LoadProductReport(f.store(), "product", ReportFixture::Period()).rows) {
    by[r.product_name] = r;
  }
  // Comes before the lookups: operator[] adds an empty row for a missing name, and two rows with
  // one name would have collapsed into a single entry.
  ASSERT_EQ(by.size(), 5u);
  // Two units in S1 and one in S2; the ten of voided S4 and the five of S5, a day after the
  // period, stay out.
  EXPECT_EQ(by["Cono Original"].quantity, 3);
  EXPECT_EQ(by["Cono Original"].sales_count, 2);
  EXPECT_EQ(by["Cono Original"].sku, "C1");
  EXPECT_EQ(by["Agua"].category, "Bebidas");
  EXPECT_EQ(by["Huérfano <&>"].category, "Sin categoría");
  // 3000 of 9200 is 32.608 percent, rounded to one decimal.
  EXPECT_EQ(by["Maxi Vaso"].percent_text, "32.6%");
}

TEST(ProductReport, PerCategoryOrderAndPercentages) {
  ReportFixture f;
  auto rep = LoadProductReport(f.store(), "category", ReportFixture::Period());
  ASSERT_TRUE(rep.ok);
  ASSERT_EQ(rep.rows.size(), 3u);
  EXPECT_EQ(rep.rows[0].category, "Helados");
  // S1 sold two products of this category but counts once, so the two sales are S1 and S2.
  EXPECT_EQ(rep.rows[0].sales_count, 2);
  EXPECT_EQ(rep.rows[0].quantity, 6);
  // Cono Original and Maxi Vaso bring 3000 each, and 6000 of 9200 is 65.2 percent.
  EXPECT_EQ(rep.rows[0].percent_text, "65.2%");
  EXPECT_EQ(rep.rows[1].category, "Bebidas");
  EXPECT_EQ(rep.rows[1].percent_text, "19.6%");
  EXPECT_EQ(rep.rows[2].category, "Sin categoría");
  EXPECT_EQ(rep.rows[2].sales_count, 2);  // S1 and S3
  EXPECT_EQ(rep.rows[2].total_text, "$14");
}

TEST(ProductReport, DayAndSaleGroupings) {
  ReportFixture f;
  auto days = LoadProductReport(f.store(), "day", ReportFixture::Period()).rows;
  ASSERT_EQ(days.size(), 2u);  // nothing on 05-06 or 05-07
  EXPECT_EQ(days[0].day, "2024-05-05");
  EXPECT_EQ(days[0].sales_count, 1);
  // S2 and S3; the voided S4 has the same date and is left out.
  EXPECT_EQ(days[1].sales_count, 2);
  auto sales = LoadProductReport(f.store(), "sale", ReportFixture::Period()).rows;
  ASSERT_EQ(sales.size(), 3u);
  EXPECT_EQ(sales[0].sale_id, "S1");
  EXPECT_EQ(sales[1].sale_id, "S2");
  EXPECT_EQ(sales[2].sale_id, "S3");
  EXPECT_EQ(sales[0].quantity, 6);
  EXPECT_EQ(sales[2].folio_number, 3);
}

TEST(ProductReport, PercentagesAndTies) {
  std::vector<ReportRow> rows(3);
  rows[0].total = money::Amount(125);
  rows[1].total = money::Amount(875);
  rows[2].total = money::Amount(-0);
  ApplyPercentages(rows, money::Amount(1000));
  EXPECT_EQ(rows[0].percent_text, "12.5%");
  EXPECT_DOUBLE_EQ(rows[1].percent, 87.5);
  // With a grand total of zero there is nothing to divide by. The rows are reused, so the
  // percentages of the first call must be overwritten.
  ApplyPercentages(rows, money::Amount(0));
  EXPECT_EQ(rows[0].percent_text, "0.0%");
  EXPECT_EQ(rows[0].percent, 0);

  ReportFixture f;
  // Two categories of equal totals come in byte order of their names.
  ASSERT_TRUE(
      f.mt().Exec("INSERT INTO categories (id, name) VALUES ('c-a', 'Zeta'), ('c-b', 'Alfa')"));
  // Zeta has the lower category id and its product is sold first, so neither id order nor sale
  // order would give the expected result.
  ASSERT_TRUE(
      f.mt().Exec("INSERT INTO products (id, category_id, sku, name, price) VALUES "
                  "('x-z', 'c-a', 'Z', 'z', 1), ('x-a', 'c-b', 'A', 'a', 1)"));
  // AddSale forms product ids as "x-" plus the name, which ties these lines to the products above.
  // Each line is worth 200 of 400.
  f.AddSale("T1", "2024-07-01", 10, {{"z", 2}, {"a", 2}});
  auto rep = LoadProductReport(f.store(), "category", {"2024-07-01", "2024-07-01", "", ""});
  ASSERT_EQ(rep.rows.size(), 2u);
  EXPECT_EQ(rep.rows[0].category, "Alfa");
  EXPECT_EQ(rep.rows[1].category, "Zeta");
  EXPECT_EQ(rep.rows[0].percent_text, "50.0%");
}

// The period reaches the sales through an index on their date whatever text surrounds it:
// the same sales as comparing the stored date's first ten characters, the dates' own
// forms included (offsets, fractions, a "T" separator, the last instant of the day).
TEST(ProductReport, PeriodBoundsMatchTheStoredDates) {
  ReportFixture f;
  for (const char* at : {"2024-05-04 23:59:59.999999999 -0400 -04", "2024-05-05 00:00:00 -0400 -04",
                         "2024-05-05T08:00:00-04:00", "2024-05-08 23:59:59.999999999 -0400 -04",
                         "2024-05-09 00:00:00 -0400 -04", "2024-05-08", "2024-05-0"}) {
    // Static so that the number keeps rising across iterations; it starts well above the fixture's
    // folios 1 to 5.
    static int folio = 100;
    auto st = f.tx().Exec(
        "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, total, status, "
        "created_at) VALUES (?, 'T1', 'sh1', 'k1', ?, 700, 'completed', ?)",
        std::string("edge-") + at, folio++, at);
    ASSERT_TRUE(st) << st.error().Message();
    st = f.tx().Exec(
        "INSERT INTO sale_items (id, sale_id, product_id, product_name, quantity, unit_price, "
        "subtotal, total) VALUES (?, ?, 'p-water', 'Agua', 1, 700, 700, 700)",
        std::string("edge-line-") + at, std::string("edge-") + at);
    ASSERT_TRUE(st) << st.error().Message();
  }
  for (const SalesScope& scope :
       {ReportFixture::Period(), SalesScope{"2024-05-05", "2024-05-05", "", ""},
        SalesScope{"2024-05-08", "2024-05-09", "", ""}}) {
    // For the whole period this gives the fixture's 9200 plus four edge sales of 700, so 12000.
    // The nine-character "2024-05-0" sorts before "2024-05-05" and stays out.
    auto expected = f.tx().QueryInt(
        "SELECT COALESCE(SUM(total),0) FROM sales WHERE substr(created_at,1,10) BETWEEN ? AND ? "
        "AND status='completed'",
        scope.from_date, scope.to_date);
    ASSERT_TRUE(expected);
    EXPECT_EQ(f.store().Kpi(scope).total_revenue.Value(), *expected) << scope.from_date;
    EXPECT_EQ(LoadProductReport(f.store(), "product", scope).totals.total.Value(), *expected)
        << scope.from_date;
  }
}

// A page link carries the key of a row: any stored time and sale id come back as they went,
// and a text that is not a key asks for no row (the first page) instead of a wrong one.
TEST(ProductReport, RowKeysTravelInLinks) {
  // Dots, control characters and non-ASCII text in an id must not be taken for the key's own
  // structure, and the last line number needs more than 32 bits.
  const RowKey keys[] = {
      {"2024-05-06 10:15:00", 901, "v1", 0, 12},
      {"2024-05-06T10:15:00.123-04:00", -3, "id.with.dots.12.", -1, 0},
      {"", 0, "", 0, 0},
      {"2024-05-06 10:15:00", 7, "ñandú & <b>\x1f", 4, 99999999999},
  };
  for (const auto& k : keys) {
    auto back = ParseRowKey(RowKeyText(k));
    ASSERT_TRUE(back) << RowKeyText(k);
    EXPECT_EQ(back->created_at, k.created_at);
    EXPECT_EQ(back->folio_number, k.folio_number);
    EXPECT_EQ(back->sale_id, k.sale_id);
    EXPECT_EQ(back->sort_order, k.sort_order);
    EXPECT_EQ(back->line, k.line);
  }
  for (const char* bad : {"", "1", "1.2.3", "1.2.3.4", "1.2.3.50.short", "a.2.3.0.", "1.2.3.-1.x",
                          "1.2.3. 4.x", "99999999999999999999.0.0.0."}) {
    EXPECT_FALSE(ParseRowKey(bad)) << bad;
  }
}

}  // namespace
}  // namespace pos::report
