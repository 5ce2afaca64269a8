#pragma once
// The receipt document the ERP accepts on its `Invoices` resource (subtype "bod_Bill"), built
// from one stored sale or from several, with the preview the screens show of it. A pure
// computation: it reads no database, sends nothing and never fails; it yields a document or
// says there is nothing to send.
//
// Pesos travel as doubles (hundredths / 100, never rounded). A sale line's unit price includes
// its add-ons; the add-ons that are ERP items of their own (the resolver gives them a code)
// become lines of their own and their share leaves the main line, which never goes below 0.
// Lines whose item code is the configured discount code are not sent: their total, with the
// sale's discount, reaches the ERP as `DiscountPercent` (at most 100).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "domain/sales.h"

namespace pos::sapsales {

// Add-on id → ERP item code (empty: not an ERP item). May be empty itself.
using SKUResolver = std::function<std::string(const std::string& addon_id)>;

inline constexpr char kBaseBarsAddon[] = "base-bars";

// A copy of the settings with the documents' defaults filled in: blank card code, tax code and
// indicator become "C99999999-9", "IVA" and "39" (other values stay as stored), branch 0
// becomes 1, a VAT rate of exactly 0 becomes 1.19.
config::SAPSalesConfig WithDefaults(config::SAPSalesConfig cfg);

struct InvoiceLine {
  std::string item_code;
  std::string product_name;  // preview only
  double quantity = 0;
  double price_after_vat = 0;  // unit price, VAT included
  double line_total = 0;       // preview only
  std::string tax_code;
  std::string warehouse_code;
  std::string costing_code;
};

struct InvoicePreview {
  std::string card_code;
  std::string doc_date;  // YYYY-MM-DD
  int64_t series = 0;
  std::string document_sub_type = "bod_Bill";
  std::string doc_currency = "CLP";
  std::string indicator;
  std::string num_at_card;
  std::string comments;
  int64_t bpl_id = 0;
  std::vector<InvoiceLine> lines;
  std::vector<InvoiceLine> discount_lines;
  double subtotal = 0;
  double discount_amount = 0;
  double discount_percent = 0;
  double net_total = 0;
};

struct ConsolidatedSaleRef {
  std::string sale_id;
  int64_t folio_number = 0;
  int64_t lines = 0;
  double subtotal = 0;
  double discount = 0;
  bool included = false;
};

struct ConsolidatedInvoicePreview : InvoicePreview {
  std::vector<ConsolidatedSaleRef> sales;
  int64_t sale_count = 0;
  int64_t skipped_sales = 0;
  int64_t folio_from = 0;
  int64_t folio_to = 0;
};

// The folio range text of a consolidated receipt: "15", or "12-15".
std::string FolioRange(int64_t from, int64_t to);

// What is posted. `series` may be changed before each attempt.
struct InvoiceDocument {
  std::string card_code;
  std::string doc_date;
  int64_t series = 0;
  std::string indicator;
  std::string num_at_card;
  std::string comments;
  int64_t bpl_id = 0;
  std::vector<InvoiceLine> lines;
  double discount_percent = 0;  // sent only when above 0
};

// The JSON object posted: members sorted by key, numbers in their shortest form (whole values
// without a decimal point), product names, totals and discount lines left out.
std::string EncodeInvoice(const InvoiceDocument& doc);

// The sale's lines (the item code of a line: trimmed SKU, else barcode, else product id).
std::string ItemCode(const domain::SaleItem& item);
std::vector<InvoiceLine> DecomposeItem(const std::string& item_code, const SKUResolver& resolve,
                                       const domain::SaleItem& item,
                                       const config::SAPSalesConfig& cfg);

// False (and an empty preview) when the sale has nothing to send.
bool BuildInvoicePreview(const domain::Sale& sale, int64_t series, const SKUResolver& resolve,
                         const config::SAPSalesConfig& cfg, InvoicePreview& out);
bool BuildInvoice(const domain::Sale& sale, int64_t series, const SKUResolver& resolve,
                  const config::SAPSalesConfig& cfg, InvoiceDocument& out);
// Null entries of `sales` are skipped.
bool BuildConsolidatedInvoicePreview(const std::vector<const domain::Sale*>& sales, int64_t series,
                                     const SKUResolver& resolve, const config::SAPSalesConfig& cfg,
                                     ConsolidatedInvoicePreview& out);
bool BuildConsolidatedInvoice(const std::vector<const domain::Sale*>& sales, int64_t series,
                              const SKUResolver& resolve, const config::SAPSalesConfig& cfg,
                              InvoiceDocument& doc, ConsolidatedInvoicePreview& preview);

}  // namespace pos::sapsales
