#pragma once
// JSON form of the selling screen's cart, under the keys its records define.
#include "base/json.h"
#include "service/cart/cart.h"

namespace pos::service {

json::Value ToJSON(const CartChild& v);
json::Value ToJSON(const CartItem& v);
json::Value ToJSON(const CompositeContext& v);
json::Value ToJSON(const Cart& v);

}  // namespace pos::service
