// The panel's figures from its per-day summaries against the same figures read straight from
// the sales tables, on a varied database: as written sale by sale, after the sales change
// (voided, completed again, moved, lines, add-ons, payments and promotions edited or removed)
// and after the summaries are built again from the stored sales by the upgrade.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/migrate.h"
#include "platform/db/panel_summary.h"
#include "reference_queries.h"
#include "repository/sqlite/sales_report_store.h"
#include "service/report/bars_report.h"
#include "service/report/exports.h"
#include "service/report/indicators.h"
#include "service/report/product_report.h"
#include "service/report/row_pages.h"
#include "service/report/workbook.h"
#include "support/migrated_databases.h"
#include "support/temp_dir.h"
#include "support/xlsx_sheet.h"

namespace pos::report {
namespace {

using testing::ReferenceQueries;

// Throws instead of using a gtest assertion because the PanelData constructor calls it, and ASSERT
// macros do not compile in a constructor. The script goes into the message, so a failing generated
// statement can be read from the test output.
void Exec(const db::Database& d, const std::string& sql) {
  auto st = d.WithConn([&](db::Conn& c) { return c.ExecScript(sql); });
  if (!st) throw std::runtime_error(st.error().Message() + "\n" + sql);
}

// Small deterministic numbers, so a failure can be replayed.
struct Dice {
  // Every PanelData starts from this same state. A roll added or taken out in Seed shifts all the
  // numbers drawn after it, and so changes the data that later rows get.
  uint64_t state = 12345;
  int64_t Roll(int64_t n) {
    // A linear congruential step. The unsigned product is meant to overflow: it wraps modulo 2^64,
    // which the language defines for uint64_t.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short cycles, so the top 31 bits are used. The
    // result lies in 0 to n-1, and n must be above zero because it is the divisor.
    return static_cast<int64_t>((state >> 33) % static_cast<uint64_t>(n));
  }
};

// Adds the quotes and escapes nothing, so the text must not hold an apostrophe. The names, ids and
// dates passed in this file have none.
std::string Q(const std::string& s) {
  return "'" + s + "'";
}

struct Product {
  const char* id;
  const char* name;
  const char* sku;
};

// Two products share a name with different SKUs; one is missing from the master data; the
// names cover the default bar sizes and none.
constexpr Product kProducts[] = {
    {"p-cone", "Cono Original", "C1"}, {"p-maxi", "Maxi Vaso", "M1"},
    {"p-water", "Agua", "A1"},         {"p-water2", "Agua", "A2"},
    {"p-paleta", "Paleta", "P1"},      {"p-orphan", "Huérfano <&>", ""},
    {"p-small", "Vaso Small", "S1"},   {"p-cafe", "Café", "CF"},
};

// Where a sale was made, copied with its names into the sale row, so the same terminal can appear
// under different names.
struct Till {
  const char* terminal;
  const char* terminal_name;
  const char* branch;
  const char* branch_name;
};

// T3 has no terminal name and appears twice, once with its branch named and once without. The
// lists of branches and terminals must then settle on the same name from either source.
constexpr Till kTills[] = {{"T1", "Caja 1", "B1", "Centro"},
                           {"T2", "Caja 2", "B1", "Centro"},
                           {"T3", "", "B2", "Playa"},
                           {"T3", "", "B2", ""}};

// Owns one temporary pair of databases and fills it on construction. Change edits rows by the ids
// Seed gives them: sale s12 has lines s12-0, s12-1 and so on, payments s12-p0 and s12-p1, and
// promotion s12-pr. Changing that pattern would make the edits match nothing, without an error.
class PanelData {
 public:
  PanelData() : dir_("pos-panel-summary") {
    auto dbs = pos::testing::OpenMigratedDatabases(dir_.path());
    if (!dbs) throw std::runtime_error(dbs.error().Message());
    dbs_ = std::move(*dbs);
    // p-orphan is left out on purpose, so its sale lines have no product to join to, and c-empty
    // gives p-paleta a category with a blank name.
    Exec(dbs_.mt, R"(
      INSERT INTO categories (id, name) VALUES ('c-hel', 'Helados'), ('c-beb', 'Bebidas'),
        ('c-empty', '');
      INSERT INTO products (id, category_id, sku, name, price) VALUES
        ('p-cone', 'c-hel', 'C1', 'Cono Original', 1000), ('p-maxi', 'c-hel', 'M1', 'Maxi Vaso', 1000),
        ('p-water', 'c-beb', 'A1', 'Agua', 600), ('p-water2', 'c-beb', 'A2', 'Agua', 700),
        ('p-paleta', 'c-empty', 'P1', 'Paleta', 500), ('p-small', 'c-hel', 'S1', 'Vaso Small', 800),
        ('p-cafe', 'c-beb', 'CF', 'Café', 900);)");
    // Every sale refers to this one shift, so it is written before Seed runs.
    Exec(dbs_.tx, "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh1', 'T1', 'k1')");
    Seed();
  }

  db::TxDB& tx() { return dbs_.tx; }
  db::MtDB& mt() { return dbs_.mt; }

