/*
 * Checks how the posted payment form becomes payments, first one amount's text and then whole rows
 * of method, amount and reference. Both suites run tables in which an empty error text means the
 * input is accepted. One message stands for malformed input and another for a number above the
 * ceiling, and the tables pin down which one applies.
 */
#include "handler/till/checkout/pay_form.h"

#include <gtest/gtest.h>

#include "checkout_fixture.h"

namespace pos::handler {
namespace {

// The result is in hundredths, so "1.500" is 1500 pesos and gives 150000. A dot is accepted only
// where it separates thousands, which is why "1.50" and "12.5" are refused rather than rounded.
TEST(ParseTenderedPesos, AcceptsOnlyWholePesosUpToTheSaleCeiling) {
  const std::string kInvalid = "El formulario de cobro es inválido";
  const std::string kRange = "Monto recibido fuera de rango";
  struct Case {
    std::string text;
    int64_t hundredths;  // when no error
    std::string error;
  };
  // Leading zeros stay decimal. A sign is refused before size matters: "-0" is invalid, and a huge
  // negative number is invalid rather than out of range.
  const Case cases[] = {
      {"5000", 500000, ""},
      {"0", 0, ""},
      {"007", 700, ""},
      {"1.500", 150000, ""},  // "." between thousands
      {" 5 ", 500, ""},
      {"$5.000", 500000, ""},
      {"1000000000", 100000000000, ""},  // the ceiling itself
      {"1000000001", 0, kRange},
      {"92233720368547758", 0, kRange},     // the most that would fit 64 bits in hundredths
      {"12345678901234567890", 0, kRange},  // past 64 bits
      {"99999999999999999999999", 0, kRange},
      {"-5", 0, kInvalid},
      {"-99999999999999999999999", 0, kInvalid},
      {"12.5", 0, kInvalid},
      {"12,5", 0, kInvalid},
      {"abc", 0, kInvalid},
      {"", 0, kInvalid},
      {"+", 0, kInvalid},
      {"+7", 0, kInvalid},
      {"-0", 0, kInvalid},
      {"1.50", 0, kInvalid},
      {"1e3", 0, kInvalid},
      {"0x10", 0, kInvalid},
  };
  for (const auto& c : cases) {
    auto got = ParseTenderedPesos(c.text);
    if (c.error.empty()) {
      // Fatal, because reading the value of a failed result on the next line would not be valid.
      ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
      EXPECT_EQ(got->Value(), c.hundredths) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text << " gave " << got->Value();
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
  }
}

// Uses the fixture for its catalogue, where "transfer" is a method that requires a reference.
class PaymentRows : public testing::CheckoutHandlerTest {};

// The empty first reference holds the place of cash; without it "op-9" would move to the first
// row. In a form body "+" stands for a space, so the second one arrives with spaces around it.
TEST_F(PaymentRows, PairsEachMethodWithTheAmountAndReferenceAtItsPosition) {
  auto r = server::NewFormRequest(
      "POST", "/pos/pay",
      "payment_method=cash&payment_method=debit&payment_amount=5000&payment_amount=3000"
      "&payment_reference=&payment_reference=+op-9+");
  PayRows rows = PaymentRowsFromForm(r);
  ASSERT_EQ(rows.error, "");
  // The size is checked fatally before the rows are indexed.
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[0].method, "cash");
  EXPECT_EQ(rows.rows[0].amount.Value(), 500000);
  EXPECT_EQ(rows.rows[0].reference, "");
  EXPECT_EQ(rows.rows[1].method, "debit");
  EXPECT_EQ(rows.rows[1].amount.Value(), 300000);
  EXPECT_EQ(rows.rows[1].reference, "op-9");  // trimmed
}

TEST_F(PaymentRows, RefusesBadFormsAndNamesMissingReferences) {
  struct Case {
    std::string body;
    std::string error;  // empty: accepted
    size_t rows = 0;
  };
  // Fewer amounts than methods refuse the form, and so does one bad amount in a later row. The
  // reference "+++" decodes to three spaces and, once trimmed, counts as missing.
  const Case cases[] = {
      {"payment_method=cash&payment_method=debit&payment_amount=5000",
       "El formulario de cobro es inválido"},
      {"payment_method=cash", "El formulario de cobro es inválido"},
      {"payment_method=cash&payment_amount=-5", "El formulario de cobro es inválido"},
      {"payment_method=cash&payment_amount=12.5", "El formulario de cobro es inválido"},
      {"payment_method=cash&payment_amount=abc", "El formulario de cobro es inválido"},
      {"payment_method=cash&payment_amount=12345678901234567890", "Monto recibido fuera de rango"},
      {"payment_method=cash&payment_amount=92233720368547758", "Monto recibido fuera de rango"},
      {"payment_method=cash&payment_method=debit&payment_amount=100&payment_amount=1000000001",
       "Monto recibido fuera de rango"},
      {"payment_method=cash&payment_amount=1000000000", "", 1},
      {"payment_method=transfer&payment_amount=100&payment_reference=+++",
       "El medio de pago Transferencia requiere código de referencia."},
      {"payment_method=transfer&payment_amount=100",
       "El medio de pago Transferencia requiere código de referencia."},
      {"payment_method=transfer&payment_amount=100&payment_reference=TR-1", "", 1},
      // Amounts and references beyond the methods are ignored; no method gives no rows.
      {"payment_method=cash&payment_amount=1&payment_amount=junk&payment_reference=a"
       "&payment_reference=b",
       "", 1},
      {"payment_amount=100", "", 0},
  };
  for (const auto& c : cases) {
    PayRows rows = PaymentRowsFromForm(server::NewFormRequest("POST", "/pos/pay", c.body));
    EXPECT_EQ(rows.error, c.error) << c.body;
    // For a refused form only the message is compared, so the row count in those cases has no
    // meaning.
    if (c.error.empty()) {
      EXPECT_EQ(rows.rows.size(), c.rows) << c.body;
    }
  }
}

}  // namespace
}  // namespace pos::handler
