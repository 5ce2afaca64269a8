/*
 * Turns a finalize request into the sale record in two steps: BuildSale copies header, lines,
 * payments and promotions under new identifiers, and StampSale later adds folio and time. Within
 * BuildSale the order matters: discount shares need the finished lines and promotions, and the tax
 * is assigned after them. Quantities on add-on rows are multiplied out for the whole line, and a
 * product that does not fit in 64 bits ends the build with an error naming the product.
 */
#include "service/sale/sale_builder.h"

#include "core/checkout/line_math.h"
#include "domain/base_bars.h"
#include "domain/cart_discount.h"
#include "domain/receipt_amounts.h"
#include "domain/sale_tax.h"

namespace pos::service {

namespace {

constexpr std::string_view kRoleBase = "base";

std::unexpected<Error> Overflow(const std::string& product_name) {
  return checkout::line_math::Overflow(product_name);
}

// Returns true when the product fits. On false `out` holds a wrapped value, so callers must leave
// with an error and not keep the row.
bool Mul(int64_t a, int64_t b, int64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}

}  // namespace

pos::Result<std::vector<domain::SaleItemAddon>> AddonRows(const checkout::CartItem& item,
                                                          const std::string& line_id,
                                                          const IdFn& new_id) {
  std::vector<domain::SaleItemAddon> rows;
  const int64_t bars = item.base_bar_units;
  if (item.addons.empty() && item.children.empty() && bars <= 0) return rows;
  // A quantity of 0 or less counts as one here, as it does in StockItemsForSale, so rows and stock
  // agree on the number of units.
  const int64_t q = item.quantity > 0 ? item.quantity : 1;

  // Fills what the three kinds of row share; quantity and base_bar_units are left to the caller.
  auto row = [&](std::string addon_id, std::string name, money::Amount price) {
    domain::SaleItemAddon r;
    r.id = new_id();
    r.sale_item_id = line_id;
    r.addon_id = std::move(addon_id);
    r.name = std::move(name);
    r.price = price;
    return r;
  };
  for (const checkout::CartItemAddon& a : item.addons) {
    domain::SaleItemAddon r = row(a.addon_id, a.name, a.price);
    // Add-on quantities are per unit sold: a line of 3 with 2 of an add-on records 6. An add-on
    // quantity of 0 or less counts as 1.
    if (!Mul(q, a.quantity > 0 ? a.quantity : 1, r.quantity)) return Overflow(item.product_name);
    rows.push_back(std::move(r));
  }
  bool recorded_bars = false;
  for (const checkout::CartChild& c : item.children) {
    domain::SaleItemAddon r = row(c.product_id, c.product_name, c.price);
    if (!Mul(q, c.EffectiveQuantity(), r.quantity)) return Overflow(item.product_name);
    if (c.category_role == kRoleBase) {
      if (!Mul(q, domain::BaseComponentBarUnits(bars), r.base_bar_units)) {
        return Overflow(item.product_name);
      }
    }
    // One component with bar units above zero is enough to leave out the fallback row below, which
    // would otherwise record the same bars twice.
    recorded_bars = recorded_bars || r.base_bar_units > 0;
    rows.push_back(std::move(r));
  }
  // The price is zero because this row only carries the bars and must add no money: 3 base-bar
  // units on a line of 2 give quantity 2 and base_bar_units 6.
  if (!recorded_bars && bars > 0) {
    domain::SaleItemAddon r = row("base-bars", "Barras base", money::Amount());
    r.quantity = q;
    if (!Mul(bars, q, r.base_bar_units)) return Overflow(item.product_name);
    rows.push_back(std::move(r));
  }
  return rows;
}

// Reads the cart without checking it, so the caller must have made sure there is one, as
// WrittenSale does through CheckCart.
pos::Result<domain::Sale> BuildSale(const checkout::FinalizeRequest& request,
                                    const config::Config* cfg, const IdFn& new_id) {
  const checkout::Command& cmd = request.command;
  const checkout::Cart& cart = *cmd.cart;
  domain::Sale sale;
  sale.id = new_id();
  if (cfg != nullptr) {
    sale.terminal_id = cfg->terminal.id;
    sale.terminal_name = cfg->terminal.name;
    sale.branch_id = cfg->branch.id;
    sale.branch_name = cfg->branch.name;
    sale.company_id = cfg->company.id;
    sale.local_code = cfg->company.local_code;
  }
  sale.shift_id = cmd.shift_id;
  sale.cashier_id = cmd.cashier_id;
  sale.customer_id = cmd.customer_id;
  sale.customer_name = cmd.customer_name;
  sale.notes = cmd.notes;
  sale.subtotal = cart.subtotal;
  sale.discount_total = cart.discount;
  sale.total = cart.total;
  sale.status = std::string(domain::kSaleStatusCompleted);

  for (size_t i = 0; i < cart.items.size(); ++i) {
    const checkout::CartItem& it = cart.items[i];
    domain::SaleItem line;
    line.id = new_id();
    line.sale_id = sale.id;
    line.product_id = it.product_id;
    line.product_name = it.product_name;
    line.sku = it.sku;
    line.barcode = it.barcode;
    line.quantity = it.quantity;
    line.tax_rate = it.tax_rate;
    line.notes = it.notes;
    auto price = it.EffectivePrice();
    if (!price) return std::unexpected(price.error());
    auto total = it.LineTotal();
    if (!total) return std::unexpected(total.error());
    line.unit_price = *price;
    line.subtotal = *total;
    line.total = *total;
    line.sort_order = static_cast<int64_t>(i);
    auto rows = AddonRows(it, line.id, new_id);
    if (!rows) return std::unexpected(rows.error());
    line.addons = std::move(*rows);
    sale.items.push_back(std::move(line));
  }

  const auto& processed = request.payment_result.payments;
  // Processed payments come first because they carry the change and whatever reference the
  // processor put in. Without them the payments are taken as entered, with zero change.
  if (!processed.empty()) {
    for (const checkout::ProcessedPayment& p : processed) {
      sale.payments.push_back(
          {new_id(), sale.id, p.method, p.amount, p.reference, p.change_given, Time()});
    }
  } else {
    for (const checkout::PaymentInput& p : cmd.payments) {
      sale.payments.push_back(
          {new_id(), sale.id, p.method, p.amount, p.reference, money::Amount(), Time()});
    }
  }

  for (const domain::AppliedPromotion& a : cmd.promotions) {
    domain::AppliedPromotion ap = a;
    // A promotion that arrives with an identifier keeps it, but its sale_id is overwritten so that
    // it points to this sale.
    if (ap.id.empty()) ap.id = new_id();
    ap.sale_id = sale.id;
    sale.promotions.push_back(std::move(ap));
  }
  // Each promotion's discount goes to the lines it was given for; the rest over every line.
  domain::AssignCartDiscountShares(sale.items, sale.total,
                                   domain::TargetedDiscounts(sale.promotions));
  // The VAT the receipt and the tax document print, not the cart's (which keeps none).
  // The sale keeps the document it is made as, for every later reading of it.
  const int64_t setting = cfg != nullptr ? cfg->dte.tipo_dte : 0;
  // No configuration, or a setting of 0 or less, makes the sale a boleta.
  sale.document_type = setting > 0 ? setting : domain::kDocTypeBoleta;
  domain::AssignSaleTax(sale, sale.document_type);
  return sale;
}

void StampSale(domain::Sale& sale, int64_t folio, const Time& now) {
  sale.folio_number = folio;
  sale.created_at = now;
  sale.updated_at = now;
  for (auto& line : sale.items) line.created_at = now;
  for (auto& p : sale.payments) p.created_at = now;
  for (auto& ap : sale.promotions) {
    // A promotion may bring the time it was applied; only a zero time is filled in.
    if (ap.created_at.IsZero()) ap.created_at = now;
  }
}

}  // namespace pos::service