  // Edits of every kind to stored sales, each its own statement as the screens and the sync
  // receiver make them.
  void Change() {
    // The edits gather in one script that runs in order at the end. There is no BEGIN around them,
    // so each statement commits by itself, unlike the sales in Seed. Order counts where two edits
    // meet on one sale: s35 is voided first and deleted later.
    std::string sql;
    for (int i = 0; i < 12; ++i)
      sql += "UPDATE sales SET status='voided' WHERE id='s" + std::to_string(i * 7) + "';\n";
    // Both were voided just above, as 0 and 14 are multiples of 7, so they leave the figures and
    // come back within the same script.
    sql += "UPDATE sales SET status='completed' WHERE id IN ('s0','s14');\n";
    // A second way out of the completed state, besides voiding.
    sql += "UPDATE sales SET status='refunded' WHERE id='s3';\n";
    // Moves whole sales to another day and hour. Their amounts must leave the old day and be added
    // to the new one, along with their lines, payments and promotions.
    sql += "UPDATE sales SET created_at='2024-05-06 03:10:00' WHERE id IN ('s5','s11','s13');\n";
    // The same kind of move between tills, with the day unchanged. The blank terminal name matches
    // how T3 is seeded.
    sql +=
        "UPDATE sales SET branch_id='B2', branch_name='Playa', terminal_id='T3', "
        "terminal_name='' WHERE id IN ('s8','s9');\n";
    // Changes amounts on the sale row alone, with no edit to its lines.
    sql +=
        "UPDATE sales SET total = total + 500, discount_total = discount_total + 500 WHERE "
        "id='s10';\n";
    // Touches every sale without changing an amount, a status, a day or a till, so the figures
    // must come through unchanged. An update that added a sale again without taking it out first
    // would show up here.
    sql += "UPDATE sales SET synced_at = '2024-05-10 00:00:00';\n";
    // Not every sale has a second payment, so an id such as s4-p1 may match no row, which SQL
    // accepts silently.
    sql += "DELETE FROM payments WHERE id IN ('s1-p0','s2-p0','s4-p1');\n";
    // The change is set, not added. A payment without change keeps the same amount less change,
    // while one that had 300 ends 300 higher, since 1000 more comes in and the change rises by
    // 700.
    sql +=
        "UPDATE payments SET amount = amount + 1000, change_given = 1000 WHERE sale_id IN "
        "('s6','s12');\n";
    // The amount stays and moves from one payment method to another.
    sql += "UPDATE payments SET method = 'transfer' WHERE sale_id = 's15';\n";
    sql += "DELETE FROM applied_promotions WHERE sale_id IN ('s16','s17');\n";
    sql +=
        "UPDATE applied_promotions SET discount_amount = discount_amount + 7 WHERE sale_id = "
        "'s18';\n";
    sql += "DELETE FROM sale_item_addons WHERE sale_item_id IN ('s19-0','s20-0','s21-1');\n";
    // The add-on rows stay but no longer carry any bar units, which differs from deleting them as
    // the statement before does.
    sql +=
        "UPDATE sale_item_addons SET base_bar_units = 0 WHERE sale_item_id IN ('s22-0','s23-0');\n";
    sql +=
        "UPDATE sale_item_addons SET base_bar_units = base_bar_units + 2 WHERE sale_item_id = "
        "'s24-0';\n";
    // Moves add-ons between lines of two different sales, so their bar units must leave one line
    // and reach the other, possibly on another day or product.
    sql += "UPDATE sale_item_addons SET sale_item_id = 's26-0' WHERE sale_item_id = 's25-0';\n";
    // One new add-on carries bar units and one carries none. Sale s28 was voided above, so its
    // add-on lands on a sale that is not completed.
    sql +=
        "INSERT INTO sale_item_addons (id, sale_item_id, addon_id, name, base_bar_units) "
        "VALUES ('x1', 's27-0', 'ad9', 'Extra', 4), ('x2', 's28-0', 'ad9', 'Extra', 0);\n";
    // The add-ons go before the lines they refer to, so that no add-on is left pointing at a
    // deleted line.
    sql += "DELETE FROM sale_item_addons WHERE sale_item_id IN ('s29-0','s30-1');\n";
    sql += "DELETE FROM sale_items WHERE id IN ('s29-0','s30-1');\n";
    // The suffix 9 cannot clash with a seeded line, as those end in 0 to 3. The statement leaves
    // the totals on s31 and s32 as they were, so line figures and sale figures move apart and must
    // each be followed on their own.
    sql +=
        "INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, "
        "unit_price, subtotal, total, cart_discount_share) VALUES "
        "('s31-9', 's31', 'p-cafe', 'Café', 'CF', 2, 900, 1800, 1800, 100), "
        "('s32-9', 's32', 'p-cone', 'Cono Original', 'C1', 1, 1000, 1000, 1000, 0);\n";
    sql +=
        "UPDATE sale_items SET quantity = quantity + 1, total = total + 100 WHERE id = 's33-0';\n";
    sql +=
        "UPDATE sale_items SET product_id = 'p-maxi', product_name = 'Maxi Vaso', sku = 'M1' "
        "WHERE id = 's34-0';\n";
    // Removes two sales entirely, children first. The add-ons are found through the lines of the
    // sale, so deleting the lines before them would leave the add-ons behind.
    for (const char* gone : {"s35", "s36"}) {
      std::string id = gone;
      sql +=
          "DELETE FROM sale_item_addons WHERE sale_item_id IN (SELECT id FROM sale_items WHERE "
          "sale_id = '" +
          id + "');\n";
      sql += "DELETE FROM sale_items WHERE sale_id = '" + id + "';\n";
      sql += "DELETE FROM payments WHERE sale_id = '" + id + "';\n";
      sql += "DELETE FROM applied_promotions WHERE sale_id = '" + id + "';\n";
      sql += "DELETE FROM sales WHERE id = '" + id + "';\n";
    }
    Exec(dbs_.tx, sql);
    // A copy put back table by table writes a sale after its lines, payments and promotions.
    Exec(dbs_.tx, R"(
      PRAGMA foreign_keys = OFF;
      INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, unit_price,
                              subtotal, total) VALUES
        ('late-0', 'late', 'p-cone', 'Cono Original', 'C1', 2, 1000, 2000, 2000),
        ('late-1', 'late', 'p-cafe', 'Café', 'CF', 1, 900, 900, 900);
      INSERT INTO sale_item_addons (id, sale_item_id, addon_id, name, base_bar_units) VALUES
        ('late-a', 'late-0', 'ad1', 'Salsa', 2);
      INSERT INTO payments (id, sale_id, method, amount) VALUES ('late-p', 'late', 'cash', 2900);
      INSERT INTO applied_promotions (id, sale_id, promotion_id, promotion_name, discount_amount)
        VALUES ('late-pr', 'late', 'pr1', 'Promo 2x1', 30);
      INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, total, status,
                         created_at, branch_id, branch_name, terminal_name) VALUES
        ('late', 'T2', 'sh1', 'k1', 999, 2900, 'completed', '2024-05-07 11:00:00', 'B1',
         'Centro', 'Caja 2');
      PRAGMA foreign_keys = ON;)");
  }

