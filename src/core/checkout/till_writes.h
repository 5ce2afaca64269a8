#pragma once
// What a till's checkout can write into a sale, asked again of a sale that comes from elsewhere
// (the centre's intake from its tills, a restore, an import): every door that takes sales in asks
// CheckWrittenSale, so none keeps what another refuses. The bounds are the sale ceilings
// (ceilings.h), the line arithmetic the checkout uses (line_math.h) and the rule that change
// comes from cash (tender.h); every sum and product here is overflow-checked, since the figures
// come from outside.
//
// The reasons are Spanish and lower case, peer texts (product names) quoted as text::Quote
// does, so none can break a log line. The caller puts its own words in front ("venta
// rechazada: ", "restaurando sales: fila 2, columna folio_number: "); where the fault is comes
// back apart, as a SalePlace, for the caller to name in its own terms.
//
// Pure functions: safe from any thread.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "domain/catalog.h"
#include "domain/sales.h"

namespace pos::checkout {

// The part of a sale a refusal points at. Each has its table: sales, sale_items,
// sale_item_addons, payments, applied_promotions.
enum class SalePart { kSale, kLine, kAddon, kPayment, kPromotion };

// Where in the sale a refusal points. `row` is the index in sale.items (kLine, and the add-on's
// line for kAddon), sale.payments (kPayment) or sale.promotions (kPromotion); 0 for kSale.
// `addon` is the add-on's index in that line's addons. `column` names the figure as both the
// sale's JSON and its table do ("change_given", "created_at"); it points at a literal, so it
// outlives the call. A sum that does not add up points at the figure it should give (the
// sale's "subtotal" for its lines, its "total" for its payments).
//
// A door names it in its own terms: the centre's intake as the envelope's field
// ("sale.payments[1].change_given"), a restore as its table, its own row of that element and
// the column ("payments", fila 7, "change_given").
struct SalePlace {
  SalePart part = SalePart::kSale;
  size_t row = 0;
  size_t addon = 0;
  std::string_view column;
};

// Figures a sale's source does not hold: the columns a table of an earlier schema lacks, which
// read as their defaults. A default is no figure the till wrote (a missing change_given is not a
// change of $0), so every check that needs an unknown figure is skipped; the others still apply.
class UnknownFigures {
 public:
  void Add(SalePart part, std::string_view column) { figures_.emplace(part, column); }
  bool Has(SalePart part, std::string_view column) const {
    return figures_.count({part, std::string(column)}) > 0;
  }
  bool Empty() const { return figures_.empty(); }

 private:
  std::set<std::pair<SalePart, std::string>> figures_;
};

// A folio of a range: 1 to folio::kMaxFolio. "folio N inválido (los folios empiezan en 1)",
// "folio 10.000.000.001 inválido (los folios van de 1 a 10.000.000.000)".
Status CheckWrittenFolio(int64_t folio);
// Units on one line: 1 to kMaxLineQuantity.
// "la línea "NAME" lleva N unidades (de 1 a 100.000 por línea)".
Status CheckWrittenUnits(std::string_view product_name, int64_t quantity);
// A tax rate of 0 to kMaxTaxRate (hundredths of a percent: 0 % to 100 %).
// "la tasa de impuesto -1.900 está fuera de rango (de 0 a 10.000, es decir de 0 % a 100 %)".
Status CheckWrittenTaxRate(int64_t rate);
// One line: its units; its unit price and subtotal from $0 to the sale ceiling; the subtotal its
// unit price (everything on it included) times its units; a discount from $0 to the subtotal
// and the total the subtotal less the discount; a tax from $0 to the total; its tax rate
// (CheckWrittenTaxRate). Its add-ons and its date are CheckWrittenSale's. `column`, when given,
// gets the refused figure's name.
Status CheckWrittenLine(const domain::SaleItem& line, std::string_view* column = nullptr);

// What master data must hold for the till to sell a product as it writes its sales: a price and
// a cost from $0 to the sale ceiling and a tax rate CheckWrittenTaxRate takes. Every door that
// writes products (the console's forms, the ERP copy) asks it; the restores ask the same of the
// cells they take (dump/money_cells.h). `column`, when given, gets the refused field ("price",
// "cost", "tax_rate"). Errors: "el precio de "NAME" es negativo (-$1.000)", ...
Status CheckSoldProduct(const domain::Product& product, std::string_view* column = nullptr);

// The whole sale as a till writes it, first fault first:
//  - the folio (CheckWrittenFolio);
//  - the sale's subtotal, discount, tax and total from $0, the subtotal and total within the
//    ceiling, the discount within the subtotal, the tax within the total;
//  - each line (CheckWrittenLine), and the lines' subtotals adding up to the sale's subtotal;
//  - a status a till writes ("completed", "open" or "voided");
//  - each add-on: price from $0 to the ceiling; its quantity and base_bar_units are the line's
//    units times a count per unit of 0 to kMaxLineQuantity, as the till writes them (a quantity
//    of 0 is stored for 1), so a row never holds more than the line's ceiling times that;
//  - the subtotal less the discount is the total, and the promotions (each from $0) add up to
//    no more than the discount;
//  - the lines' totals less their shares of the cart's discount are the sale's total: the
//    cart-level discount (the lines' totals less the sale's) is never negative, and the shares,
//    when the sale carries any, are the till's own split of it (domain/cart_discount.h) or each
//    from $0 to its line's total, together making it. A sale of a version that kept no shares
//    carries none and gets the till's split where it is stored;
//  - each payment: amount and change from $0 to the ceiling, change only on a cash payment
//    (IsCashPayment), the change of the sale no more than the cash it received, and the payments
//    less their change adding up to the total. A method this server does not know is allowed:
//    a till's console creates methods.
//  - every date a till stamps (the sale's created_at and updated_at, each line's and each
//    payment's created_at) present: a zero Time is a missing date. Whether a date's text is a
//    real date is the reader's to check, before it makes a Time of it.
// The terminal and the shift are the door's: what they may be depends on where the sale comes
// from. `where`, when given, says where a refusal points (untouched on success).
// `unknown`, when given, names the figures the source does not hold: the checks that need one
// are skipped.
Status CheckWrittenSale(const domain::Sale& sale, SalePlace* where = nullptr,
                        const UnknownFigures* unknown = nullptr);

// A date-time as a till stores it: the database's text ("2026-03-01 10:00:00 -0300 -03", or
// its own UTC stamp "2026-03-01 13:00:00") or RFC 3339 ("2026-03-01T13:00:00Z"), of a day the
// calendar has and a time of that day. A bare date is no date-time. Errors: "falta la fecha y
// hora", "\"ayer\" no es una fecha y hora válida (como 2026-03-01 10:00:00)".
Status CheckWrittenTime(std::string_view text);

}  // namespace pos::checkout
