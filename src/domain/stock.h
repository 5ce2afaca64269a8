#pragma once
// The stock of one product and its movements.
#include <cstdint>
#include <string>

#include "base/time.h"
#include "domain/enums.h"

namespace pos::domain {

struct Stock {
  std::string id;
  std::string product_id;
  int64_t stock_fisico = 0;
  int64_t stock_logico = 0;
  Time created_at;
  Time updated_at;
};

struct StockHistory {
  std::string id;
  std::string stock_id;
  std::string product_id;
  StockMovementType type;
  int64_t quantity = 0;  // signed change, negative for a sale
  int64_t stock_anterior = 0;
  int64_t stock_actual = 0;
  int64_t stock_posterior = 0;
  std::string reference_type;  // "sale" for sales, else empty
  std::string reference_id;
  std::string notes;
  Time created_at;
};

}  // namespace pos::domain