  // The summaries thrown away and built again from the stored sales, as an older file gets
  // them at its upgrade.
  void Rebuild() {
    Exec(dbs_.tx, R"(
      DROP TABLE panel_days; DROP TABLE panel_day_products; DROP TABLE panel_day_payments;
      DROP TABLE panel_day_promotions; DROP TABLE panel_day_baskets; DROP TABLE panel_tills;)");
    // The tables are gone at this point, and any read of the summaries before the migration has
    // run would fail.
    auto st = db::MigrateTx(dbs_.tx);
    if (!st) throw std::runtime_error(st.error().Message());
  }

 private:
  // Writes sales s0 to s239, each in the order sale, lines with their add-ons, total, payments,
  // promotion and, for some, the final status. The summaries must therefore follow a sale that
  // grows after its first insert.
  void Seed() {
    // Five of the eight entries are completed, so about 150 of the 240 sales are drawn with that
    // status. The others must stay out of any figure that counts completed sales.
    static const char* kStatus[] = {"completed", "completed", "completed", "completed",
                                    "completed", "voided",    "refunded",  "open"};
    static const char* kMethods[] = {"cash", "card", "transfer", "mpago"};
    // Eight days, of which the scopes from 2024-05-04 to 2024-05-09 leave out the first and the
    // last, so there are sales on both sides of the bounds.
    static const char* kDays[] = {"2024-05-03", "2024-05-04", "2024-05-05", "2024-05-06",
                                  "2024-05-07", "2024-05-08", "2024-05-09", "2024-05-10"};
    for (int s = 0; s < 240; ++s) {
      const std::string id = "s" + std::to_string(s);
      const Till& till = kTills[dice_.Roll(4)];
      // A few sales are written open and completed once their lines are in.
      const bool completed_later = s % 9 == 4;
      // The status the sale ends with. For s4, s13, s22 and so on the insert writes open instead,
      // and the last update sets whatever was drawn here, which can be voided, refunded or open
      // again.
      const std::string status = kStatus[dice_.Roll(8)];
      char when[32];
      std::snprintf(when, sizeof when, "%s %02d:%02d:00", kDays[dice_.Roll(8)],
                    static_cast<int>(dice_.Roll(24)), static_cast<int>(dice_.Roll(60)));
      // About one sale in three gets a discount on the whole cart, between 100 and 500.
      const int64_t cart_discount = dice_.Roll(3) == 0 ? 100 * (1 + dice_.Roll(5)) : 0;
      std::string sql =
          "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, "
          "subtotal, discount_total, total, status, created_at, branch_id, "
          "branch_name, terminal_name) VALUES (" +
          Q(id) + ", " + Q(till.terminal) + ", 'sh1', " + Q("k" + std::to_string(dice_.Roll(3))) +
          ", " + std::to_string(s) + ", 0, " + std::to_string(cart_discount) + ", 0, " +
          Q(completed_later ? "open" : status) + ", " + Q(when) + ", " + Q(till.branch) + ", " +
          Q(till.branch_name) + ", " + Q(till.terminal_name) + ");\n";
      // Every seventeenth sale, starting at s0, has no lines and a total of zero but still gets
      // payments. The others have one to four lines.
      const int lines = s % 17 == 0 ? 0 : 1 + static_cast<int>(dice_.Roll(4));
      int64_t total = 0;
      for (int l = 0; l < lines; ++l) {
        const Product& p = kProducts[dice_.Roll(8)];
        const int64_t qty = dice_.Roll(5);  // 0 now and then: it weighs one for the bars
        const int64_t price = 100 * (5 + dice_.Roll(10));
        const int64_t discount = dice_.Roll(4) == 0 ? 50 : 0;
        // The first line carries the whole cart discount. A sale without lines keeps the discount
        // on the sale row, with no line share to match it.
        const int64_t share = cart_discount > 0 && l == 0 ? cart_discount : 0;
        const int64_t line_total = qty * price - discount;
        // The share lowers the sale total but not the stored line total. Two units at 700 with a
        // discount of 50 and a share of 300 store a line total of 1350 and add 1050 to the sale.
        total += line_total - share;
        const std::string line = id + "-" + std::to_string(l);
        // A line without a discount stores NULL rather than 0, so the sums on both sides have to
        // cope with a missing value.
        sql +=
            "INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, "
            "unit_price, discount, subtotal, total, sort_order, cart_discount_share) VALUES (" +
            Q(line) + ", " + Q(id) + ", " + Q(p.id) + ", " + Q(p.name) + ", " + Q(p.sku) + ", " +
            std::to_string(qty) + ", " + std::to_string(price) + ", " +
            (discount ? std::to_string(discount) : std::string("NULL")) + ", " +
            std::to_string(qty * price) + ", " + std::to_string(line_total) + ", " +
            std::to_string(l) + ", " + std::to_string(share) + ");\n";
        const int addons = static_cast<int>(dice_.Roll(3));
        for (int a = 0; a < addons; ++a) {
          sql +=
              "INSERT INTO sale_item_addons (id, sale_item_id, addon_id, name, quantity, "
              "base_bar_units) VALUES (" +
              Q(line + "-a" + std::to_string(a)) + ", " + Q(line) + ", 'ad" + std::to_string(a) +
              "', 'Salsa', 1, " + std::to_string(dice_.Roll(3)) + ");\n";
        }
      }
      // The total is known only after the lines are drawn, so the sale goes in with zero and is
      // corrected here.
      sql += "UPDATE sales SET total = " + std::to_string(total) + " WHERE id = " + Q(id) + ";\n";
      // Line amounts are multiples of 50, so halving the total for two payments loses nothing.
      const int payments = 1 + static_cast<int>(dice_.Roll(2));
      for (int p = 0; p < payments; ++p) {
        // Change is added to the amount handed over. A total of 1050 in two payments gives 525
        // each, and with 300 in change the stored amount is 825. A draw of zero is stored as NULL.
        const int64_t change = dice_.Roll(3) == 0 ? 100 * dice_.Roll(10) : 0;
        sql += "INSERT INTO payments (id, sale_id, method, amount, change_given) VALUES (" +
               Q(id + "-p" + std::to_string(p)) + ", " + Q(id) + ", " + Q(kMethods[dice_.Roll(4)]) +
               ", " + std::to_string(total / payments + change) + ", " +
               (change ? std::to_string(change) : std::string("NULL")) + ");\n";
      }
      // About one sale in three has a promotion. Its discount runs from 10 to 130 by sale number:
      // s18 gives 10 * (1 + 5) = 60.
      if (dice_.Roll(3) == 0) {
        const int64_t promo = dice_.Roll(2);
        sql +=
            "INSERT INTO applied_promotions (id, sale_id, promotion_id, promotion_name, "
            "discount_amount) VALUES (" +
            Q(id + "-pr") + ", " + Q(id) + ", 'pr" + std::to_string(promo) + "', " +
            Q(promo ? "Promo 2x1" : "Happy hour") + ", " + std::to_string(10 * (1 + s % 13)) +
            ");\n";
      }
      if (completed_later) {
        sql += "UPDATE sales SET status = " + Q(status) + " WHERE id = " + Q(id) + ";\n";
      }
      // One transaction per sale, so the sale and its rows are committed together.
      Exec(dbs_.tx, "BEGIN;\n" + sql + "COMMIT;");
    }
  }

