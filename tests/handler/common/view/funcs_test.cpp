/*
 * Pins the exact text the view helpers produce for money, half-bar counts, promotion and weekday
 * labels, quantities and dates. Expectations are literal strings, so a change in rounding,
 * separators or fallback text shows up here. The payment labeler is shared state, which its test
 * installs and then clears.
 */
#include "handler/common/view/funcs.h"

#include <gtest/gtest.h>

namespace pos::view {
namespace {

TEST(Funcs, Money) {
  // Amounts are in hundredths and cut toward zero: 120000 gives $1.200 and 99 gives $0. A negative
  // amount that cuts to zero loses its minus sign.
  const std::pair<int64_t, std::string> cases[] = {
      {0, "$0"},
      {120000, "$1.200"},
      {-150000, "-$1.500"},
      {99, "$0"},
      {-50, "$0"},
      {-1, "$0"},
      {100000000, "$1.000.000"},
      {INT64_MIN, "-$92.233.720.368.547.758"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(MoneyFmt(money::Amount(v)), want) << v;
  EXPECT_EQ(RawMoney(money::Amount(120050)), 1200);
  EXPECT_EQ(RawMoney(money::Amount(-120050)), -1200);
}

TEST(Funcs, BaseBars) {
  // Units are half bars, so 3 reads 1.5. Zero and negative counts leave the input text empty.
  const std::tuple<int64_t, std::string, std::string> cases[] = {
      {-2, "0 barras", ""},     {0, "0 barras", ""},  {1, "0.5 barras", "0.5"}, {2, "1 barra", "1"},
      {3, "1.5 barras", "1.5"}, {4, "2 barras", "2"}, {9, "4.5 barras", "4.5"},
  };
  for (const auto& [units, fmt, input] : cases) {
    EXPECT_EQ(BaseBarsFmt(units), fmt) << units;
    EXPECT_EQ(BaseBarsInput(units), input) << units;
  }
}

TEST(Funcs, Labels) {
  EXPECT_EQ(PromoTypeLabel("buy_x_get_y"), "Lleva X paga Y (2x1)");
  EXPECT_EQ(PromoTypeLabel("second_unit_price"), "2ª unidad a precio");
  EXPECT_EQ(PromoTypeLabel("customer"), "Descuento cliente");
  EXPECT_EQ(PromoTypeLabel("nuevo_tipo"), "nuevo_tipo");

  // Days run from 1 (Lun) to 7 (Dom). Blank pieces are dropped; other unknown pieces stay as
  // typed.
  const std::pair<std::string, std::string> days[] = {
      {"", ""},
      {" , ,", ""},
      {"1, 3,7", "Lun,Mié,Dom"},
      {"1,9,x", "Lun,9,x"},
      {"0,8", "0,8"},
      {"2,4,5,6", "Mar,Jue,Vie,Sáb"},
      {" 7 ", "Dom"},
  };
  for (const auto& [in, want] : days) EXPECT_EQ(DaysOfWeekLabel(in), want) << in;

  EXPECT_EQ(PaymentLabel("efectivo"), "efectivo");
  SetPaymentLabeler([](std::string_view code) {
    return code == "efectivo" ? std::string("Efectivo") : std::string(code);
  });
  EXPECT_EQ(PaymentLabel("efectivo"), "Efectivo");
  EXPECT_EQ(PaymentLabel("desconocido"), "desconocido");
  // The labeler outlives this test, so it is cleared for whatever runs next.
  SetPaymentLabeler(nullptr);
}

TEST(Funcs, NumbersAndDates) {
  EXPECT_EQ(IntsCSV({}), "");
  EXPECT_EQ(IntsCSV({1, 2, 3}), "1, 2, 3");
  EXPECT_EQ(QtyFmt(1.15), "1.15");
  EXPECT_EQ(QtyFmt(2), "2");
  EXPECT_EQ(QtyFmt(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(QtyFmt(1e21), "1000000000000000000000");
  EXPECT_EQ(view::FormatDate(Time()), "");
  EXPECT_EQ(view::FormatDateTime(Time()), "");
  // 23:07 at -03 is 02:07 on 6 March in UTC.
  Time t = Time::FromCivil(Civil{2024, 3, 5, 23, 7, 59, 0}, -3 * 3600, "-03");
  EXPECT_EQ(view::FormatDate(t), "2024-03-05");
  EXPECT_EQ(view::FormatDateTime(t), "2024-03-05 23:07");
  // In the value's own offset, not UTC.
  EXPECT_EQ(view::FormatDate(t.UTC()), "2024-03-06");
  EXPECT_TRUE(HasPrefix("mercadopago_qr", "mercadopago"));
  EXPECT_FALSE(HasPrefix("qr", "mercadopago"));
}

}  // namespace
}  // namespace pos::view
