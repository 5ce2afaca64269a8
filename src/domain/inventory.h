#pragma once
// Inventory-count templates and counts (drafts and completed counts).
#include <cstdint>
#include <string>

#include "base/time.h"
#include "domain/enums.h"

namespace pos::domain {

struct CountTemplate {
  std::string id;
  std::string name;
  std::string description;
  bool is_active = false;
  Time created_at;
  Time updated_at;
};

struct CountTemplateItem {
  std::string id;
  std::string template_id;
  std::string product_id;
  int64_t position = 0;
  // Joined from the product on reading; not stored with the item.
  std::string product_name;
  std::string sku;
  std::string uom;
};

struct InventoryCount {
  std::string id;
  std::string template_id;
  std::string template_name;
  std::string local_code;
  std::string branch_id;
  std::string terminal_id;
  std::string user_name;
  std::string status;  // "draft" or "completed"
  Time counted_at;
  Time created_at;
  Time updated_at;  // NULL column reads as the zero time

  // Exactly "draft"; "Draft" and " draft" are not.
  bool IsDraft() const { return status == kCountStatusDraft; }
};

struct InventoryCountItem {
  std::string id;
  std::string count_id;
  std::string product_id;
  std::string sku;
  std::string product_name;
  std::string uom;
  int64_t position = 0;
  double counted_qty = 0;  // fractional quantities allowed
};

}  // namespace pos::domain