  // Members are destroyed in reverse order, so the databases go before the directory object whose
  // path they were opened on.
  pos::testing::TempDir dir_;
  pos::testing::MigratedDatabases dbs_;
  Dice dice_;
};

// Joins the fields of a row that the tests compare. A field missing here can differ between the
// two sources without any test noticing, so a new report column should be added to it.
std::string Row(const ReportRow& r) {
  return r.day + "|" + r.time + "|" + std::to_string(r.folio_number) + "|" + r.sale_id + "|" +
         r.product_name + "|" + r.sku + "|" + r.category + "|" + std::to_string(r.sales_count) +
         "|" + std::to_string(r.quantity) + "|" + r.subtotal_text + "|" + r.discount_text + "|" +
         r.total_text + "|" + r.percent_text;
}

std::string Money(money::Amount a) {
  return std::to_string(a.Value());
}

// The texts of a list; sorted when the order between equal sort keys is open.
template <class T, class Fn>
std::vector<std::string> Texts(const std::vector<T>& rows, Fn&& text, bool sorted) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(text(r));
  if (sorted) std::sort(out.begin(), out.end());
  return out;
}

// Runs the same loaders over both sources, so a difference comes from the source and not from the
// report code. It uses EXPECT throughout, so one run shows every figure that differs, labelled
// with the stage and the scope.
void ExpectSameFigures(const SalesReportSource& summaries, const SalesReportSource& reference,
                       const SalesScope& scope, const std::string& when) {
  const std::string at = when + " " + scope.from_date + ".." + scope.to_date + " " + scope.branch +
                         "/" + scope.terminal;
  for (const auto& g : kReportGroupLabels) {
    const std::string group(g.key);
    auto got = LoadProductReport(summaries, group, scope);
    auto want = LoadProductReport(reference, group, scope);
    // Per product the rows come most units first; equal units may come in either order.
    const bool open_order = group == "product";
    EXPECT_EQ(Texts(got.rows, Row, open_order), Texts(want.rows, Row, open_order))
        << at << " " << group;
    EXPECT_EQ(got.totals.rows, want.totals.rows) << at << " " << group;
    EXPECT_EQ(got.totals.quantity, want.totals.quantity) << at << " " << group;
    EXPECT_EQ(got.totals.total, want.totals.total) << at << " " << group;
    EXPECT_EQ(got.ok, want.ok) << at << " " << group;
    // Sorting the texts above hides the order of the rows, so the rule of most units first is
    // checked here by itself. Lists with fewer than two rows skip the loop.
    for (size_t i = 1; open_order && i < got.rows.size(); ++i) {
      EXPECT_GE(got.rows[i - 1].quantity, got.rows[i].quantity) << at;
    }
  }

  auto bars = [](const BarsRow& r) {
    return r.product_name + "|" + r.sku + "|" + r.category + "|" + std::to_string(r.units) + "|" +
           std::to_string(r.half_bars) + "|" + r.bars;
  };
  auto got_bars = LoadBarsReport(summaries, scope);
  auto want_bars = LoadBarsReport(reference, scope);
  // Most bars first; equal bars and names may come in either order.
  EXPECT_EQ(Texts(got_bars.rows, bars, true), Texts(want_bars.rows, bars, true)) << at;
  EXPECT_EQ(got_bars.totals.products, want_bars.totals.products) << at;
  EXPECT_EQ(got_bars.totals.units, want_bars.totals.units) << at;
  EXPECT_EQ(got_bars.totals.half_bars, want_bars.totals.half_bars) << at;

  auto got = LoadSalesIndicators(summaries, scope);
  auto want = LoadSalesIndicators(reference, scope);
  EXPECT_EQ(got.kpi.total_sales, want.kpi.total_sales) << at;
  EXPECT_EQ(got.kpi.total_revenue, want.kpi.total_revenue) << at;
  EXPECT_EQ(got.kpi.avg_ticket, want.kpi.avg_ticket) << at;
  EXPECT_EQ(got.kpi.total_discount, want.kpi.total_discount) << at;
  EXPECT_EQ(got.kpi.total_items, want.kpi.total_items) << at;
  EXPECT_EQ(got.units_per_sale, want.units_per_sale) << at;
  auto payment = [](const PaymentBreak& p) {
    return p.method + "|" + std::to_string(p.count) + "|" + Money(p.amount);
  };
  EXPECT_EQ(Texts(got.payments, payment, true), Texts(want.payments, payment, true)) << at;
  auto hour = [](const HourStat& h) {
    return std::to_string(h.hour) + "|" + std::to_string(h.count) + "|" + Money(h.revenue);
  };
  // Hours are compared in the order given, unlike the payments above, so a wrong order fails as
  // well as a wrong figure.
  EXPECT_EQ(Texts(got.by_hour, hour, false), Texts(want.by_hour, hour, false)) << at;
  auto weekday = [](const DayStat& d) {
    return d.day + "|" + std::to_string(d.count) + "|" + Money(d.revenue);
  };
  EXPECT_EQ(Texts(got.by_day, weekday, false), Texts(want.by_day, weekday, false)) << at;
  EXPECT_EQ(Texts(got.categories, Row, false), Texts(want.categories, Row, false)) << at;
  auto rank = [](const ProductRank& p) {
    return p.name + "|" + std::to_string(p.qty) + "|" + Money(p.revenue);
  };
  EXPECT_EQ(Texts(got.top_products, rank, true), Texts(want.top_products, rank, true)) << at;
  auto promo = [](const PromoStat& p) {
    return p.name + "|" + std::to_string(p.count) + "|" + Money(p.discount);
  };
  EXPECT_EQ(Texts(got.promotions, promo, true), Texts(want.promotions, promo, true)) << at;
  auto trend = [](const DailyTrend& d) {
    return d.date + "|" + std::to_string(d.count) + "|" + Money(d.revenue);
  };
  EXPECT_EQ(Texts(got.daily_trend, trend, false), Texts(want.daily_trend, trend, false)) << at;

  // Branches and terminals take no scope, so these lists depend only on the stored sales and not
  // on the dates being checked.
  auto branch = [](const BranchOption& b) { return b.id + "|" + b.name; };
  EXPECT_EQ(Texts(summaries.Branches(), branch, false), Texts(reference.Branches(), branch, false))
      << at;
  auto terminal = [](const TerminalOption& t) { return t.id + "|" + t.name + "|" + t.branch_id; };
  EXPECT_EQ(Texts(summaries.Terminals(), terminal, false),
            Texts(reference.Terminals(), terminal, false))
      << at;
}

