#pragma once
// JSON form of the catalogue's detail record, as the read-only API writes it: the keys are the
// field names, nested records keep their own keys, and empty lists are null.
#include "base/json.h"
#include "service/catalog/catalog_service.h"

namespace pos::service {

json::Value ToJSON(const ModifierGroupWithOptions& group);
json::Value ToJSON(const ProductWithDetails& details);

}  // namespace pos::service
