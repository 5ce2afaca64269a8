#pragma once
// The stored form of a priced and paid checkout: the sale header, its lines with their add-on
// rows, its payments and applied promotions. Built before a folio is taken, so a cart that
// cannot become a sale never uses one up.
#include <functional>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "core/checkout/records.h"
#include "domain/sales.h"

namespace pos::service {

using IdFn = std::function<std::string()>;

// The sale of `request` with new identifiers from `new_id`, the till's terminal, branch and
// company from `cfg` (none when null), status "completed", folio 0 and zero times (see
// StampSale). Lines carry their effective unit price (modifiers, add-ons and components folded
// in), their share of the cart discount and add-on rows; the lines' tax amounts and the sale's
// tax total are the VAT of the document type `cfg` issues (domain/sale_tax.h). Fails when a
// line's money leaves the range of Amount.
pos::Result<domain::Sale> BuildSale(const checkout::FinalizeRequest& request,
                                    const config::Config* cfg, const IdFn& new_id);

// Sets the folio and the one clock reading on the header, lines, payments, and on applied
// promotions that have no time of their own.
void StampSale(domain::Sale& sale, int64_t folio, const Time& now);

// The add-on rows of one line: its add-ons, its components (a "base" component records the
// half bars it used), and a "base-bars" row when the line has base bars and nothing recorded
// them.
pos::Result<std::vector<domain::SaleItemAddon>> AddonRows(const checkout::CartItem& item,
                                                          const std::string& line_id,
                                                          const IdFn& new_id);

}  // namespace pos::service
