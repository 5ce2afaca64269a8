/*
 * Builds small sales, payments and shop settings in memory, and supplies a print backend that
 * keeps jobs in a vector. Prices go in as whole pesos and are stored as hundredths. A test makes a
 * configuration and a sale, joins them with the payments into receipt data, then compares the
 * layout with a marked golden text or looks at the recorded jobs. The receipt data copies the shop
 * details but only points at the sale, so the sale has to outlive it.
 */
#pragma once
// Small sales and configurations for the receipt layouts.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "domain/sales.h"
#include "printing/printer.h"

namespace pos::printing::test_support {

inline money::Amount Pesos(int64_t p) {
  return money::Amount(p * 100);
}

inline config::Config ShopConfig(int64_t paper_mm) {
  config::Config cfg;
  cfg.company.name = "Heladería del Sur";
  cfg.company.tax_id = "76.123.456-7";
  cfg.company.address_line_1 = "Av. Costanera 1234";
  cfg.branch.name = "Centro";
  cfg.branch.address = "Local 5, Puerto Montt";
  cfg.terminal.name = "Caja 1";
  cfg.server.host = "127.0.0.1";
  cfg.server.port = 8080;
  cfg.printing.enabled = true;
  cfg.printing.receipt_printer = "Caja-Termica";
  cfg.printing.paper_width_mm = paper_mm;
  cfg.printing.paper_cut_cmd = "1D 56 42 00";
  cfg.dte.tipo_dte = 39;
  return cfg;
}

// Prices include tax. The default rate of 1900 stands for 19 %, so a line of 11900 pesos holds
// 10000 net and 1900 tax; a rate of 0 makes the line exempt.
inline domain::SaleItem Line(std::string name, int64_t qty, int64_t unit_pesos,
                             int64_t tax_rate = 1900) {
  domain::SaleItem item;
  item.product_name = std::move(name);
  item.quantity = qty;
  item.unit_price = Pesos(unit_pesos);
  item.subtotal = Pesos(unit_pesos * qty);
  item.total = Pesos(unit_pesos * qty);
  item.tax_rate = tax_rate;
  return item;
}

inline domain::SaleItemAddon Addon(std::string id, std::string name, int64_t price_pesos,
                                   int64_t qty, int64_t base_bar_units = 0) {
  domain::SaleItemAddon a;
  a.addon_id = std::move(id);
  a.name = std::move(name);
  a.price = Pesos(price_pesos);
  a.quantity = qty;
  a.base_bar_units = base_bar_units;
  return a;
}

inline domain::Payment Pay(std::string method, int64_t pesos, std::string ref = "",
                           int64_t change = 0) {
  domain::Payment p;
  p.method = std::move(method);
  p.amount = Pesos(pesos);
  p.reference = std::move(ref);
  p.change_given = Pesos(change);
  return p;
}

inline Time SaleTime() {
  // 16 March 2026, 09:05 at UTC−3.
  return Time::FromCivil({2026, 3, 16, 9, 5, 0, 0}, -3 * 3600, "-03");
}

inline ReceiptData Receipt(const config::Config& cfg, const domain::Sale& sale,
                           std::vector<domain::Payment> payments) {
  ReceiptData d;
  d.company = cfg.company;
  d.branch = cfg.branch;
  d.terminal = cfg.terminal;
  // Keeps the address only, so pass a named sale; a temporary would be gone before the layout
  // reads it.
  d.sale = &sale;
  d.cashier_name = "Ana";
  d.payments = std::move(payments);
  return d;
}

// Golden texts mark each line end with "|" so that the blanks a layout leaves at the end of a
// line stay visible; this removes the markers and the raw literal's opening line feed.
inline std::string Golden(const char* marked) {
  std::string out;
  // Starting at marked + 1 skips the line feed after the literal's opening, so the text must not
  // be empty. A "|" elsewhere than before a line feed is kept.
  for (const char* c = marked + 1; *c; ++c) {
    if (*c == '|' && c[1] == '\n') continue;
    out += *c;
  }
  return out;
}

// Records every job instead of printing it; fails every job, or only those for one printer.
class RecordingBackend final : public RawPrinter {
 public:
  Status PrintRaw(const std::string& printer, std::string_view document) override {
    // Recorded before the failure check, so a failed job also counts in jobs.
    jobs.emplace_back(printer, std::string(document));
    if (fail || (!fail_printer.empty() && printer == fail_printer)) {
      return Fail("lp: impresión en \"x\" falló: estado de salida 1");
    }
    return Ok();
  }
  std::vector<std::pair<std::string, std::string>> jobs;
  bool fail = false;
  std::string fail_printer;
};

// The length is given because the last byte is zero, where a plain C string would end. These are
// the bytes ShopConfig spells in hex.
inline const std::string kCut("\x1d\x56\x42\x00", 4);
inline const std::string kDrawer("\x1b\x70\x00\x19\xfa", 5);

}  // namespace pos::printing::test_support
