// Reading counted quantities from the sheet's form, and writing them back with a comma.
#include "handler/reports/conteo/quantities.h"

#include <gtest/gtest.h>

namespace pos::handler {
namespace {

TEST(Quantities, OneValue) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // At most one comma, with digits on at least one side: ",5" is 0.5 and "5," is 5, but a comma
  // alone is refused. Signs, exponents, inf and nan are refused too, though general number parsers
  // take them.
  const Case cases[] = {
      {"4500", 4500},
      {"3,2", 3.2},
      {",5", 0.5},
      {"5,", 5},
      {"0", 0},
      {"5.6", std::nullopt},
      {"1,2,3", std::nullopt},
      {"abc", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1e3", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {",", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseQuantity(c.text), c.want) << c.text;
}

TEST(Quantities, FormFieldsAndTheFirstInvalidInSendingOrder) {
  // The first qty_a decodes to " 3,2 ": spaces around a value are trimmed, while one inside it, as
  // in "1 2" above, is an error. Keys lose their qty_ prefix and template_id is passed over.
  auto ok = ParseQuantities(
      server::NewFormRequest("POST", "/conteo/save", "template_id=t&qty_a=+3%2C2+&qty_b=&qty_a=9"));
  ASSERT_TRUE(std::holds_alternative<service::CountQuantities>(ok));
  EXPECT_EQ(std::get<service::CountQuantities>(ok),
            (service::CountQuantities{{"a", 3.2}, {"b", 0}}));  // first value only; empty is 0

  // "qty_z" is sent first: it is the one reported, though "qty_a" sorts first.
  auto bad = ParseQuantities(
      server::NewFormRequest("POST", "/conteo/save", "qty_z=abc&qty_a=5.6&qty_m=1"));
  ASSERT_TRUE(std::holds_alternative<InvalidQuantity>(bad));
  EXPECT_EQ(std::get<InvalidQuantity>(bad).value, "abc");
}

TEST(Quantities, ErrorTexts) {
  // A point in the value selects the hint about the separator; other bad values get the general
  // message, which quotes the value in the query form alone.
  EXPECT_EQ(QuantityErrorQuery("5.6"), "use+coma+como+separador+decimal+(ej.+3,2),+no+punto");
  EXPECT_EQ(QuantityErrorText("5.6"), "use coma como separador decimal (ej. 3,2), no punto");
  EXPECT_EQ(QuantityErrorQuery("1,2,3"), "cantidad+invalida+'1%2C2%2C3'");
  EXPECT_EQ(QuantityErrorQuery("a&b"), "cantidad+invalida+'a%26b'");
  EXPECT_EQ(QuantityErrorText("-1"), "cantidad inválida");
}

TEST(Quantities, CommaForm) {
  EXPECT_EQ(FormatQtyComma(3.2), "3,2");
  // A whole number gets no decimal part.
  EXPECT_EQ(FormatQtyComma(10), "10");
  EXPECT_EQ(FormatQtyComma(0.5), "0,5");
}

}  // namespace
}  // namespace pos::handler
