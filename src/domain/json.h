#pragma once
// JSON forms of the records: keys in their fixed order, "omitted when empty" keys left out,
// absent optional times left out, empty lists written as null. Readers match keys exactly,
// then without regard to case, ignore unknown keys and leave fields at their zero value for
// null or missing keys; a value of the wrong type fails.
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "domain/records.h"

namespace pos::domain {

json::Value ToJSON(const Category& v);
json::Value ToJSON(const Product& v);
json::Value ToJSON(const ModifierGroup& v);
json::Value ToJSON(const ModifierOption& v);
json::Value ToJSON(const Addon& v);
json::Value ToJSON(const Customer& v);
json::Value ToJSON(const Cashier& v);
json::Value ToJSON(const PaymentMethodInfo& v);
json::Value ToJSON(const Promotion& v);
json::Value ToJSON(const Stock& v);
json::Value ToJSON(const StockHistory& v);
json::Value ToJSON(const CountTemplate& v);
json::Value ToJSON(const CountTemplateItem& v);
json::Value ToJSON(const InventoryCount& v);
json::Value ToJSON(const InventoryCountItem& v);
json::Value ToJSON(const Shift& v);
json::Value ToJSON(const ShiftPaymentDeclaration& v);
json::Value ToJSON(const Sale& v);
json::Value ToJSON(const SaleItem& v);
json::Value ToJSON(const SaleItemModifier& v);
json::Value ToJSON(const SaleItemAddon& v);
json::Value ToJSON(const Payment& v);
json::Value ToJSON(const AppliedPromotion& v);
json::Value ToJSON(const OutboxEvent& v);
// Fails when the embedded sale text is not valid JSON.
Result<json::Value> ToJSON(const SyncEnvelope& v);

// A list of records; an empty list is null.
template <class T>
json::Value ListToJSON(const std::vector<T>& list) {
  if (list.empty()) return json::Value(nullptr);
  json::Value a = json::Value::array();
  for (const auto& e : list) a.push_back(ToJSON(e));
  return a;
}

Result<Category> CategoryFromJSON(const json::Value& v);
Result<Product> ProductFromJSON(const json::Value& v);
Result<ModifierGroup> ModifierGroupFromJSON(const json::Value& v);
Result<ModifierOption> ModifierOptionFromJSON(const json::Value& v);
Result<Addon> AddonFromJSON(const json::Value& v);
Result<Customer> CustomerFromJSON(const json::Value& v);
Result<Cashier> CashierFromJSON(const json::Value& v);
Result<PaymentMethodInfo> PaymentMethodInfoFromJSON(const json::Value& v);
Result<Promotion> PromotionFromJSON(const json::Value& v);
Result<Stock> StockFromJSON(const json::Value& v);
Result<StockHistory> StockHistoryFromJSON(const json::Value& v);
Result<CountTemplate> CountTemplateFromJSON(const json::Value& v);
Result<CountTemplateItem> CountTemplateItemFromJSON(const json::Value& v);
Result<InventoryCount> InventoryCountFromJSON(const json::Value& v);
Result<InventoryCountItem> InventoryCountItemFromJSON(const json::Value& v);
Result<Shift> ShiftFromJSON(const json::Value& v);
Result<ShiftPaymentDeclaration> ShiftPaymentDeclarationFromJSON(const json::Value& v);
Result<Sale> SaleFromJSON(const json::Value& v);
Result<SaleItem> SaleItemFromJSON(const json::Value& v);
Result<SaleItemModifier> SaleItemModifierFromJSON(const json::Value& v);
Result<SaleItemAddon> SaleItemAddonFromJSON(const json::Value& v);
Result<Payment> PaymentFromJSON(const json::Value& v);
Result<AppliedPromotion> AppliedPromotionFromJSON(const json::Value& v);
Result<OutboxEvent> OutboxEventFromJSON(const json::Value& v);
// `sale` is kept as compact JSON text ("null" for a null member, empty when missing).
Result<SyncEnvelope> SyncEnvelopeFromJSON(const json::Value& v);

}  // namespace pos::domain
