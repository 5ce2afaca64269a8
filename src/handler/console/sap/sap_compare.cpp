/*
 * Compares two product lists by looking up each ERP item in a map of the active till products'
 * codes. A first pass gives every ERP item one row and remembers which till products were met; a
 * second adds the active till products that no item reached. Both passes count as they go, and the
 * rows are sorted by status at the end.
 */
#include "handler/console/sap/sap_compare.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "handler/console/sap/sap_sales_register.h"

namespace pos::handler::admin {

namespace {

// The texts must stay identical to those CompareSAPWithPOS assigns: a status not listed here, as
// "OK" is, sorts last.
int StatusRank(std::string_view status) {
  if (status == "No existe en SAP") return 0;
  if (status == "No existe en POS") return 1;
  if (status == "Precio distinto") return 2;
  return 3;
}

}  // namespace

// Both sides' codes pass through here, so " ab-1 " and "AB-1" meet. A blank code gives an empty
// key, which must never be used for matching.
std::string NormalizeProductCode(std::string_view code) {
  return text::ToUpper(text::TrimSpace(code));
}

int64_t SAPPriceCents(double price) {
  return SAPPesosToAmount(price);
}

SAPComparison CompareSAPWithPOS(const std::vector<sapproducts::Product>& items,
                                const std::vector<domain::Product>& products) {
  SAPComparison out;
  std::vector<const domain::Product*> active;
  for (const auto& p : products) {
    if (p.is_active) active.push_back(&p);
  }
  out.stats.total_sap = static_cast<int64_t>(items.size());
  out.stats.total_pos = static_cast<int64_t>(active.size());

  // The first till product to bring a key keeps it.
  std::unordered_map<std::string, const domain::Product*> till;
  // At most two keys per product, its SKU and its barcode.
  till.reserve(active.size() * 2);
  for (const auto* p : active) {
    // Products are taken one at a time, SKU before barcode, so an earlier product's barcode wins
    // over a later product's equal SKU; emplace leaves the existing entry alone.
    for (const std::string& raw : {p->sku, p->barcode}) {
      std::string key = NormalizeProductCode(raw);
      if (!key.empty()) till.emplace(std::move(key), p);
    }
  }
  // A later ERP item with the same key replaces an earlier one.
  std::unordered_map<std::string, const sapproducts::Product*> erp;
  erp.reserve(items.size());
  for (const auto& item : items) {
    std::string key = NormalizeProductCode(item.item_code);
    if (!key.empty()) erp[std::move(key)] = &item;
  }

  // Holds product ids rather than codes, so a product reached by its barcode is not listed again
  // as missing because of its SKU.
  std::unordered_set<std::string> matched;
  for (const auto& item : items) {
    SAPCompareRow row;
    row.code = text::Trim(item.item_code);
    row.sap_name = item.item_name;
    row.sap_price_cents = SAPPriceCents(item.price);
    row.sap_sales_item = item.sales_item;
    row.sap_exists = true;
    const std::string key = NormalizeProductCode(item.item_code);
    // An item without a code skips the lookup and is reported as missing at the till.
    auto found = key.empty() ? till.end() : till.find(key);
    if (found != till.end()) {
      const domain::Product& p = *found->second;
      matched.insert(p.id);
      row.pos_exists = true;
      row.pos_id = p.id;
      row.pos_name = p.name;
      row.pos_price = p.price.Value();
      row.pos_active = p.is_active;
      // Both prices are whole hundredths, so equality is exact and a difference of 1 counts as a
      // mismatch.
      row.price_matches = row.pos_price == row.sap_price_cents;
      if (row.price_matches) {
        row.status = "OK";
        row.row_class = "sap-row-ok";
        ++out.stats.ok;
      } else {
        row.status = "Precio distinto";
        row.row_class = "sap-row-price";
        ++out.stats.price_mismatch;
      }
    } else {
      row.status = "No existe en POS";
      row.row_class = "sap-row-missing-pos";
      ++out.stats.missing_in_pos;
    }
    out.rows.push_back(std::move(row));
  }
  for (const auto* p : active) {
    if (matched.contains(p->id)) continue;
    // The barcode stands in for a blank SKU. With both blank the product still gets a row, with an
    // empty code.
    std::string code = text::Trim(p->sku);
    if (code.empty()) code = text::Trim(p->barcode);
    const std::string key = NormalizeProductCode(code);
    // If two products share SKU "A1" and the ERP has it, the second gets no row and counts only in
    // total_pos.
    if (!key.empty() && erp.contains(key)) continue;  // its ERP row went to another product
    SAPCompareRow row;
    row.code = code;
    row.pos_id = p->id;
    row.pos_name = p->name;
    row.pos_price = p->price.Value();
    row.pos_active = p->is_active;
    row.pos_exists = true;
    row.status = "No existe en SAP";
    row.row_class = "sap-row-missing-sap";
    ++out.stats.missing_in_sap;
    out.rows.push_back(std::move(row));
  }
  // Sort keys made once per row, not once per comparison.
  struct Key {
    int rank;
    std::string text;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(out.rows.size());
  for (size_t i = 0; i < out.rows.size(); ++i) {
    const auto& r = out.rows[i];
    keys.push_back({StatusRank(r.status), text::ToLower(r.code + r.sap_name + r.pos_name), i});
  }
  // Rows with equal rank and text keep the order in which they were built.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.text < b.text;
  });
  std::vector<SAPCompareRow> sorted;
  sorted.reserve(keys.size());
  // Each index occurs once among the keys, so no row is moved from twice.
  for (const auto& k : keys) sorted.push_back(std::move(out.rows[k.index]));
  out.rows = std::move(sorted);
  return out;
}

}  // namespace pos::handler::admin
