#pragma once
// The comparison of the ERP's sellable items with the till's products, row by row, matched by
// normalised code (SKU or barcode on the till's side).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/catalog.h"
#include "erp/products_client.h"

namespace pos::handler::admin {

struct SAPCompareRow {
  std::string code;
  std::string sap_name;
  int64_t sap_price_cents = 0;
  std::string sap_sales_item;
  std::string pos_id;
  std::string pos_name;
  int64_t pos_price = 0;
  bool pos_active = false;
  bool sap_exists = false;
  bool pos_exists = false;
  bool price_matches = false;
  std::string status;
  std::string row_class;
};

struct SAPCompareStats {
  int64_t total_sap = 0;
  int64_t total_pos = 0;
  int64_t ok = 0;
  int64_t missing_in_pos = 0;
  int64_t missing_in_sap = 0;
  int64_t price_mismatch = 0;
};

struct SAPComparison {
  std::vector<SAPCompareRow> rows;
  SAPCompareStats stats;
};

// Trimmed and upper-cased.
std::string NormalizeProductCode(std::string_view code);
// An ERP price in pesos to hundredths, halves away from zero on its decimal text.
int64_t SAPPriceCents(double price);

// ERP items in the ERP's order, till products in the repository's order (inactive ones take no
// part). Rows sorted: missing in the ERP, missing at the till, price differs, then the rest.
SAPComparison CompareSAPWithPOS(const std::vector<sapproducts::Product>& items,
                                const std::vector<domain::Product>& products);

}  // namespace pos::handler::admin
