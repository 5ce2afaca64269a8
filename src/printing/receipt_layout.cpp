// The receipt, line by line.
#include <algorithm>

#include <fmt/core.h>

#include "base/text.h"
#include "domain/enums.h"
#include "domain/receipt_amounts.h"
#include "printing/addon_label.h"
#include "printing/printer.h"
#include "printing/text_fit.h"

namespace pos::printing {

namespace {

std::string CLP(money::Amount a) {
  return a.CLPString();
}

std::string Pesos(int64_t whole) {
  return money::Amount(whole * 100).CLPString();
}

int ProductCell(int w) {
  return std::max(16, w - 23);
}

std::string ItemRow(int w, std::string_view product, std::string_view qty, std::string_view unit,
                    std::string_view total) {
  return PadRight(product, ProductCell(w)) + " " + PadLeft(qty, 3) + " " + PadLeft(unit, 8) + " " +
         PadLeft(total, 9) + "\n";
}

void WriteItem(std::string& out, int w, const domain::SaleItem& item) {
  std::vector<std::string> name = WrapText(item.product_name, ProductCell(w));
  if (name.empty()) name.emplace_back();
  out += ItemRow(w, name[0], std::to_string(item.quantity), CLP(item.unit_price), CLP(item.total));
  for (size_t i = 1; i < name.size(); ++i) out += ItemRow(w, name[i], "", "", "");
}

void WriteAddon(std::string& out, int w, const domain::SaleItemAddon& a) {
  std::string label = AddonLabel(a);
  if (a.price.Value() <= 0) {
    WriteWrappedLine(out, "  + " + label, w, "    ");
    return;
  }
  std::vector<std::string> pieces = WrapText(label, std::max(6, ProductCell(w) - 4));
  if (pieces.empty()) pieces.emplace_back();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == 0) {
      out += ItemRow(w, "  + " + pieces[i], a.quantity > 0 ? std::to_string(a.quantity) : "",
                     CLP(a.price), CLP(a.LineTotal()));
    } else {
      out += ItemRow(w, "  + " + pieces[i], "", "", "");
    }
  }
}

std::string SaleDateTime(const Time& t) {
  Civil c = t.ToCivil();
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute);
}

}  // namespace

std::string FormatReceiptFor(const config::Config* cfg, const ReceiptData& data) {
  static const domain::Sale kNoSale;
  const domain::Sale& sale = data.sale ? *data.sale : kNoSale;
  const int w = PaperColumnsFor(cfg);
  const std::string separator = std::string(static_cast<size_t>(w), '-') + "\n";
  const bool dnf = cfg && cfg->dte.dnf_enabled;
  std::string out;

  WriteCenteredLine(out, data.company.name, w);
  WriteCenteredLine(out, data.company.tax_id, w);
  WriteCenteredLine(out, data.company.address_line_1, w);
  WriteCenteredLine(out, data.company.address_line_2, w);
  const bool company_address =
      !data.company.address_line_1.empty() || !data.company.address_line_2.empty();
  const bool branch_address = !data.branch.address.empty() || !data.branch.address_line_2.empty();
  if (company_address && branch_address) out += '\n';
  WriteCenteredLine(out, data.branch.address, w);
  WriteCenteredLine(out, data.branch.address_line_2, w);
  out += separator;

  out += Center(DocumentTitleFor(cfg), w) + "\n";
  if (std::string office = SIIOfficeFor(cfg); !office.empty()) out += Center(office, w) + "\n";
  out += TwoColumnRow(w, "Nro Boleta:", std::to_string(sale.folio_number));
  out += TwoColumnRow(w, "Fecha:", SaleDateTime(sale.created_at));
  out += TwoColumnRow(w, "Terminal:", data.terminal.name);
  out += separator;

  out += ItemRow(w, "Producto", "Cant", "Precio", "Total");
  for (const auto& item : sale.items) {
    WriteItem(out, w, item);
    for (const auto& addon : item.addons) WriteAddon(out, w, addon);
    if (!item.notes.empty()) WriteWrappedLine(out, "  > " + item.notes, w, "    ");
  }
  out += separator;

  if (sale.discount_total.Value() > 0) {
    WriteAmountRow(out, w, "Subtotal:", CLP(sale.subtotal));
    WriteAmountRow(out, w, "Descuento:", "-" + CLP(sale.discount_total));
  }
  // The one net/VAT rule of receipts: VAT only on the taxed lines, none on an exempt receipt.
  const int64_t doc_type = cfg ? cfg->dte.tipo_dte : domain::kDocTypeBoleta;
  domain::ReceiptAmounts amounts = domain::ComputeReceiptAmounts(sale, doc_type);
  WriteAmountRow(out, w, "NETO:", Pesos(amounts.net));
  WriteAmountRow(out, w, "IVA:", Pesos(amounts.vat));
  WriteAmountRow(out, w, "TOTAL:", Pesos(amounts.total));
  out += separator;

  for (const auto& p : data.payments) {
    out += TwoColumnRow(w, domain::ReceiptMethodLabel(p.method), CLP(p.amount));
    if (!p.reference.empty()) out += TwoColumnRow(w, "Ref:", p.reference);
    if (p.change_given.Value() > 0) WriteAmountRow(out, w, "Vuelto:", CLP(p.change_given));
  }
  if (dnf) {
    out += separator;
    WriteDNFFooterFor(cfg, out, w);
  }
  out += separator;
  if (std::string url = ReceiptURLFor(cfg, sale.id); !dnf && !url.empty()) {
    WriteWrappedLine(out, "Copia Web: " + url, w, std::string(11, ' '));
  }
  out += Center(ThankYouMessageFor(cfg), w) + "\n";
  out += "\n\n\n";
  return out;
}

}  // namespace pos::printing
