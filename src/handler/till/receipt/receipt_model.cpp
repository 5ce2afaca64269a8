/*
 * Turns a sale and the configuration into the values receipt.html shows, so that the template only
 * has to place them. ReceiptModel is the entry point: it settles which number and title the page
 * carries, then adds the rows built by LineModel and PaymentModel, the tax amounts and the closing
 * texts. Money leaves here in hundredths of a peso.
 */
#include "handler/till/receipt/receipt_model.h"

#include <fmt/format.h>
#include "base/json.h"

#include "domain/receipt_amounts.h"
#include "domain/receipt_lines.h"
#include "handler/common/view/funcs.h"

namespace pos::handler {

namespace {

constexpr char kBaseBarsAddonID[] = "base-bars";

std::string SaleDateTime(const Time& t) {
  // Day first, each part padded with zeros: 5 March 2024 at 9:07 gives "05/03/2024 09:07".
  Civil c = t.ToCivil();
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute);
}

// The product's row carries the line less its priced add-ons, each of which shows its own
// amount, so the column adds up to the line's total as on paper.
view::Model LineModel(const domain::SaleItem& item) {
  // addon_totals is read below with the index of item.addons, so ReceiptRowsOf has to return one
  // total for each add-on, in the same order.
  const domain::ReceiptLineRows rows = domain::ReceiptRowsOf(item);
  view::Model m = view::Model::object();
  m["Name"] = item.product_name;
  m["Quantity"] = item.quantity;
  m["Total"] = rows.total.Value();
  view::Model addons = view::Model::array();
  for (size_t i = 0; i < item.addons.size(); ++i) {
    const domain::SaleItemAddon& a = item.addons[i];
    addons.push_back({{"Text", AddonText(a)},
                      {"HasPrice", rows.addons_apart && domain::AddonHasPrice(a)},
                      {"LineTotal", rows.addon_totals[i].Value()}});
  }
  m["Addons"] = std::move(addons);
  return m;
}

view::Model PaymentModel(const domain::Payment& p) {
  return {{"Method", domain::ReceiptMethodLabel(p.method)},
          {"Amount", p.amount.Value()},
          {"Reference", p.reference},
          {"Change", p.change_given.Value()}};
}

}  // namespace

std::string DocumentTitle(int64_t doc_type) {
  return domain::DocumentTitle(doc_type);
}

std::string AddonText(const domain::SaleItemAddon& addon) {
  // Base-bar units take precedence over the quantity, which is then not shown. Only the add-on
  // with the base-bars id is worded "base"; another one measured in bars shows its own name.
  if (addon.base_bar_units > 0) {
    std::string bars = view::BaseBarsFmt(addon.base_bar_units);
    return "+ " + bars + (addon.addon_id == kBaseBarsAddonID ? " base" : " " + addon.name);
  }
  return "+ " + std::to_string(addon.quantity) + "x " + addon.name;
}

// in.sale must be set, as it is dereferenced unchecked; in.cfg may be null.
view::Model ReceiptModel(const ReceiptPageInput& in) {
  const domain::Sale& sale = *in.sale;
  // Stands in for a null configuration, so the fields below can be read without a test. The two
  // mode flags still test in.cfg, so that defaults cannot switch a mode on.
  const config::Config empty;
  const config::Config& cfg = in.cfg ? *in.cfg : empty;
  const bool dnf = in.cfg && cfg.dte.dnf_enabled;

  view::Model m = view::Model::object();
  m["FolioNum"] = sale.folio_number;
  // In electronic-boleta mode the page names the document's number, as the paper does, never
  // the till's as if it were the boleta's, and the till's as the sale's ("Venta N°").
  const bool electronic = in.cfg && cfg.dte.ElectronicBoletas();
  m["TillNumber"] = !electronic;
  // One of TillNumber, BoletaIssued and BoletaPending is true at a time. For till number 120,
  // electronic mode with folio 0 is pending and titled "Venta 120", with folio 884 it is issued
  // and titled "Boleta 884"; outside that mode the title is "Boleta 120".
  m["BoletaIssued"] = electronic && in.boleta_folio > 0;
  m["BoletaPending"] = electronic && in.boleta_folio <= 0;
  m["BoletaFolio"] = in.boleta_folio;
  m["SaleNumber"] = electronic;
  m["Title"] = electronic && in.boleta_folio <= 0
                   ? fmt::format("Venta {}", sale.folio_number)
                   : fmt::format("Boleta {}", electronic ? in.boleta_folio : sale.folio_number);
  m["Company"] = {{"Name", cfg.company.name},
                  {"TaxID", cfg.company.tax_id},
                  {"Address1", cfg.company.address_line_1},
                  {"Address2", cfg.company.address_line_2}};
  m["Branch"] = {{"HasAddress", !cfg.branch.address.empty()},
                 {"Address", cfg.branch.address},
                 {"Address2", cfg.branch.address_line_2}};
  // The document the sale was made as, whatever the setting says now.
  const int64_t doc_type = domain::SaleDocumentType(sale, cfg.dte.tipo_dte);
  m["DocTitle"] = DocumentTitle(doc_type);
  std::string office = cfg.dte.sii_office;
  // A configured office wins. Otherwise a branch named "Centro" gives "S.I.I. - Centro", and with
  // neither the text stays empty.
  if (office.empty() && !cfg.branch.name.empty()) office = "S.I.I. - " + cfg.branch.name;
  m["Office"] = office;
  m["Fecha"] = SaleDateTime(sale.created_at);
  // The name stored with the sale comes first, so a terminal renamed later does not change old
  // receipts.
  m["Terminal"] = sale.terminal_name.empty() ? cfg.terminal.name : sale.terminal_name;

  view::Model lines = view::Model::array();
  for (const auto& item : sale.items) lines.push_back(LineModel(item));
  m["Lines"] = std::move(lines);

  domain::ReceiptAmounts amounts = domain::ComputeReceiptAmounts(sale, doc_type);
  m["HasDiscount"] = !sale.discount_total.IsZero();
  m["Subtotal"] = sale.subtotal.Value();
  m["Discount"] = sale.discount_total.Value();
  // Whole pesos that fit in 64 bits always fit again once written in hundredths.
  m["Neto"] = amounts.net * 100;
  m["HasExempt"] = amounts.exempt_lines;
  m["Exento"] = amounts.exempt * 100;
  m["IVA"] = amounts.vat * 100;
  m["Total"] = amounts.total * 100;

  view::Model payments = view::Model::array();
  for (const auto& p : sale.payments) {
    if (domain::ShownOnReceipt(p)) payments.push_back(PaymentModel(p));
  }
  m["Payments"] = std::move(payments);

  m["DNFEnabled"] = dnf;
  // With the setting off the picture is dropped here too, whatever the caller passed.
  m["DNFPDF417"] = dnf ? in.stamp_data_url : std::string();
  std::string resolution;
  // The date is added only after a positive resolution number. The verify line depends on the
  // resulting text, so without a resolution neither is shown.
  if (dnf && cfg.dte.res_nro > 0) {
    resolution = fmt::format("RES. EX. SII N° {}", cfg.dte.res_nro);
    if (!cfg.dte.res_fecha.empty()) resolution += " DEL " + cfg.dte.res_fecha;
  }
  m["Resolution"] = resolution;
  m["VerifyLine"] = resolution.empty() ? std::string() : "VERIFIQUE DOCUMENTO: " + in.verify_url;
  m["ThankYou"] = cfg.printing.thank_you_message.empty() ? std::string("¡Gracias por su compra!")
                                                         : cfg.printing.thank_you_message;
  return m;
}

}  // namespace pos::handler
