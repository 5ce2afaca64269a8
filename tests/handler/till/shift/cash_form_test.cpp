#include "handler/till/shift/cash_form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "domain/payment_catalog.h"
#include "handler/common/screen/figure_fields.h"

namespace pos::handler {
namespace {

TEST(ParseCashField, ReadsWholePesosAndBoundsThem) {
  struct Case {
    std::string text;
    std::optional<int64_t> hundredths;  // nullopt: refused naming the field
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {"1500", 150000},
      {"1.500", 150000},  // "." between thousands, as the till writes them
      {"$ 25.000", 2500000},
      {" 1500 ", 150000},
      {"0", 0},
      // Anything else is refused, never read as an empty drawer.
      {"+7", std::nullopt},
      {"-0", std::nullopt},
      {"12.5", std::nullopt},
      {"1,500", std::nullopt},
      {"1.50", std::nullopt},
      {"mil", std::nullopt},
      {"1e3", std::nullopt},
      {"-", std::nullopt},
      {"-5", std::nullopt},
      // The drawer's bound, as the drawer's cash holds it.
      {"1.000.000.000", 100000000000},
      {"1000000001", std::nullopt},
      {"92233720368547758", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    server::Request r = server::NewRequest("POST", "/shift/close");
    r.form.emplace("closing_cash", c.text);
    auto got = ParseCashField(r, screen::fields::kClosingCash);
    if (!c.hundredths) {
      ASSERT_FALSE(got.has_value()) << "'" << c.text << "'";
      EXPECT_TRUE(got.error().Message().starts_with("Monto inválido: ")) << got.error().Message();
      EXPECT_NE(got.error().Message().find(" en «Efectivo en caja»"), std::string::npos);
    } else {
      ASSERT_TRUE(got.has_value()) << "'" << c.text << "'";
      EXPECT_EQ(got->Value(), *c.hundredths) << "'" << c.text << "'";
    }
  }
}

class Declarations : public ::testing::Test {
 protected:
  Declarations() { domain::ResetPaymentMethodCatalog(domain::BuiltinPaymentMethods()); }
  ~Declarations() override { domain::ResetPaymentMethodCatalog(domain::BuiltinPaymentMethods()); }
};

TEST_F(Declarations, KeepsTheValuesOfActiveMethodsAndNeverReadsOthers) {
  domain::PaymentMethodInfo cheque;
  cheque.method = "cheque";
  cheque.label = "Cheque";
  cheque.is_active = false;
  domain::RegisterPaymentMethod(cheque);

  // An inactive method's field, and a field no method has, are never read: "abc" refuses nothing.
  auto r = server::NewFormRequest(
      "POST", "/shift/close",
      "payment_declared_cash=15000&payment_declared_debit=+2500+&payment_declared_credit="
      "&payment_declared_cheque=abc&payment_declared_transfer=abc");
  auto got = ParseDeclaredPaymentAmounts(r);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  service::DeclaredAmounts want{{"cash", money::Amount(1500000)}, {"debit", money::Amount(250000)}};
  EXPECT_EQ(*got, want);
}

// A typed figure is read as every typed amount of the till is; one that does not read refuses
// the close naming the method, never closes without it. A negative figure is declared as it
// stands: the form fills in the system's own figure, which may be below 0, and the close must
// take it. A blank field declares nothing.
TEST_F(Declarations, ReadsTypedAmountsAndRefusesWhatDoesNotRead) {
  struct Case {
    std::string value;
    std::optional<int64_t> hundredths;  // nullopt: nothing declared
    std::string refusal;                // not empty: the close is refused so
  } cases[] = {
      {"1.200", 120000, ""},
      {"1200", 120000, ""},
      {"$1.200", 120000, ""},
      {"\t300\n", 30000, ""},
      {"0", 0, ""},
      {"-2800", -280000, ""},
      {"-1.000.000.000", -100000000000, ""},
      {"   ", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"1,200", std::nullopt, "Monto inválido: \"1,200\" en «Declarado Débito»"},
      {"abc", std::nullopt, "Monto inválido: \"abc\" en «Declarado Débito»"},
      {"1e3", std::nullopt, "Monto inválido: \"1e3\" en «Declarado Débito»"},
      {"10.5", std::nullopt, "Monto inválido: \"10.5\" en «Declarado Débito»"},
      {"+5", std::nullopt, "Monto inválido: \"+5\" en «Declarado Débito»"},
      // One figure, one bound: the drawer's, either way.
      {"1.000.000.001", std::nullopt,
       "Monto inválido: \"1.000.000.001\" en «Declarado Débito» (de -$1.000.000.000 a "
       "$1.000.000.000)"},
      {"-92233720368547759", std::nullopt,
       "Monto inválido: \"-92233720368547759\" en «Declarado Débito» (de -$1.000.000.000 a "
       "$1.000.000.000)"},
  };
  for (const auto& c : cases) {
    auto r = server::NewRequest("POST", "/shift/close");
    r.form.emplace("payment_declared_cash", "100");
    r.form.emplace("payment_declared_debit", c.value);
    auto got = ParseDeclaredPaymentAmounts(r);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(got.has_value()) << "'" << c.value << "'";
      EXPECT_EQ(got.error().Message(), c.refusal);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << "'" << c.value << "': " << got.error().Message();
    EXPECT_EQ(got->count("cash"), 1u);
    if (!c.hundredths) {
      EXPECT_EQ(got->count("debit"), 0u) << "'" << c.value << "'";
    } else {
      ASSERT_EQ(got->count("debit"), 1u) << "'" << c.value << "'";
      EXPECT_EQ(got->at("debit").Value(), *c.hundredths);
    }
  }
}

}  // namespace
}  // namespace pos::handler
