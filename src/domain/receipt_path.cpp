/*
 * Appends the escaped sale id to the receipt page's prefix.
 */
#include "domain/receipt_path.h"

#include "base/text.h"

namespace pos::domain {

std::string ReceiptPath(std::string_view sale_id) {
  return "/pos/receipt/" + text::EscapePathSegment(sale_id);
}

}  // namespace pos::domain
