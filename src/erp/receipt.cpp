/*
 * Turns stored sales into the invoice document posted to the ERP, by way of a preview that holds
 * the same lines plus the totals shown on screen. A single sale goes through settings defaults,
 * item code choice and the splitting of add-ons into lines; then its discounts are gathered into
 * one percentage. The consolidated path runs that same builder per sale, appends the resulting
 * lines and works out one percentage over the summed amounts. Documents are copied from finished
 * previews, so the amounts shown and the amounts encoded come from one calculation. No state is
 * kept between calls.
 */
#include "erp/receipt.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/json.h"
#include "base/text.h"
#include "base/time.h"
#include "domain/cart_discount.h"

namespace pos::sapsales {
namespace {

double Pesos(money::Amount a) {
  return static_cast<double>(a.Value()) / 100.0;
}

// The discount as a percentage of the subtotal: 1500 off 10000 gives 15, and 12000 off 10000 is
// capped at 100. A subtotal of 0 or below returns 0 before the division.
double PercentOf(double discount, double subtotal) {
  if (discount <= 0 || subtotal <= 0) return 0;
  return std::min(discount / subtotal * 100, 100.0);
}

// The discount given on the whole cart: what the stored lines' shares add up to, or the sale's
// own figure for a sale stored before the lines carried them.
double CartDiscountPesos(const domain::Sale& sale) {
  // Uses one source or the other, since adding both would count the same discount twice. The
  // shares are summed as integers and converted once, so no rounding error builds up across lines.
  if (domain::HasCartDiscountShares(sale.items)) {
    int64_t shares = 0;
    for (const domain::SaleItem& line : sale.items) shares += line.cart_discount_share.Value();
    return Pesos(money::Amount(shares));
  }
  return sale.discount_total.Value() > 0 ? Pesos(sale.discount_total) : 0;
}

// An unset time yields today's date, so the document is dated even when no sale supplied a time.
std::string DateOf(const Time& t) {
  return FormatDate(t.IsZero() ? Time::Now() : t);
}

// Call this last: net_total is taken from subtotal and discount_amount, which must already be
// final. The consolidated preview passes through here as its base type.
void FillHeader(const config::SAPSalesConfig& cfg, int64_t series, InvoicePreview& p) {
  p.card_code = cfg.card_code;
  p.indicator = cfg.indicator;
  p.bpl_id = cfg.bpl_id;
  p.series = series;
  p.net_total = p.subtotal - p.discount_amount;
}

// Keys are set in byte order here too, so a new one belongs at its sorted place.
json::Value LineJSON(const InvoiceLine& l) {
  json::Value v = json::Value::object();
  v["CostingCode"] = l.costing_code;
  v["ItemCode"] = l.item_code;
  v["PriceAfterVAT"] = l.price_after_vat;
  v["Quantity"] = l.quantity;
  v["TaxCode"] = l.tax_code;
  v["WarehouseCode"] = l.warehouse_code;
  return v;
}

// The values are matched to InvoiceDocument's members by position. Reordering its string members
// would still compile but put texts in the wrong fields, so change both together.
InvoiceDocument DocumentOf(const InvoicePreview& p) {
  return InvoiceDocument{p.card_code, p.doc_date, p.series, p.indicator,       p.num_at_card,
                         p.comments,  p.bpl_id,   p.lines,  p.discount_percent};
}

}  // namespace

// Applying this twice changes nothing more, because no default is itself blank or 0. The
// consolidated builder relies on that: it fills the defaults, then passes the result to the
// single-sale builder, which fills them again.
config::SAPSalesConfig WithDefaults(config::SAPSalesConfig cfg) {
  if (text::TrimSpace(cfg.card_code).empty()) cfg.card_code = "C99999999-9";
  if (text::TrimSpace(cfg.tax_code).empty()) cfg.tax_code = "IVA";
  if (text::TrimSpace(cfg.indicator).empty()) cfg.indicator = "39";
  if (cfg.bpl_id == 0) cfg.bpl_id = 1;
  if (cfg.vat_rate == 0) cfg.vat_rate = 1.19;
  return cfg;
}

std::string FolioRange(int64_t from, int64_t to) {
  if (from == to) return std::to_string(from);
  return fmt::format("{}-{}", from, to);
}

std::string EncodeInvoice(const InvoiceDocument& doc) {
  json::Value lines = json::Value::array();
  for (const InvoiceLine& l : doc.lines) lines.push_back(LineJSON(l));
  // Members in byte order of their keys.
  json::Value v = json::Value::object();
  v["BPL_IDAssignedToInvoice"] = doc.bpl_id;
  v["CardCode"] = doc.card_code;
  v["Comments"] = doc.comments;
  // The key is left out entirely, not sent as 0, when there is no discount.
  if (doc.discount_percent > 0) v["DiscountPercent"] = doc.discount_percent;
  v["DocCurrency"] = "CLP";
  v["DocDate"] = doc.doc_date;
  v["DocDueDate"] = doc.doc_date;
  v["DocumentLines"] = std::move(lines);
  v["DocumentSubType"] = "bod_Bill";
  v["Indicator"] = doc.indicator;
  v["NumAtCard"] = doc.num_at_card;
  v["Series"] = doc.series;
  v["TaxDate"] = doc.doc_date;
  return json::Write(v);
}

// A blank SKU falls through: SKU "  " with barcode "780" gives "780". With all three blank the
// result is empty, and BuildInvoicePreview drops the line.
std::string ItemCode(const domain::SaleItem& item) {
  for (const std::string* s : {&item.sku, &item.barcode, &item.product_id}) {
    std::string_view t = text::TrimSpace(*s);
    if (!t.empty()) return std::string(t);
  }
  return {};
}

std::vector<InvoiceLine> DecomposeItem(const std::string& item_code, const SKUResolver& resolve,
                                       const domain::SaleItem& item,
                                       const config::SAPSalesConfig& cfg) {
  auto line = [&](std::string code, std::string_view name, double qty, double price, double total) {
    return InvoiceLine{std::move(code),    text::Trim(name), qty, price, total, cfg.tax_code,
                       cfg.warehouse_code, cfg.costing_code};
  };
  const double base = std::max(Pesos(item.unit_price), 0.0);
  const double q = static_cast<double>(item.quantity);
  // Divisor and multiplier for per-unit amounts; 1 stands in when the quantity is not positive, so
  // a direct caller cannot cause a division by zero.
  const double d = q > 0 ? q : 1;
  double share = 0;
  std::vector<InvoiceLine> addons;
  for (const domain::SaleItemAddon& a : item.addons) {
    const std::string id = text::Trim(a.addon_id);
    if (id.empty() || id == kBaseBarsAddon) continue;
    if (a.base_bar_units <= 0 && a.price.Value() <= 0) continue;
    // An add-on skipped here or for lack of a code adds nothing to share, so its price stays
    // inside the main line.
    if (!resolve) continue;
    const std::string code = text::Trim(resolve(id));
    if (code.empty()) continue;
    const double r = Pesos(a.price);
    if (a.base_bar_units <= 0) {
      const double qty = a.quantity > 0 ? static_cast<double>(a.quantity) : q;
      addons.push_back(line(code, a.name, qty, r, qty * r));
      // Spreads the add-on's total over the units sold. With 2 units at 5000 and an add-on of
      // quantity 2 at 1000, share grows by 1000: the main line is 2 × 4000 and the add-on 2 ×
      // 1000, again 10000 together.
      share += qty * r / d;
    } else {
      const double bars = 0.5 * static_cast<double>(a.base_bar_units);
      const double total = r * d;
      // The unit price is derived from the total, so that quantity times price gives it back: 3
      // base_bar_units at 600 on 2 units sold make quantity 1.5, total 1200 and price 800.
      addons.push_back(line(code, a.name, bars, total == 0 ? 0 : total / bars, total));
      share += r;
    }
  }
  const double main = std::max(base - share, 0.0);
  std::vector<InvoiceLine> out;
  out.reserve(addons.size() + 1);
  out.push_back(line(item_code, item.product_name, q, main, main * q));
  for (InvoiceLine& l : addons) out.push_back(std::move(l));
  return out;
}

// The output is cleared first and filled only at the end, so a false return never leaves an
// earlier sale's data in it.
bool BuildInvoicePreview(const domain::Sale& sale, int64_t series, const SKUResolver& resolve,
                         const config::SAPSalesConfig& settings, InvoicePreview& out) {
  out = InvoicePreview{};
  const config::SAPSalesConfig cfg = WithDefaults(settings);
  InvoicePreview p;
  for (const domain::SaleItem& item : sale.items) {
    const std::string code = ItemCode(item);
    if (code.empty() || item.quantity <= 0) continue;
    if (!cfg.discount_item_code.empty() && cfg.discount_item_code == code) {
      // Discounts may be stored with either sign; their size is what the ERP needs.
      const double price = std::abs(Pesos(item.unit_price));
      const double qty = static_cast<double>(item.quantity);
      p.discount_lines.push_back(InvoiceLine{code, text::Trim(item.product_name), qty, price,
                                             price * qty, cfg.tax_code, cfg.warehouse_code,
                                             cfg.costing_code});
      p.discount_amount += price * qty;
      // Discount lines stay out of the subtotal, which makes the percentage relative to the goods
      // alone.
      continue;
    }
    for (InvoiceLine& l : DecomposeItem(code, resolve, item, cfg)) {
      p.subtotal += l.line_total;
      p.lines.push_back(std::move(l));
    }
  }
  // A sale holding nothing but discount lines stops here as well, so its discount is not carried
  // into a consolidated receipt.
  if (p.lines.empty()) return false;
  // Discount lines and the cart discount add up: 500 plus 1000 on goods of 10000 gives 15 percent.
  p.discount_amount += CartDiscountPesos(sale);
  p.discount_percent = PercentOf(p.discount_amount, p.subtotal);
  p.doc_date = DateOf(sale.created_at);
  const std::string folio = std::to_string(sale.folio_number);
  const std::string comments = text::Trim(cfg.comments);
  p.comments = comments.empty() ? "FolioInterno: " + folio : comments + " | FolioInterno: " + folio;
  const std::string num = text::Trim(cfg.num_at_card);
  p.num_at_card = num.empty() ? folio : num;
  FillHeader(cfg, series, p);
  out = std::move(p);
  return true;
}

bool BuildInvoice(const domain::Sale& sale, int64_t series, const SKUResolver& resolve,
                  const config::SAPSalesConfig& cfg, InvoiceDocument& out) {
  InvoicePreview p;
  if (!BuildInvoicePreview(sale, series, resolve, cfg, p)) {
    out = InvoiceDocument{};
    return false;
  }
  out = DocumentOf(p);
  return true;
}

bool BuildConsolidatedInvoicePreview(const std::vector<const domain::Sale*>& sales, int64_t series,
                                     const SKUResolver& resolve,
                                     const config::SAPSalesConfig& settings,
                                     ConsolidatedInvoicePreview& out) {
  const config::SAPSalesConfig cfg = WithDefaults(settings);
  ConsolidatedInvoicePreview c;
  int64_t lowest = 0, highest = 0;
  Time latest;
  for (const domain::Sale* sale : sales) {
    if (sale == nullptr) continue;
    // A sale that yields no lines is still listed, with zero amounts and included left false.
    ConsolidatedSaleRef ref{sale->id, sale->folio_number, 0, 0, 0, false};
    InvoicePreview one;
    if (BuildInvoicePreview(*sale, series, resolve, cfg, one)) {
      ref.included = true;
      ref.lines = static_cast<int64_t>(one.lines.size());
      ref.subtotal = one.subtotal;
      ref.discount = one.discount_amount;
      for (InvoiceLine& l : one.lines) c.lines.push_back(std::move(l));
      for (InvoiceLine& l : one.discount_lines) c.discount_lines.push_back(std::move(l));
      ++c.sale_count;
      // Zero means no folio seen yet. Included folios 14, 12 and 15 give the range 12-15; skipped
      // sales do not widen it.
      if (lowest == 0 || sale->folio_number < lowest) lowest = sale->folio_number;
      highest = std::max(highest, sale->folio_number);
      // The receipt carries the date of the newest included sale, whatever the order of the input.
      if (latest.IsZero() || sale->created_at > latest) latest = sale->created_at;
      c.subtotal += one.subtotal;
      c.discount_amount += one.discount_amount;
    } else {
      ++c.skipped_sales;
    }
    c.sales.push_back(std::move(ref));
  }
  const bool any = c.sale_count > 0;
  // Worked out from the sums, not averaged over the sales: 1000 off 10000 and nothing off 30000
  // give 2.5 percent, where an average would give 5.
  c.discount_percent = PercentOf(c.discount_amount, c.subtotal);
  c.doc_date = DateOf(latest);
  const std::string range = FolioRange(lowest, highest);
  std::string generated =
      fmt::format("Boleta consolidada · {} ventas · folios {}", c.sale_count, range);
  const std::string comments = text::Trim(cfg.comments);
  c.comments = comments.empty() ? generated : comments + " | " + generated;
  const std::string num = text::Trim(cfg.num_at_card);
  // Needs doc_date, so it must come after that is set.
  c.num_at_card = num.empty() ? "CONSOL-" + c.doc_date : num;
  c.folio_from = lowest;
  c.folio_to = highest;
  FillHeader(cfg, series, c);
  // Unlike the single-sale preview, this one is handed over even when the result is false, so the
  // caller can still see which sales were skipped.
  out = std::move(c);
  return any;
}

bool BuildConsolidatedInvoice(const std::vector<const domain::Sale*>& sales, int64_t series,
                              const SKUResolver& resolve, const config::SAPSalesConfig& cfg,
                              InvoiceDocument& doc, ConsolidatedInvoicePreview& preview) {
  const bool any = BuildConsolidatedInvoicePreview(sales, series, resolve, cfg, preview);
  // The document is reset when nothing can be sent, while the preview keeps its list of sales.
  doc = any ? DocumentOf(preview) : InvoiceDocument{};
  return any;
}

}  // namespace pos::sapsales
