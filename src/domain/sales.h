#pragma once
// A completed checkout with its lines, line modifiers and add-ons, payments and the discounts
// promotions gave it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/enums.h"
#include "domain/money/amount.h"

namespace pos::domain {

struct SaleItemModifier {
  std::string id;
  std::string sale_item_id;
  std::string modifier_group_id;
  std::string modifier_option_id;
  std::string name;
  money::Amount price_adjustment;
};

struct SaleItemAddon {
  std::string id;
  std::string sale_item_id;
  std::string addon_id;
  std::string name;
  money::Amount price;  // one unit
  int64_t quantity = 0;
  int64_t base_bar_units = 0;  // half bars

  // Price times quantity, a quantity below 1 counting as 1; no rounding. Stored or received
  // figures far beyond any real price clamp to the range instead of wrapping.
  money::Amount LineTotal() const {
    if (auto total = price.CheckedMul(quantity > 0 ? quantity : 1)) return *total;
    return money::Amount(price.IsNegative() ? INT64_MIN : INT64_MAX);
  }
};

struct SaleItem {
  std::string id;
  std::string sale_id;
  std::string product_id;
  std::string product_name;
  std::string sku;
  std::string barcode;
  int64_t quantity = 0;
  money::Amount unit_price;
  money::Amount discount;
  int64_t tax_rate = 0;
  money::Amount tax_amount;
  money::Amount subtotal;
  money::Amount total;
  // This line's part of the discounts given on the whole cart (see cart_discount.h); stored
  // with the line, and in its JSON when not zero, so that the central server keeps the till's.
  money::Amount cart_discount_share;
  std::vector<SaleItemModifier> modifiers;  // JSON null when empty
  std::vector<SaleItemAddon> addons;        // JSON null when empty
  std::string notes;
  int64_t sort_order = 0;
  Time created_at;
};

struct Payment {
  std::string id;
  std::string sale_id;
  PaymentMethod method;
  money::Amount amount;
  std::string reference;
  money::Amount change_given;
  Time created_at;
};

struct AppliedPromotion {
  std::string id;
  std::string sale_id;
  std::string sale_item_id;  // empty when the discount belongs to the whole sale
  std::string promotion_id;
  std::string promotion_name;
  money::Amount discount_amount;
  Time created_at;
  // The cart lines (by position in the sale's items) the discount was given for, known while
  // the sale is priced and carried in the pushed sale's JSON, not stored: empty for a discount
  // on the whole cart. The lines' shares follow it.
  std::vector<size_t> line_positions = {};
};

struct Sale {
  std::string id;
  std::string terminal_id;
  std::string terminal_name;
  std::string branch_id;
  std::string branch_name;
  std::string company_id;
  std::string local_code;
  std::string shift_id;
  std::string cashier_id;
  std::string customer_id;  // empty when no customer was chosen
  std::string customer_name;
  int64_t folio_number = 0;
  // The tax document the sale was made as (39 boleta, 41 boleta no afecta), stored with it so
  // that a reprint, the receipt page and the centre state that document whatever the setting
  // is now; 0 on a record that never carried one (see SaleDocumentType).
  int64_t document_type = 0;
  money::Amount subtotal;
  money::Amount tax_total;
  money::Amount discount_total;
  money::Amount total;
  SaleStatus status;
  std::vector<SaleItem> items;               // JSON null when empty
  std::vector<Payment> payments;             // JSON null when empty
  std::vector<AppliedPromotion> promotions;  // JSON null when empty
  std::string notes;
  Time created_at;
  Time updated_at;
  std::optional<Time> synced_at;  // absent until the sale reached the central server
};

// Selection of the sale list; empty texts and absent times match anything.
struct SaleFilter {
  std::string shift_id;
  std::string branch_id;
  std::string terminal_id;
  std::optional<Time> start_created_at;
  std::optional<Time> end_created_at;
  int64_t limit = 0;
  int64_t offset = 0;    // rows skipped, in list order (a page of the history)
  std::string after_id;  // the list resumes after this sale (an export read in batches)
};

// How many sales a filter matches and what its completed ones brought in.
struct SaleTotals {
  int64_t count = 0;
  money::Amount completed_total;
};

}  // namespace pos::domain
