/*
 * Builds domain sales from a few literals, so that a test spells out only what matters to it.
 * Items and add-ons are made first and handed to the sale, which fills in a fixed terminal, branch
 * and creation time.
 */
#pragma once
// Small sales for the receipt builder and the hook, written in pesos.
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/sales.h"

namespace pos::erp_test {

inline money::Amount Pesos(int64_t p) {
  return money::Amount::FromPesos(p);
}

inline domain::SaleItem Line(std::string sku, std::string name, int64_t qty, int64_t pesos) {
  domain::SaleItem it;
  // Must come before the move below, which leaves sku unspecified: "HEL-1" gives "prod-HEL-1".
  it.product_id = "prod-" + sku;
  it.sku = std::move(sku);
  it.product_name = std::move(name);
  it.quantity = qty;
  it.unit_price = Pesos(pesos);
  return it;
}

inline domain::SaleItemAddon Addon(std::string id, std::string name, int64_t pesos, int64_t qty = 0,
                                   int64_t base_bar_units = 0) {
  domain::SaleItemAddon a;
  a.addon_id = std::move(id);
  a.name = std::move(name);
  a.price = Pesos(pesos);
  a.quantity = qty;
  a.base_bar_units = base_bar_units;
  return a;
}

// 2026-03-02 10:00 in Chile's summer offset.
inline Time SaleTime(int day = 2) {
  // The offset is in seconds, -10800, so 10:00 here is 13:00 UTC.
  return Time::FromCivil(Civil{2026, 3, day, 10, 0, 0, 0}, -3 * 3600, "-03");
}

inline domain::Sale Sale(std::string id, int64_t folio, std::vector<domain::SaleItem> items) {
  domain::Sale s;
  s.id = std::move(id);
  s.folio_number = folio;
  s.terminal_id = "term-1";
  s.branch_id = "branch-1";
  s.created_at = SaleTime();
  s.items = std::move(items);
  return s;
}

}  // namespace pos::erp_test
