#pragma once
// Small sales for the tax-document tests: sale "s-1" of terminal "T1" with folio 120.
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/sales.h"

namespace pos::dte::testing {

// A line of `quantity` × `unit` hundredths, its total without discount.
inline domain::SaleItem Line(std::string id, std::string name, int64_t quantity, int64_t unit,
                             int64_t tax_rate = 1900) {
  domain::SaleItem l;
  l.id = std::move(id);
  l.product_id = "p-" + l.id;
  l.product_name = std::move(name);
  l.quantity = quantity;
  l.unit_price = money::Amount(unit);
  l.tax_rate = tax_rate;
  l.subtotal = l.total = money::Amount(unit * quantity);
  return l;
}

// The sale of `items`, its total their sum, made at `at`.
inline domain::Sale SaleOf(std::vector<domain::SaleItem> items, const Time& at) {
  domain::Sale s;
  s.id = "s-1";
  s.terminal_id = "T1";
  s.folio_number = 120;
  s.created_at = at;
  s.items = std::move(items);
  for (const auto& l : s.items) s.total += l.total;
  s.subtotal = s.total;
  return s;
}

}  // namespace pos::dte::testing
