#pragma once
// Barcodes printed by weighing scales: a product code and the item's weight inside a fixed
// layout set in the scale settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace pos::service {

struct ScaleBarcode {
  std::string raw;          // the scanned text without surrounding white space
  std::string lookup_code;  // what to find the product by, as a product barcode
  std::string plu;          // the product code as printed, zeros included
  int64_t grams = 0;        // the weight digits (weight units; grams with the default divisor)
  double weight_kg = 0;     // grams / divisor
};

// None when scale labels are off or the text does not fit the configured layout: wrong length
// or prefix, a character that is not a digit, a field outside the text or an unreadable
// weight. Negative positions or lengths recognise nothing.
std::optional<ScaleBarcode> ParseScaleBarcode(std::string_view scanned,
                                              const config::ScaleConfig& settings);

}  // namespace pos::service