// Tests pick entries by position: 0 has sales and no filter, 1 covers all the seeded days and 4
// filters by branch and terminal. New scopes belong at the end. The June scope matches no sale and
// checks the empty reports.
const std::vector<SalesScope> kScopes = {
    {"2024-05-04", "2024-05-09", "", ""},     {"2024-05-01", "2024-05-31", "", ""},
    {"2024-05-04", "2024-05-09", "B1", ""},   {"2024-05-04", "2024-05-09", "", "T3"},
    {"2024-05-04", "2024-05-09", "B1", "T2"}, {"2024-05-06", "2024-05-06", "", ""},
    {"2024-05", "2024-05-07", "", ""},  // a bound that is not a whole date compares as text
    {"2024-06-01", "2024-06-30", "", ""},
};

// The same two sources are used through all three stages, so a store that held on to figures from
// before an edit would fail too. Rebuild comes after Change, so the upgrade has to sum edited
// sales and not just freshly written ones.
TEST(PanelSummaries, SameFiguresAsTheSaleTables) {
  PanelData data;
  sqlite::SalesReportStore summaries(data.tx(), data.mt());
  ReferenceQueries reference(data.tx(), data.mt());
  for (const auto& scope : kScopes) ExpectSameFigures(summaries, reference, scope, "written");
  data.Change();
  for (const auto& scope : kScopes) ExpectSameFigures(summaries, reference, scope, "changed");
  data.Rebuild();
  for (const auto& scope : kScopes) ExpectSameFigures(summaries, reference, scope, "rebuilt");
  // The seeded figures are not empty: the comparison above compared something.
  auto kpi = summaries.Kpi(kScopes[0]);
  // About 240 * 5/8 * 6/8 = 112 completed sales are expected in the six days of this scope, so 50
  // is a floor with room to spare.
  EXPECT_GT(kpi.total_sales, 50);
  EXPECT_GT(LoadBarsReport(summaries, kScopes[0]).totals.half_bars, 0);
  EXPECT_FALSE(summaries.Promotions(kScopes[0]).empty());
}

