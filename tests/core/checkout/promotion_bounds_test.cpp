// The bounds of a stored promotion: each field at its ends and one past them, every type the
// engine sells passing with the values it uses, and each refusal naming its field and column.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/time.h"
#include "core/checkout/ceilings.h"
#include "core/checkout/promotion_bounds.h"

namespace pos::checkout {
namespace {

using money::Amount;

// The starting point for the tables below: a promotion with a name, a type and a value, and
// everything else left at its default. Those defaults must pass the check, or rows that edit a
// single field would fail for another reason.
domain::Promotion Percent(int64_t value) {
  domain::Promotion p;
  p.name = "Promo";
  p.type = std::string(domain::kPromotionPercentage);
  p.value = value;
  return p;
}

TEST(PromotionBounds, EachFieldAtItsEndsAndPastThem) {
  const int64_t ceiling = kMaxSaleTotal.Value();
  struct Case {
    const char* what;
    // Changes only the fields the row is about. It is a std::function because some rows capture
    // the ceiling and others capture nothing.
    std::function<void(domain::Promotion&)> edit;
    const char* column;  // "" when the promotion passes
    const char* message;
  };
  // Refusals are matched by their full text, so rewording a message or changing a limit means
  // changing the row too. Priority is tried at its lower end, -1000000, and one past its upper
  // end, 1000001.
  const std::vector<Case> cases = {
      {"percent 0", [](auto& p) { p.value = 0; }, "", ""},
      {"percent 100", [](auto& p) { p.value = 100; }, "", ""},
      {"percent 101", [](auto& p) { p.value = 101; }, "value",
       "el porcentaje 101 está fuera de rango (de 0 a 100)"},
      {"percent 250", [](auto& p) { p.value = 250; }, "value",
       "el porcentaje 250 está fuera de rango (de 0 a 100)"},
      {"percent -1", [](auto& p) { p.value = -1; }, "value",
       "el porcentaje -1 está fuera de rango (de 0 a 100)"},
      {"2x1 percent 101",
       [](auto& p) {
         // The value of this type is a percentage, so it shares the 0 to 100 range and the wording
         // of the percentage type.
         p.type = "buy_x_get_y";
         p.value = 101;
       },
       "value", "el porcentaje 101 está fuera de rango (de 0 a 100)"},
      {"fixed at the ceiling",
       [&](auto& p) {
         p.type = "fixed_amount";
         p.value = ceiling;
       },
       "", ""},
      {"fixed past the ceiling",
       [&](auto& p) {
         p.type = "fixed_amount";
         // Adds one whole peso rather than a single hundredth, so the printed amount visibly
         // differs from the ceiling: $1.000.000.001.
         p.value = ceiling + 100;
       },
       "value",
       "el monto del descuento $1.000.000.001 está fuera de rango (de $0 a $1.000.000.000)"},
      {"fixed -5000",
       [](auto& p) {
         p.type = "fixed_amount";
         // -500000 hundredths is -$5.000, the figure the message shows.
         p.value = -500000;
       },
       "value", "el monto del descuento -$5.000 está fuera de rango (de $0 a $1.000.000.000)"},
      {"pack price past 100",
       [](auto& p) {
         p.type = "pack_price";
         // 999000 is a price of $9.990, not a percentage. The limit of 100 must not reach the
         // types whose value is an amount.
         p.value = 999000;
       },
       "", ""},
      {"group price -1",
       [](auto& p) {
         p.type = "n_for_price";
         // -100 hundredths is -$1. The range is that of a fixed discount, but the message speaks
         // of the group price.
         p.value = -100;
       },
       "value", "el precio del grupo -$1 está fuera de rango (de $0 a $1.000.000.000)"},
      {"unknown type", [](auto& p) { p.type = "mitad"; }, "type",
       "el tipo de promoción «mitad» no existe"},
      {"empty type", [](auto& p) { p.type = ""; }, "type", "el tipo de promoción «» no existe"},
      {"type in capitals", [](auto& p) { p.type = "Percentage"; }, "type",
       "el tipo de promoción «Percentage» no existe"},
      {"buy at the line ceiling", [](auto& p) { p.buy_quantity = kMaxLineQuantity; }, "", ""},
      {"buy past the line ceiling", [](auto& p) { p.buy_quantity = kMaxLineQuantity + 1; },
       "buy_quantity", "la cantidad a comprar 100001 está fuera de rango (de 0 a 100.000)"},
      {"get -1", [](auto& p) { p.get_quantity = -1; }, "get_quantity",
       "la cantidad con descuento -1 está fuera de rango (de 0 a 100.000)"},
      {"minimum at the ceiling", [](auto& p) { p.min_amount = kMaxSaleTotal; }, "", ""},
      {"minimum past the ceiling", [](auto& p) { p.min_amount = kMaxSaleTotal + Amount(100); },
       "min_amount", "el monto mínimo $1.000.000.001 está fuera de rango (de $0 a $1.000.000.000)"},
      {"cap -1", [](auto& p) { p.max_discount = Amount(-100); }, "max_discount",
       "el descuento máximo -$1 está fuera de rango (de $0 a $1.000.000.000)"},
      {"cap 0 (none)", [](auto& p) { p.max_discount = Amount(); }, "", ""},
      {"usage limit -1", [](auto& p) { p.usage_limit = -1; }, "usage_limit",
       "el límite de usos -1 no puede ser negativo"},
      {"usage limit per customer -1", [](auto& p) { p.usage_limit_per_customer = -1; },
       "usage_limit_per_customer", "el límite de usos por cliente -1 no puede ser negativo"},
      {"usage limits at their bound",
       [](auto& p) { p.usage_limit = p.usage_limit_per_customer = kMaxPromotionUses; }, "", ""},
      {"usage limit past its bound", [](auto& p) { p.usage_limit = kMaxPromotionUses + 1; },
       "usage_limit", "el límite de usos 1000000001 está fuera de rango (máximo 1000000000)"},
      {"usage limit per customer at the 64-bit limit",
       [](auto& p) { p.usage_limit_per_customer = INT64_MAX; }, "usage_limit_per_customer",
       "el límite de usos por cliente 9223372036854775807 está fuera de rango (máximo "
       "1000000000)"},
      {"priority at either bound", [](auto& p) { p.priority = -kMaxPromotionPriority; }, "", ""},
      {"priority past its bound", [](auto& p) { p.priority = kMaxPromotionPriority + 1; },
       "priority", "la prioridad 1000001 está fuera de rango (de -1000000 a 1000000)"},
      {"window 00:00 to 23:59",
       [](auto& p) {
         // The first and last minutes a window may name. The rows after this one show that 24:00
         // is not accepted as an end and that hours need two digits.
         p.time_start = "00:00";
         p.time_end = "23:59";
       },
       "", ""},
      {"end 24:00", [](auto& p) { p.time_end = "24:00"; }, "time_end",
       "la hora de fin «24:00» no es una hora (HH:MM)"},
      {"start 25:99", [](auto& p) { p.time_start = "25:99"; }, "time_start",
       "la hora de inicio «25:99» no es una hora (HH:MM)"},
      {"start 12:60", [](auto& p) { p.time_start = "12:60"; }, "time_start",
       "la hora de inicio «12:60» no es una hora (HH:MM)"},
      {"start 9:00", [](auto& p) { p.time_start = "9:00"; }, "time_start",
       "la hora de inicio «9:00» no es una hora (HH:MM)"},
      {"end with seconds", [](auto& p) { p.time_end = "19:00:00"; }, "time_end",
       "la hora de fin «19:00:00» no es una hora (HH:MM)"},
      {"every weekday, blanks and empty entries aside",
       [](auto& p) { p.days_of_week = " 1, 2,3,4,5,,6 ,7"; }, "", ""},
      {"weekday 0", [](auto& p) { p.days_of_week = "0,6"; }, "days_of_week",
       "el día de la semana «0» no existe (de 1 = lunes a 7 = domingo)"},
      {"weekday 9", [](auto& p) { p.days_of_week = "1,9"; }, "days_of_week",
       "el día de la semana «9» no existe (de 1 = lunes a 7 = domingo)"},
      {"weekday by name", [](auto& p) { p.days_of_week = "lunes"; }, "days_of_week",
       "el día de la semana «lunes» no existe (de 1 = lunes a 7 = domingo)"},
      {"weekday 07", [](auto& p) { p.days_of_week = "07"; }, "days_of_week",
       "el día de la semana «07» no existe (de 1 = lunes a 7 = domingo)"},
      {"dates at the years' ends",
       [](auto& p) {
         // The offset matters at the far end: 23:59:59 on 9999-12-31 at -03 is already the year
         // 10000 in UTC. The row passes only if the year is read in the offset the time carries.
         p.valid_from = Time::FromCivil({2000, 1, 1, 0, 0, 0, 0}, -3 * 3600, "-03");
         p.valid_until = Time::FromCivil({9999, 12, 31, 23, 59, 59, 0}, -3 * 3600, "-03");
       },
       "", ""},
      {"one day",
       [](auto& p) {
         // Start and end may fall on the same date, so a promotion can last a single day.
         p.valid_from = Time::FromCivil({2026, 3, 1, 0, 0, 0, 0}, -3 * 3600, "-03");
         p.valid_until = Time::FromCivil({2026, 3, 1, 23, 59, 59, 0}, -3 * 3600, "-03");
       },
       "", ""},
      {"start in 1999",
       [](auto& p) {
         p.valid_from = Time::FromCivil({1999, 12, 31, 0, 0, 0, 0}, 0, "UTC");
       },
       "valid_from", "la fecha de inicio «1999-12-31» está fuera de rango (de 2000 a 9999)"},
      {"end past 9999",
       [](auto& p) {
         // A Time can hold a five-digit year, so here the range check refuses it. The text form of
         // the same date, tested further down, is refused for its shape instead.
         p.valid_until = Time::FromCivil({10000, 1, 1, 0, 0, 0, 0}, 0, "UTC");
       },
       "valid_until", "la fecha de fin «10000-01-01» está fuera de rango (de 2000 a 9999)"},
      {"end before the start",
       [](auto& p) {
         // The end comes one second before the start, the narrowest gap that still crosses a date.
         // The refusal is charged to the end column, not the start.
         p.valid_from = Time::FromCivil({2026, 3, 2, 0, 0, 0, 0}, -3 * 3600, "-03");
         p.valid_until = Time::FromCivil({2026, 3, 1, 23, 59, 59, 0}, -3 * 3600, "-03");
       },
       "valid_until", "la fecha de fin «2026-03-01» es anterior a la de inicio «2026-03-02»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, so one row's edit cannot leak into the next. 25 is a valid
    // percentage, which leaves the edit as the only possible cause of a refusal.
    domain::Promotion p = Percent(25);
    c.edit(p);
    // The marker matches no column name, so a refusal that forgets to set the column fails the
    // comparison below.
    std::string_view column = "untouched";
    auto st = CheckPromotion(p, &column);
    if (std::string(c.column).empty()) {
      EXPECT_TRUE(st) << st.error().Message();
      // A passing row ends here; what follows reads the error, which exists only after a refusal.
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.message);
    EXPECT_EQ(column, c.column);
  }
}

// The values each type sells with today pass: no promotion the engine prices is refused.
TEST(PromotionBounds, EveryTypeWithTheValuesItUses) {
  struct Case {
    std::string_view type;
    // The value is a percentage or an amount depending on the type; buy and get are the two
    // quantities, 0 where the row does not use them.
    int64_t value, buy, get;
  };
  // Amounts are in hundredths here too: 100000 is $1.000 off, and 500000 with 3 to buy is three
  // for $5.000. A value of 0 passes for the second unit's price as well.
  const Case cases[] = {
      {domain::kPromotionPercentage, 10, 0, 0},       {domain::kPromotionFixedAmount, 100000, 0, 0},
      {domain::kPromotionBuyXGetY, 0, 1, 1},  // 0 means the free units are free
      {domain::kPromotionBuyXGetY, 100, 2, 1},        {domain::kPromotionNForPrice, 500000, 3, 0},
      {domain::kPromotionPackPrice, 999000, 0, 0},    {domain::kPromotionSecondUnitPrice, 0, 1, 1},
      {domain::kPromotionQuantityDiscount, 15, 6, 0}, {domain::kPromotionPromoCode, 10, 0, 0},
      {domain::kPromotionPaymentMethod, 5, 0, 0},     {domain::kPromotionCustomer, 5, 0, 0},
      {domain::kPromotionDayOfWeek, 10, 0, 0},        {domain::kPromotionTimeRange, 15, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type));
    domain::Promotion p = Percent(c.value);
    // Replaces the percentage type that Percent sets, so the value is judged by the rules of the
    // row's own type.
    p.type = std::string(c.type);
    p.buy_quantity = c.buy;
    p.get_quantity = c.get;
    // Set on every row, not just the time range type. Unlike the dates, the two hours need no
    // order: an end of 02:00 after a start of 22:00 must pass.
    p.time_start = "22:00";  // a window across midnight
    p.time_end = "02:00";
    // The column argument is left out, so callers that want only the verdict and message need not
    // supply one.
    auto st = CheckPromotion(p);
    EXPECT_TRUE(st) << st.error().Message();
  }
}

// Checks dates as text, before they become times. The rows also fix which complaint wins:
// 1900-02-29 is both out of range and nonexistent, and the range is reported; 2100-02-29 is in
// range, so it is reported as nonexistent.
TEST(PromotionBounds, DatesThatExist) {
  struct Case {
    const char* text;
    // Selects the wording, "fecha de fin" when true and "fecha de inicio" when false.
    bool end;
    const char* message;  // "" when taken
  };
  // Empty text passes as no date. Leap years follow the Gregorian rule: 2000 has a February 29
  // because 400 divides it, 2100 does not. A time may follow the date after a space or a T, and
  // the message then quotes only the date, but a stray letter such as the final x spoils the
  // shape.
  const Case cases[] = {
      {"", false, ""},
      {"2026-02-28", false, ""},
      {"2028-02-29", true, ""},
      {"2000-02-29", true, ""},
      {"2026-12-31 23:59:59 -0300 -03", true, ""},
      {"2026-03-01T00:00:00Z", false, ""},
      {"2026-02-29", false, "la fecha de inicio «2026-02-29» no existe"},
      {"2026-02-30", true, "la fecha de fin «2026-02-30» no existe"},
      {"2000-01-01", false, ""},
      {"9999-12-31 23:59:59 -0300 -03", true, ""},
      {"2100-02-29", true, "la fecha de fin «2100-02-29» no existe"},
      {"1999-12-31", false, "la fecha de inicio «1999-12-31» está fuera de rango (de 2000 a 9999)"},
      {"1900-02-29", true, "la fecha de fin «1900-02-29» está fuera de rango (de 2000 a 9999)"},
      {"2026-04-31", true, "la fecha de fin «2026-04-31» no existe"},
      {"2026-13-01", false, "la fecha de inicio «2026-13-01» no existe"},
      {"2026-00-10", false, "la fecha de inicio «2026-00-10» no existe"},
      {"0000-01-01", false, "la fecha de inicio «0000-01-01» está fuera de rango (de 2000 a 9999)"},
      {"10000-01-01", true, "la fecha de fin «10000-01-01» no es una fecha (AAAA-MM-DD)"},
      {"2026-02-30 00:00:00", true, "la fecha de fin «2026-02-30» no existe"},
      {"mañana", false, "la fecha de inicio «mañana» no es una fecha (AAAA-MM-DD)"},
      {"26-02-28", true, "la fecha de fin «26-02-28» no es una fecha (AAAA-MM-DD)"},
      {"2026-02-28x", true, "la fecha de fin «2026-02-28x» no es una fecha (AAAA-MM-DD)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto st = CheckPromotionDate(c.text, c.end);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      // Stops the whole test if the date was accepted, since the next line reads an error that
      // would not be there.
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.message);
    }
  }
}

}  // namespace
}  // namespace pos::checkout
