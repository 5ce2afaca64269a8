#pragma once
// JSON forms of the checkout records: keys in their fixed order, "left out when empty" keys
// left out, empty lists written as null, amounts as bare integers of hundredths.
#include "base/json.h"
#include "core/checkout/cart.h"
#include "core/checkout/records.h"

namespace pos::checkout {

json::Value ToJSON(const CartItemModifier& v);
json::Value ToJSON(const CartItemAddon& v);
json::Value ToJSON(const CartChild& v);
json::Value ToJSON(const CartItem& v);
json::Value ToJSON(const Cart& v);
json::Value ToJSON(const PaymentInput& v);
json::Value ToJSON(const Command& v);
json::Value ToJSON(const ProcessedPayment& v);
json::Value ToJSON(const PaymentResult& v);
json::Value ToJSON(const FinalizeRequest& v);
json::Value ToJSON(const Result& v);
json::Value ToJSON(const FolioInfoResult& v);

}  // namespace pos::checkout
