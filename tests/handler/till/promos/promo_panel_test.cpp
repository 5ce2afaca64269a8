/*
 * Checks the calculations and texts behind the promotions panel as plain functions, with no till
 * or database. ManualDiscountAmount turns a typed discount into an amount or a refusal message.
 * InValidityWindow picks the promotions whose dates cover a given moment, BuildPromoRows gives
 * each one its status, applied flag and saving, and the text functions word a row's type, value,
 * hours and dates. Money amounts are in hundredths of a peso, so 150000 is $1.500.
 */
#include "handler/till/promos/promo_panel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>

namespace pos::handler {
namespace {

TEST(ManualDiscount, AmountsAndRefusals) {
  struct Case {
    std::string type;
    std::string value;
    int64_t subtotal;
    std::optional<int64_t> amount;  // nullopt: refused with `message`
    std::string message;
  };
  // A value that does not read is refused naming the field and what was typed, never $0.
  const std::string kValue = "\" en «Valor»";
  const std::vector<Case> cases = {
      {"percentage", "15", 98770, 14816, ""},  // 14815.5 rounds away from zero
      {"percentage", "15%", 98770, 14816, ""},
      {"percentage", "100", 98770, 98770, ""},
      {"percentage", "0", 98770, 0, ""},
      {"percentage", "33", 1, 0, ""},  // 0.33 rounds to 0
      {"percentage", "50", 1, 1, ""},  // 0.5 rounds to 1
      {"percentage", "-5", 98770, std::nullopt, "Porcentaje inválido: \"-5" + kValue},
      {"percentage", "101", 98770, std::nullopt,
       "Porcentaje inválido: \"101" + kValue + " (máximo 100%)"},
      {"percentage", "99999999999999999999", 98770, std::nullopt,
       "Porcentaje inválido: \"99999999999999999999" + kValue + " (máximo 100%)"},
      {"percentage", "12,5", 98770, std::nullopt,
       "Porcentaje inválido: \"12,5" + kValue + " (sin decimales)"},
      {"percentage", "diez", 98770, std::nullopt, "Porcentaje inválido: \"diez" + kValue},
      {"percentage", "100", INT64_MAX, INT64_MAX, ""},  // no overflow at the top of the range
      {"fixed", "5000", 300000, 300000, ""},            // bounded by the subtotal
      {"fixed", "500", 300000, 50000, ""},
      {"fixed", "1.500", 300000, 150000, ""},  // as the till reads pesos
      {"fixed", "$1.500", 300000, 150000, ""},
      {"fixed", " 7 ", 300000, 700, ""},
      {"fixed", "", 300000, 0, ""},  // a cleared field takes the discount off
      {"percentage", " ", 300000, 0, ""},
      {"fixed", "1,500", 300000, std::nullopt, "Monto inválido: \"1,500" + kValue},
      {"fixed", "1.5", 300000, std::nullopt, "Monto inválido: \"1.5" + kValue},
      {"fixed", "12.5", 300000, std::nullopt, "Monto inválido: \"12.5" + kValue},
      {"fixed", "-500", 300000, std::nullopt, "Monto inválido: \"-500" + kValue},
      {"fixed", "1.000.000.000", INT64_MAX, 100000000000, ""},
      {"fixed", "1000000001", INT64_MAX, std::nullopt,
       "Monto inválido: \"1000000001" + kValue + " (máximo $1.000.000.000)"},
      {"fixed", "500", -100, 0, ""},  // never below 0
      {"Fixed", "500", 300000, std::nullopt, kDiscountInvalidType},
      {"", "10", 300000, std::nullopt, kDiscountInvalidType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.value + " on " + std::to_string(c.subtotal));
    auto got = ManualDiscountAmount(c.type, c.value, money::Amount(c.subtotal));
    if (c.amount) {
      // ASSERT guards the read below: the value exists only on success, the error only on a
      // refusal.
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->Value(), *c.amount);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.message);
    }
  }
}

// An active promotion with no dates, conditions or apply mode set here; the tests change just the
// fields they are about. The name repeats the id.
domain::Promotion Promo(std::string id, std::string type, int64_t value) {
  domain::Promotion p;
  p.id = std::move(id);
  p.name = p.id;
  p.type = std::move(type);
  p.value = value;
  p.is_active = true;
  return p;
}

TEST(PromoPanel, ValidityWindow) {
  // A fixed moment, so offsets of one second land exactly on either side of the window's edges.
  const Time now = Time::FromUnix(1'750'000'000);
  auto at = [&](int64_t seconds) { return Time::FromUnix(now.Unix() + seconds); };
  std::vector<domain::Promotion> all;
  all.push_back(Promo("open", "percentage", 10));
  all.push_back(Promo("ended", "percentage", 10));
  all.back().valid_until = at(-1);
  all.push_back(Promo("later", "percentage", 10));
  all.back().valid_from = at(1);
  all.push_back(Promo("inside", "percentage", 10));
  all.back().valid_from = at(-3600);
  all.back().valid_until = at(3600);
  // Both ends are inclusive: a window that starts and ends at this very second still counts, while
  // one that ended a second ago or starts a second from now does not.
  all.push_back(Promo("edges", "percentage", 10));
  all.back().valid_from = now;
  all.back().valid_until = now;
  std::vector<std::string> kept;
  for (const auto& p : InValidityWindow(all, now)) kept.push_back(p.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"open", "inside", "edges"}));
}

