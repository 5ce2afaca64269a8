#include "handler/till/shift/cash_form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "domain/payment_catalog.h"

namespace pos::handler {
namespace {

TEST(ParseCashField, ReadsWholePesosAndBoundsThem) {
  struct Case {
    std::string text;
    std::optional<int64_t> hundredths;  // nullopt: "Monto inválido"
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
      {"92233720368547758", 9223372036854775800},
      {"92233720368547759", std::nullopt},
      {"9223372036854775807", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ParseCashField(c.text);
    if (!c.hundredths) {
      EXPECT_FALSE(got.has_value()) << "'" << c.text << "'";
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
      {"-92233720368547758", -9223372036854775800, ""},
      {"   ", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"1,200", std::nullopt, "Monto declarado inválido para Débito: \"1,200\""},
      {"abc", std::nullopt, "Monto declarado inválido para Débito: \"abc\""},
      {"1e3", std::nullopt, "Monto declarado inválido para Débito: \"1e3\""},
      {"10.5", std::nullopt, "Monto declarado inválido para Débito: \"10.5\""},
      {"+5", std::nullopt, "Monto declarado inválido para Débito: \"+5\""},
      {"-92233720368547759", std::nullopt,
       "Monto declarado inválido para Débito: \"-92233720368547759\""},
      {"92233720368547759", std::nullopt,
       "Monto declarado inválido para Débito: \"92233720368547759\""},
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
