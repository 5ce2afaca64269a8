#pragma once
// Products and helpers shared by the cart tests.
#include <gtest/gtest.h>

#include <string>

#include "domain/catalog.h"
#include "service/cart/cart_service.h"

namespace pos::service::testing {

inline domain::Product MakeProduct(std::string id, std::string name, int64_t price,
                                   int64_t tax_rate = 1900) {
  domain::Product p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.sku = "SKU-" + p.id;
  p.barcode = "780" + p.id;
  p.category_id = "cat-" + p.id;
  p.price = money::Amount(price);
  p.tax_rate = tax_rate;
  p.is_active = true;
  return p;
}

// Unwraps a cart operation that must succeed.
inline Cart Must(pos::Result<Cart> r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : Cart{};
}

}  // namespace pos::service::testing