// The per-line and per-sale groupings as the page reads them (a page of 100 after or before a
// row's key, totals from the summaries) and as the downloads stream them, against the whole
// report built in memory from the straight queries: the same rows in the same order, the same
// totals and shares, the same JSON bytes and the same workbook cells.
std::vector<std::string> PagedForward(const SalesReportSource& store, const std::string& group,
                                      const SalesScope& scope, const std::string& at) {
  std::vector<std::string> rows;
  PageAsk ask;
  // The limit stops a store that keeps reporting a next page from looping forever. The caller's
  // comparison of the rows then fails.
  for (int guard = 0; guard < 100; ++guard) {
    RowPage page = LoadRowPage(store, group, scope, ask);
    // Rows collected so far mean there is an earlier page, so the first page must deny one and
    // later pages must report one.
    EXPECT_EQ(page.has_prev, !rows.empty()) << at;
    EXPECT_LE(page.report.rows.size(), static_cast<size_t>(kReportPageSize)) << at;
    // Positions count from 1: the first page shows 1 and, with 100 rows to a page, the second
    // shows 101. An empty page has no first row to check.
    if (!page.report.rows.empty()) {
      EXPECT_EQ(page.first_shown, static_cast<int64_t>(rows.size()) + 1) << at;
    }
    for (const auto& r : page.report.rows) rows.push_back(Row(r));
    if (!page.has_next) break;
    // Reached only when another page follows, so a short page is allowed at the end of the list
    // and nowhere else.
    EXPECT_EQ(page.report.rows.size(), static_cast<size_t>(kReportPageSize)) << at;
    // The next page starts after the key of the last row shown. The row number travels with the
    // request, 1 + 100 = 101 for the second page.
    ask = {PageAsk::From::kAfter, page.last, page.first_shown + kReportPageSize};
  }
  return rows;
}

// Walks from the last page to the first. Pages arrive in reverse, but the rows within one are in
// report order, so only the pages are turned round at the end.
std::vector<std::string> PagedBackward(const SalesReportSource& store, const std::string& group,
                                       const SalesScope& scope, const std::string& at) {
  std::vector<std::vector<std::string>> pages;
  PageAsk ask{PageAsk::From::kLast, {}, 0};
  for (int guard = 0; guard < 100; ++guard) {
    RowPage page = LoadRowPage(store, group, scope, ask);
    // Must come before the page is stored, since an empty list is what marks the first page read,
    // which is the last of the report and can have nothing after it.
    EXPECT_FALSE(page.has_next && pages.empty()) << at;
    pages.emplace_back();
    for (const auto& r : page.report.rows) pages.back().push_back(Row(r));
    if (!page.has_prev) break;
    ask = {PageAsk::From::kBefore, page.first, 0};
  }
  std::vector<std::string> rows;
  for (auto it = pages.rbegin(); it != pages.rend(); ++it)
    rows.insert(rows.end(), it->begin(), it->end());
  return rows;
}

