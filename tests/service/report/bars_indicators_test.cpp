#include <gtest/gtest.h>

#include "report_fixture.h"
#include "service/report/bars_report.h"
#include "service/report/indicators.h"

namespace pos::report {
namespace {

using testing::ReportFixture;

TEST(BarsReport, FromTheStoredLines) {
  ReportFixture f;
  auto rep = LoadBarsReport(f.store(), ReportFixture::Period());
  ASSERT_EQ(rep.rows.size(), 2u);
  // Maxi x3 without add-on units: 5 half bars each.
  EXPECT_EQ(rep.rows[0].product_name, "Maxi Vaso");
  EXPECT_EQ(rep.rows[0].half_bars, 15);
  EXPECT_EQ(rep.rows[0].bars, "7.5 barras");
  EXPECT_EQ(rep.rows[0].units, 3);
  EXPECT_EQ(rep.rows[0].category, "Helados");
  // Original x2 by name (6) plus a line whose add-ons carry 4 units, taken as stored.
  EXPECT_EQ(rep.rows[1].product_name, "Cono Original");
  EXPECT_EQ(rep.rows[1].half_bars, 10);
  EXPECT_EQ(rep.rows[1].bars, "5 barras");
  EXPECT_EQ(rep.totals.products, 2);
  EXPECT_EQ(rep.totals.units, 6);
  EXPECT_EQ(rep.totals.half_bars, 25);

  auto empty = LoadBarsReport(f.store(), {"2023-01-01", "2023-01-31", "", ""});
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.totals.half_bars, 0);
}

TEST(BarsReport, Rules) {
  CategoryMap cats{{"p1", "Helados"}};
  std::vector<ItemBars> lines = {
      {"p1", "Cono Small", "S1", 0, 0},  // quantity 0 counts as one: 2 half bars
      {"p1", "Cono Chico", "S2", 2, 0},  // no keyword and no add-on units: never listed
      {"p2", "Agua", "", 5, 0},          // no bars at all: never listed
      {"p1", "Cono Small", "S9", 1, 0},  // SKU of the first line kept
      {"p3", "B Togo Big", "", 1, 0},    // 9
      {"p4", "A ToGo big", "", 1, 0},    // 9, listed before B by name
      {"p5", "Vaso", "", 7, 4},          // add-on units regardless of quantity
  };
  auto rep = BuildBarsReport(lines, cats);
  ASSERT_EQ(rep.rows.size(), 4u);
  EXPECT_EQ(rep.totals.products, 4);
  EXPECT_EQ(rep.rows[0].product_name, "A ToGo big");
  EXPECT_EQ(rep.rows[0].category, "Sin categoría");
  EXPECT_EQ(rep.rows[1].product_name, "B Togo Big");
  EXPECT_EQ(rep.rows[1].bars, "4.5 barras");
  EXPECT_EQ(rep.rows[2].product_name, "Cono Small");
  EXPECT_EQ(rep.rows[2].half_bars, 4);
  EXPECT_EQ(rep.rows[2].units, 1);
  EXPECT_EQ(rep.rows[2].sku, "S1");
  EXPECT_EQ(rep.rows[2].bars, "2 barras");
  EXPECT_EQ(rep.rows[3].product_name, "Vaso");
  EXPECT_EQ(rep.rows[3].half_bars, 4);
  // Another name of the same product identifier is a row of its own.
  auto renamed = BuildBarsReport({{"p1", "Maxi", "", 1, 0}, {"p1", "Maxi Vaso", "", 1, 0}}, cats);
  EXPECT_EQ(renamed.rows.size(), 2u);
}

TEST(Indicators, OverTheCompletedSales) {
  ReportFixture f;
  auto ind = LoadSalesIndicators(f.store(), ReportFixture::Period());
  EXPECT_EQ(ind.kpi.total_sales, 3);
  EXPECT_EQ(ind.kpi.total_revenue.Value(), 9200);
  EXPECT_EQ(ind.kpi.avg_ticket.Value(), 3066);  // remainder dropped
  EXPECT_EQ(ind.kpi.total_discount.Value(), 100);
  EXPECT_EQ(ind.kpi.total_items, 11);
  EXPECT_EQ(ind.units_per_sale, "3.7");

  ASSERT_EQ(ind.payments.size(), 2u);  // the voided sale's payment is not counted
  EXPECT_EQ(ind.payments[0].method, "cash");
  EXPECT_EQ(ind.payments[0].count, 2);
  EXPECT_EQ(ind.payments[0].amount.Value(),
            7000);  // S3 counts what it paid, not the $1.000.000 handed over
  EXPECT_EQ(ind.payments[1].method, "card");

  ASSERT_EQ(ind.by_hour.size(), 3u);
  EXPECT_EQ(ind.by_hour[0].hour, 9);
  EXPECT_EQ(ind.by_hour[1].hour, 18);
  EXPECT_EQ(ind.by_hour[2].hour, 23);
  EXPECT_EQ(ind.by_hour[2].revenue.Value(), 1100);

  ASSERT_EQ(ind.by_day.size(), 2u);
  EXPECT_EQ(ind.by_day[0].day, "Domingo");
  EXPECT_EQ(ind.by_day[1].day, "Miércoles");
  EXPECT_EQ(ind.by_day[1].count, 2);

  ASSERT_EQ(ind.categories.size(), 3u);
  EXPECT_EQ(ind.categories[0].percent_text, "65.2%");

  ASSERT_EQ(ind.top_products.size(), 5u);
  EXPECT_EQ(ind.top_products[0].qty, 3);

  ASSERT_EQ(ind.promotions.size(), 1u);
  EXPECT_EQ(ind.promotions[0].count, 1);
  EXPECT_EQ(ind.promotions[0].discount.Value(), 100);

  ASSERT_EQ(ind.daily_trend.size(), 2u);
  EXPECT_EQ(ind.daily_trend[1].date, "2024-05-08");
  EXPECT_EQ(ind.daily_trend[1].revenue.Value(), 3300);

  auto branch = LoadSalesIndicators(f.store(), {"2024-05-05", "2024-05-08", "B1", ""});
  EXPECT_EQ(branch.kpi.total_sales, 2);
  EXPECT_EQ(branch.categories.size(), 3u);  // Helados, Sin categoría, Bebidas of S1 and S3
  EXPECT_EQ(branch.payments.size(), 1u);
}

TEST(Indicators, EmptyPeriodAndTopTen) {
  ReportFixture f;
  auto none = LoadSalesIndicators(f.store(), {"2023-01-01", "2023-01-02", "", ""});
  EXPECT_EQ(none.kpi.total_sales, 0);
  EXPECT_EQ(none.kpi.avg_ticket.Value(), 0);
  EXPECT_EQ(none.units_per_sale, "0.0");
  EXPECT_TRUE(none.payments.empty() && none.by_hour.empty() && none.categories.empty() &&
              none.top_products.empty() && none.daily_trend.empty());

  std::vector<std::pair<std::string, int>> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back({"prod" + std::to_string(i), i});
  f.AddSale("T12", "2024-06-01", 20, twelve);
  auto ind = LoadSalesIndicators(f.store(), {"2024-06-01", "2024-06-01", "", ""});
  ASSERT_EQ(ind.top_products.size(), 10u);
  EXPECT_EQ(ind.top_products[0].name, "prod12");
  EXPECT_EQ(ind.top_products[9].name, "prod3");

  EXPECT_EQ(UnitsPerSaleText(7, 3), "2.3");
  EXPECT_EQ(UnitsPerSaleText(5, 2), "2.5");
}

}  // namespace
}  // namespace pos::report
