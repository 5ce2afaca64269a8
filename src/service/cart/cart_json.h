#pragma once
// JSON form of the selling screen's cart, under the keys its records define. Its lines are
// written by the checkout's one writer of cart lines (core/checkout/json.h).
#include "base/json.h"
#include "core/checkout/json.h"
#include "service/cart/cart.h"

namespace pos::service {

json::Value ToJSON(const CompositeContext& v);
json::Value ToJSON(const Cart& v);

}  // namespace pos::service