// Checks one scope by every way of reading the rows against the report built whole from the
// reference. A failed ASSERT leaves the function, so the remaining checks for that scope are
// skipped, while the calling test goes on with the next one.
void ExpectSameRowGroupings(const SalesReportSource& store, const SalesReportSource& reference,
                            const SalesScope& scope, const std::string& when, bool workbooks) {
  // A fixed moment passed to both sides, so that a clock reading cannot make the JSON or the
  // workbook differ.
  const Time now = Time::FromCivil({2024, 5, 31, 18, 5, 9, 0}, -4 * 3600, "-04");
  for (const std::string group : {"detail", "sale"}) {
    const std::string at = when + " " + scope.from_date + ".." + scope.to_date + " " +
                           scope.branch + "/" + scope.terminal + " " + group;
    const ProductReport want = LoadProductReport(reference, group, scope);
    const std::vector<std::string> rows = Texts(want.rows, Row, false);

    // The same totals are handed to the batched reading below. Row includes the percentage text,
    // so each share has to be right although no batch needs to hold the whole list.
    const ReportTotals totals = store.RowTotals(group == "detail", scope);
    EXPECT_EQ(totals.rows, want.totals.rows) << at;
    EXPECT_EQ(totals.quantity, want.totals.quantity) << at;
    EXPECT_EQ(totals.subtotal, want.totals.subtotal) << at;
    EXPECT_EQ(totals.discount, want.totals.discount) << at;
    EXPECT_EQ(totals.total, want.totals.total) << at;

    EXPECT_EQ(PagedForward(store, group, scope, at), rows) << at;
    EXPECT_EQ(PagedBackward(store, group, scope, at), rows) << at;

    // A download reads a batch at a time, each from the key of the last row before it.
    for (int64_t batch : {1, 7, 100}) {
      std::vector<std::string> read;
      EXPECT_TRUE(ForEachReportRow(
          store, group, scope, totals,
          [&](const ReportRow& r) {
            read.push_back(Row(r));
            return true;
          },
          batch))
          << at;
      EXPECT_EQ(read, rows) << at << " batch " << batch;
    }

    std::string streamed;
    auto sent = StreamProductReportJSON(store, group, scope, now, [&](std::string_view chunk) {
      streamed += chunk;
      return true;
    });
    ASSERT_TRUE(sent) << sent.error().Message() << " " << at;
    EXPECT_EQ(streamed, ProductReportJSON(group, scope, want, now)) << at;

    // Skips the cancelled build below as well, so both run only for the scopes the caller picks.
    if (!workbooks) continue;
    auto sheet = BuildProductReportSheet(store, group, scope, now);
    ASSERT_TRUE(sheet) << sheet.error().Message() << " " << at;
    std::string book;
    ASSERT_TRUE((*sheet)->SendTo([&](std::string_view part) {
      book += part;
      return true;
    }));
    auto whole = ProductReportXlsx(group, scope, want, now);
    ASSERT_TRUE(whole) << at;
    // Both files are read back and compared by sheet name and cells, so they need not be the same
    // byte for byte.
    auto got = pos::testing::ReadXlsxSheet(book);
    auto expected = pos::testing::ReadXlsxSheet(*whole);
    EXPECT_EQ(got.name, expected.name) << at;
    EXPECT_EQ(got.cells, expected.cells) << at;
    EXPECT_GT(got.cells.size(), 20u) << at;

    // Nobody waits for it any more: given up, not written to the end.
    CancelToken gone;
    // Cancelled before the build starts, so the build has to notice it and return an error in
    // place of a sheet.
    gone.Cancel();
    auto dropped = BuildProductReportSheet(store, group, scope, now, gone);
    // Stops here if a sheet was built after all, because the next line reads an error that would
    // not exist.
    ASSERT_FALSE(dropped) << at;
    EXPECT_EQ(dropped.error().Message(), kWorkbookDropped) << at;
  }
}

TEST(PanelSummaries, RowGroupingsPagedAndStreamedAsTheWholeReport) {
  PanelData data;
  sqlite::SalesReportStore store(data.tx(), data.mt());
  ReferenceQueries reference(data.tx(), data.mt());
  for (size_t i = 0; i < kScopes.size(); ++i) {
    // Workbooks are built for the first two scopes only. Both hold sales, which the check for more
    // than 20 cells depends on.
    ExpectSameRowGroupings(store, reference, kScopes[i], "written", i < 2);
  }
  data.Change();
  for (const auto& scope : kScopes)
    ExpectSameRowGroupings(store, reference, scope, "changed", false);
  // More than two pages of lines and of sales: the walk crossed pages both ways.
  EXPECT_GT(store.RowTotals(true, kScopes[1]).rows, 2 * kReportPageSize);
  EXPECT_GT(store.RowTotals(false, kScopes[1]).rows, kReportPageSize);
}

// A bulk load with the summaries dropped (as the benches and the growth seed load) fires no
// trigger; the next upgrade sums what was loaded.
TEST(PanelSummaries, ABulkLoadWithoutThemIsSummedAtTheNextUpgrade) {
  PanelData data;
  sqlite::SalesReportStore summaries(data.tx(), data.mt());
  ReferenceQueries reference(data.tx(), data.mt());
  // Counts the schema entries whose names start with panel_. The doubled backslashes reach SQLite
  // as single ones, so the underscore is matched literally and not as any character. The start
  // value of -1 keeps a failed query from passing for a count of zero.
  auto count = [&] {
    int64_t n = -1;
    auto st = data.tx().WithConn([&](db::Conn& c) -> Status {
      auto got =
          c.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'panel\\_%' ESCAPE '\\'");
      if (!got) return std::unexpected(got.error());
      n = *got;
      return Ok();
    });
    EXPECT_TRUE(st.has_value());
    return n;
  };
  // Rebuild names six tables, so a count above six shows that other objects with the same prefix
  // exist too.
  ASSERT_GT(count(), 6);
  auto dropped = data.tx().WithConn([](db::Conn& c) { return db::DropPanelSummaries(c); });
  ASSERT_TRUE(dropped.has_value()) << dropped.error().Message();
  // Nothing with the prefix may remain. The summaries cannot be queried from here until the
  // migration has run.
  EXPECT_EQ(count(), 0);
  data.Change();
  auto st = db::MigrateTx(data.tx());
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_GT(count(), 6);
  for (const auto& scope : kScopes) ExpectSameFigures(summaries, reference, scope, "reloaded");
}

