/*
 * Splits a scanned scale label into a product code and a weight, using positions from the
 * settings. The layout checks run first and the fields are cut only afterwards, because substr
 * throws when a start lies beyond the text.
 */
#include "service/cart/scale_barcode.h"

#include <charconv>

#include "base/text.h"

namespace pos::service {

namespace {

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True when [start, start+length) lies inside a text of `size` bytes.
bool FieldFits(int64_t start, int64_t length, size_t size) {
  // Negatives go first because the unsigned casts would turn them into huge numbers; two
  // non-negative 64-bit values cannot wrap when added as unsigned.
  if (start < 0 || length < 0) return false;
  return static_cast<uint64_t>(start) + static_cast<uint64_t>(length) <= size;
}

}  // namespace

std::optional<ScaleBarcode> ParseScaleBarcode(std::string_view scanned,
                                              const config::ScaleConfig& settings) {
  if (!settings.enabled) return std::nullopt;
  std::string_view code = text::TrimSpace(scanned);
  if (settings.total_length <= 0 || code.size() != static_cast<uint64_t>(settings.total_length)) {
    return std::nullopt;
  }
  if (!settings.prefix.empty() && !text::HasPrefix(code, settings.prefix)) return std::nullopt;
  if (!AllDigits(code)) return std::nullopt;
  if (!FieldFits(settings.plu_start, settings.plu_length, code.size()) ||
      !FieldFits(settings.weight_start, settings.weight_length, code.size())) {
    return std::nullopt;
  }

  std::string_view weight = code.substr(settings.weight_start, settings.weight_length);
  int64_t grams = 0;
  auto [end, ec] = std::from_chars(weight.data(), weight.data() + weight.size(), grams);
  // An empty field passes FieldFits and AllDigits, so it is refused here, as is a number too large
  // for int64_t.
  if (weight.empty() || ec != std::errc() || end != weight.data() + weight.size()) {
    return std::nullopt;
  }

  std::string_view plu = code.substr(settings.plu_start, settings.plu_length);
  std::string lookup;
  // For "2000042012505" with the code at 2, length 5, this mode looks up "2000042", from the start
  // of the label to the end of the code. Stripping zeros gives "42", and otherwise the lookup is
  // "00042".
  if (text::EqualFold(settings.lookup_mode, "prefix")) {
    lookup = std::string(code.substr(0, settings.plu_start + settings.plu_length));
  } else if (settings.strip_plu_zeros) {
    size_t first = plu.find_first_not_of('0');
    // A code made only of zeros keeps one, so the lookup is never empty for it.
    lookup = first == std::string_view::npos ? "0" : std::string(plu.substr(first));
  } else {
    lookup = std::string(plu);
  }

  // Weight digits "01250" with a divisor of 1000 give 1250 grams and 1.25 kg.
  const int64_t divisor = settings.weight_divisor >= 1 ? settings.weight_divisor : 1000;
  return ScaleBarcode{
      .raw = std::string(code),
      .lookup_code = std::move(lookup),
      .plu = std::string(plu),
      .grams = grams,
      .weight_kg = static_cast<double>(grams) / static_cast<double>(divisor),
  };
}

}  // namespace pos::service
