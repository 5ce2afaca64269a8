/*
 * Walks a sale's ids in a fixed order and returns the first that is malformed or repeated, with
 * its place. One lambda does the testing for the sale, lines, add-ons and payments.
 */
#include "core/checkout/sale_ids.h"

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "base/id.h"
#include "base/text.h"

namespace pos::checkout {

Status CheckSaleIds(const domain::Sale& sale, SalePlace* where) {
  // The sets hold views into the sale's own strings, so nothing is copied. Each kind has its own
  // set: a line and a payment may share an id, but two add-ons may not, even under different
  // lines.
  std::unordered_set<std::string_view> lines, addons, payments;
  auto check = [&](std::unordered_set<std::string_view>* seen, const std::string& id,
                   const SalePlace& place) -> Status {
    std::string why = RecordIdFault(id);
    // Only a well-formed id is recorded. The sale's own id passes no set, having nothing to
    // repeat.
    if (why.empty() && seen != nullptr && !seen->insert(id).second) {
      why = fmt::format("el id {} se repite en la venta", text::Quote(id));
    }
    if (why.empty()) return Ok();
    if (where != nullptr) *where = place;
    return Fail(std::move(why));
  };
  if (auto st = check(nullptr, sale.id, {SalePart::kSale, 0, 0, "id"}); !st) return st;
  for (size_t i = 0; i < sale.items.size(); ++i) {
    const domain::SaleItem& line = sale.items[i];
    if (auto st = check(&lines, line.id, {SalePart::kLine, i, 0, "id"}); !st) return st;
    for (size_t j = 0; j < line.addons.size(); ++j) {
      if (auto st = check(&addons, line.addons[j].id, {SalePart::kAddon, i, j, "id"}); !st) {
        return st;
      }
    }
  }
  for (size_t i = 0; i < sale.payments.size(); ++i) {
    if (auto st = check(&payments, sale.payments[i].id, {SalePart::kPayment, i, 0, "id"}); !st) {
      return st;
    }
  }
  return Ok();
}

}  // namespace pos::checkout
