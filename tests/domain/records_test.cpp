/*
 * Table-driven checks for the labels, text tests, line arithmetic and error identity of the domain
 * records. Input texts go in exactly as listed, so the rows with other capitals or a leading space
 * show that matching is literal. Label lookups hand an unknown text back unchanged instead of
 * failing, which keeps an unexpected stored value visible.
 */
#include <gtest/gtest.h>

#include "domain/errors.h"
#include "domain/records.h"
#include "domain/status_labels.h"

namespace pos::domain {
namespace {

// The first twelve rows are the known types. The remaining rows show the fallback: "Percentage"
// differs only in its capital, so it is unknown and comes back as its own label.
TEST(PromotionType, TypeLabel) {
  struct Case {
    std::string_view type, label;
  } cases[] = {
      {"percentage", "Descuento %"},
      {"fixed_amount", "Descuento $"},
      {"buy_x_get_y", "Lleva X paga Y (2x1)"},
      {"n_for_price", "N x precio fijo"},
      {"pack_price", "Pack a precio fijo"},
      {"second_unit_price", "2ª unidad a precio"},
      {"quantity_discount", "Por cantidad"},
      {"promo_code", "Código de descuento"},
      {"payment_method", "Por forma de pago"},
      {"customer", "Descuento cliente"},
      {"day_of_week", "Día de la semana"},
      {"time_range", "Happy hour"},
      {"Percentage", "Percentage"},
      {" percentage", " percentage"},
      {"bundle", "bundle"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeLabel(c.type), c.label) << c.type;
}

// Sales and counts have separate vocabularies: "open" is translated for a sale but echoed for a
// count, and "draft" the other way round. Where both know a word the gender differs, as in
// "Completada" and "Completado".
TEST(Records, StatusLabels) {
  struct Case {
    std::string_view status, sale, count;
  } cases[] = {
      {"completed", "Completada", "Completado"}, {"open", "Abierta", "open"},
      {"voided", "Anulada", "voided"},           {"draft", "draft", "Borrador"},
      {"Completed", "Completed", "Completed"},   {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaleStatusLabel(c.status), c.sale) << c.status;
    EXPECT_EQ(CountStatusLabel(c.status), c.count) << c.status;
  }
}

TEST(Records, ExactTextTests) {
  struct Case {
    std::string_view text;
    bool manual, draft;
  } cases[] = {
      {"manual", true, false}, {"Manual", false, false},    {" manual", false, false},
      {"draft", false, true},  {"Draft", false, false},     {" draft", false, false},
      {"", false, false},      {"completed", false, false},
  };
  for (const auto& c : cases) {
    // The same text goes into both records, so each predicate is also shown the other's word and
    // must refuse it.
    Promotion p;
    p.apply_mode = std::string(c.text);
    InventoryCount count;
    count.status = std::string(c.text);
    EXPECT_EQ(p.IsManual(), c.manual) << c.text;
    EXPECT_EQ(count.IsDraft(), c.draft) << c.text;
  }
}

TEST(SaleItemAddon, LineTotalCountsQuantityBelowOneAsOne) {
  struct Case {
    int64_t price, quantity, want;
  } cases[] = {
      {50000, 0, 50000},
      {50000, -2, 50000},
      {50000, 1, 50000},
      {50000, 3, 150000},
      {-100, 2, -200},
      {0, 5, 0},
      // Outside figures that would overflow clamp instead of wrapping.
      {50000, INT64_MAX / 2, INT64_MAX},
      {-50000, INT64_MAX / 2, INT64_MIN},
  };
  // Only the quantity is raised to one: -2 x 50000 gives 50000, while a negative price keeps its
  // sign, so -100 x 2 gives -200.
  for (const auto& c : cases) {
    SaleItemAddon a;
    a.price = money::Amount(c.price);
    a.quantity = c.quantity;
    EXPECT_EQ(a.LineTotal().Value(), c.want) << c.price << " x " << c.quantity;
  }
}

// Any non-empty terminal counts, known or not; the method "cash" has no say in the answer.
TEST(PaymentMethodInfo, UsesPaymentTerminalLooksAtOwnTerminalOnly) {
  PaymentMethodInfo e;
  e.method = "cash";
  EXPECT_FALSE(e.UsesPaymentTerminal());
  e.terminal = "transbank";
  EXPECT_TRUE(e.UsesPaymentTerminal());
  e.terminal = "lector-raro";  // outside the vocabulary still counts
  EXPECT_TRUE(e.UsesPaymentTerminal());
}

TEST(ErrNoRows, IsRecognisedThroughWrappingNotByText) {
  Error wrapped = Error::Wrap("querying product", ErrNoRows());
  EXPECT_TRUE(wrapped.Is(ErrNoRows()));
  EXPECT_EQ(wrapped.Message(), "querying product: sql: no rows in result set");
  // Same words as the sentinel but built separately, so a comparison by message would wrongly
  // accept it.
  Error lookalike("sql: no rows in result set");
  EXPECT_FALSE(lookalike.Is(ErrNoRows()));
  EXPECT_TRUE(ErrNoRows().Is(ErrNoRows()));
}

}  // namespace
}  // namespace pos::domain