// Every statement the page and its downloads run, read from the connection as they run, is
// planned through an index: a SCAN of the sales, their lines, payments, add-ons or promotions,
// or of a per-day summary, fails. Accepted: the table of till names (one row per branch and
// terminal name ever used, read whole to list them) and the rows of a subquery the plan itself
// built.
TEST(PanelSummaries, EveryStatementUsesAnIndex) {
  // Works in two steps: collect the SQL text of what the store runs, then ask SQLite for the plan
  // of each text. The plans come from the same database, so they reflect the indexes the store
  // really has.
  PanelData data;
  sqlite::SalesReportStore store(data.tx(), data.mt());
  std::set<std::string> statements;
  auto trace = [](unsigned, void* ctx, void* stmt, void*) -> int {
    // The text keeps its parameter marks without the bound values, so a statement run for several
    // scopes enters the set once. The set holds its own copy, as SQLite's text lasts only as long
    // as the statement.
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql != nullptr) static_cast<std::set<std::string>*>(ctx)->insert(sql);
    return 0;
  };
  auto traced = [&](bool on) {
    // Every idle connection of the pool, so whichever the store takes is traced.
    std::vector<db::Lease> leases;
    // Read before the loop, because taking a lease changes how many connections are idle. With
    // none idle, one is still acquired.
    const size_t idle = data.tx().pool()->IdleCount();
    for (size_t i = 0; i < std::max<size_t>(idle, 1); ++i) {
      auto lease = data.tx().Acquire();
      ASSERT_TRUE(lease) << lease.error().Message();
      // The plus sign turns the lambda into a plain function pointer, which the conditional needs
      // to find a common type with nullptr.
      sqlite3_trace_v2((*lease)->Handle(), on ? SQLITE_TRACE_STMT : 0, on ? +trace : nullptr,
                       &statements);
      // The leases are held until the loop ends. Giving one back at once could let the pool hand
      // out the same connection again and leave another untraced.
      leases.push_back(std::move(*lease));
    }
  };
  traced(true);
  // One scope has no filter and the other has both a branch and a terminal, so statements that
  // differ by filter are both collected. The results are thrown away, as only the SQL matters
  // here.
  for (SalesScope scope : {kScopes[0], kScopes[4]}) {
    for (const auto& g : kReportGroupLabels) (void)LoadProductReport(store, g.key, scope);
    for (const std::string group : {"detail", "sale"}) {
      // Read first because its last key is a real one, used to ask for the pages after and before
      // it.
      RowPage first = LoadRowPage(store, group, scope, {});
      (void)LoadRowPage(store, group, scope, {PageAsk::From::kAfter, first.last, 0});
      (void)LoadRowPage(store, group, scope, {PageAsk::From::kBefore, first.last, 0});
      (void)LoadRowPage(store, group, scope, {PageAsk::From::kLast, {}, 0});
      (void)StreamProductReportJSON(store, group, scope, Time::Now(),
                                    [](std::string_view) { return true; });
    }
    (void)LoadBarsReport(store, scope);
    (void)LoadSalesIndicators(store, scope);
    (void)store.Branches();
    (void)store.Terminals();
  }
  // Has to happen before the plans are read. Otherwise the EXPLAIN statements would join the set
  // being walked, and the connections would keep a pointer to a local variable.
  traced(false);
  // Guards against a trace that caught little or nothing, since the loop below would pass on an
  // empty set.
  ASSERT_GE(statements.size(), 15u);

  for (const std::string& sql : statements) {
    std::vector<std::string> plan;
    auto st = data.tx().WithConn([&](db::Conn& c) -> Status {
      // Parameters stay unbound: the statement only describes its plan and does not run the query.
      auto stmt = c.Prepare("EXPLAIN QUERY PLAN " + sql);
      if (!stmt) return Fail(stmt.error());
      for (;;) {
        auto more = stmt->Step();
        if (!more) return Fail(more.error());
        if (!*more) return {};
        auto row = stmt->CurrentRow();
        // The fourth column of EXPLAIN QUERY PLAN holds the readable step, such as a SEARCH or a
        // SCAN of a table.
        plan.push_back(row.TextOrEmpty(3));
      }
    });
    ASSERT_TRUE(st) << st.error().Message() << "\n" << sql;
    std::set<std::string> built;  // subqueries the plan materialises or runs as co-routines
    std::string text;
    for (const auto& step : plan) {
      text += step + "\n";
      for (const char* kind : {"MATERIALIZE ", "CO-ROUTINE "}) {
        // A step "MATERIALIZE t" stores t, so that a later "SCAN t" is accepted. The names are
        // gathered in a pass of their own, which makes the order of the steps irrelevant.
        if (step.rfind(kind, 0) == 0) built.insert(step.substr(std::string(kind).size()));
      }
    }
    for (const auto& step : plan) {
      if (step.rfind("SCAN ", 0) != 0) continue;
      std::string what = step.substr(5);
      // Keeps the first word after SCAN: "SCAN panel_days USING COVERING INDEX i" gives
      // panel_days. A full walk through an index is therefore refused like a full walk through the
      // table. Without a space, the whole text is kept.
      what = what.substr(0, what.find(' '));
      const bool accepted = what == "panel_tills" || built.contains(what);
      EXPECT_TRUE(accepted) << sql << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace pos::report