TEST(PromoPanel, StatusPrecedence) {
  std::vector<domain::Promotion> kept = {
      Promo("m-saves", "fixed_amount", 500), Promo("m-idle", "percentage", 5),
      Promo("auto", "percentage", 10),       Promo("code", "promo_code", 15),
      Promo("code-auto", "promo_code", 15),  Promo("none", "buy_x_get_y", 0),
  };
  kept[0].apply_mode = "manual";
  kept[1].apply_mode = "manual";
  // Savings by promotion id. code-auto is in both maps, with 700 here and 9 by code, to show which
  // one wins.
  const std::map<std::string, money::Amount> automatic = {{"m-saves", money::Amount(500)},
                                                          {"auto", money::Amount(1000)},
                                                          {"code-auto", money::Amount(700)}};
  const std::map<std::string, money::Amount> by_code = {{"code", money::Amount(1500)},
                                                        {"code-auto", money::Amount(9)}};
  // Without the taken argument, manual mode decides first, then an automatic saving, then one by
  // code, else ineligible. m-saves stays manual despite its automatic saving of 500 and is applied
  // because its id is in the last argument; code-auto takes 700, not 9.
  auto rows = BuildPromoRows(kept, automatic, by_code, {"m-saves"});
  ASSERT_EQ(rows.size(), 6u);
  struct Want {
    std::string status;
    bool applied;
    int64_t discount;
  };
  const std::vector<Want> want = {{"manual", true, 500}, {"manual", false, 0},
                                  {"auto", false, 1000}, {"code", false, 1500},
                                  {"auto", false, 700},  {"ineligible", false, 0}};
  // Rows are compared by position, so they must come back in the order of kept.
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(rows[i].promo.id);
    EXPECT_EQ(rows[i].status, want[i].status);
    EXPECT_EQ(rows[i].applied, want[i].applied);
    EXPECT_EQ(rows[i].discount.Value(), want[i].discount);
  }

  // What the cart's code grants comes first, whatever the type or mode: applied, with the
  // code's saving.
  const std::map<std::string, money::Amount> taken = {{"m-saves", money::Amount(300)},
                                                      {"auto", money::Amount(400)},
                                                      {"code", money::Amount(1500)},
                                                      {"none", money::Amount(0)}};
  // m-saves now shows 300 from the code instead of its 500, and auto 400 instead of 1000. none is
  // granted 0, which does not count as taken, so it stays ineligible.
  rows = BuildPromoRows(kept, automatic, by_code, {"m-saves"}, taken);
  ASSERT_EQ(rows.size(), 6u);
  const std::vector<Want> coded = {{"code", true, 300},  {"manual", false, 0},
                                   {"code", true, 400},  {"code", true, 1500},
                                   {"auto", false, 700}, {"ineligible", false, 0}};
  for (size_t i = 0; i < coded.size(); ++i) {
    SCOPED_TRACE(rows[i].promo.id);
    EXPECT_EQ(rows[i].status, coded[i].status);
    EXPECT_EQ(rows[i].applied, coded[i].applied);
    EXPECT_EQ(rows[i].discount.Value(), coded[i].discount);
  }
}

TEST(PromoPanel, RowTexts) {
  ::setenv("TZ", "America/Santiago", 1);
  ::tzset();
  // The two quantities are joined as they stand, 2 and 1 giving 2x1. An unknown type falls back to
  // its own raw text.
  auto bxgy = Promo("b", "buy_x_get_y", 0);
  bxgy.buy_quantity = 2;
  bxgy.get_quantity = 1;
  EXPECT_EQ(PromoTypeText(bxgy), "2x1");
  EXPECT_EQ(PromoTypeText(Promo("t", "time_range", 0)), "Happy hour");
  EXPECT_EQ(PromoTypeText(Promo("t", "mystery", 0)), "mystery");

  EXPECT_EQ(PromoValueText(Promo("f", "fixed_amount", 150000)), "$1.500");
  EXPECT_EQ(PromoValueText(Promo("n", "n_for_price", 500000)), "$5.000");
  EXPECT_EQ(PromoValueText(Promo("s", "second_unit_price", 0)), "$0");
  // 99 hundredths are less than a peso, and the text cuts them off rather than rounding up to $1.
  EXPECT_EQ(PromoValueText(Promo("p", "pack_price", 99)), "$0");
  EXPECT_EQ(PromoValueText(Promo("p", "percentage", 15)), "15%");
  EXPECT_EQ(PromoValueText(Promo("x", "buy_x_get_y", 0)), "-");

  auto timed = Promo("h", "time_range", 0);
  timed.time_start = "15:00";
  // A start without an end gives no text; both hours are needed.
  EXPECT_EQ(PromoTimeText(timed), "");
  timed.time_end = "18:30";
  EXPECT_EQ(PromoTimeText(timed), "15:00-18:30");

  auto dated = Promo("d", "percentage", 5);
  EXPECT_EQ(PromoValidityText(dated), "");
  dated.valid_from = *Time::FromLocalCivil({2026, 3, 5, 10, 0, 0, 0});
  EXPECT_EQ(PromoValidityText(dated), "05/03/26");
  dated.valid_until = *Time::FromLocalCivil({2026, 12, 31, 23, 59, 0, 0});
  EXPECT_EQ(PromoValidityText(dated), "05/03/26 → 31/12/26");
  // A default Time stands for no date, so only the end is left, after the arrow. A start alone is
  // shown without an arrow.
  dated.valid_from = Time();
  EXPECT_EQ(PromoValidityText(dated), "→ 31/12/26");
}

}  // namespace
}  // namespace pos::handler
