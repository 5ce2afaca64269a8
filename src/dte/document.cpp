/*
 * Turns a stored sale into the request that the emission service takes. BuildRequest fills the
 * header according to the mode, then pairs each sale item's name from ItemName with the amounts
 * that DocumentLines computed for the same position. It only builds the request; sending is left
 * to the caller.
 */
#include "dte/document.h"

#include <fmt/format.h>

#include "base/text.h"
#include "domain/document_lines.h"
#include "dte/text_cut.h"

namespace pos::dte {
namespace {

constexpr int64_t kBoletaElectronica = 39;
constexpr int64_t kContado = 1;  // payment form: cash sale

}  // namespace

std::string ItemName(const domain::SaleItem& line) {
  for (const std::string* s : {&line.product_name, &line.sku, &line.barcode, &line.product_id}) {
    // A name made of blanks with the SKU " A1 " yields "A1".
    std::string_view trimmed = text::TrimSpace(*s);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Producto";
}

EmitirRequest BuildRequest(const domain::Sale& sale, const config::DTEConfig& cfg,
                           DocumentMode mode) {
  const bool non_fiscal = mode == DocumentMode::kNonFiscal;
  EmitirRequest r;
  r.tipo_dte = cfg.tipo_dte != 0 ? cfg.tipo_dte : kBoletaElectronica;
  if (non_fiscal) r.folio = sale.folio_number;
  r.fecha_emis = FormatDate(sale.created_at);
  r.fma_pago = kContado;
  // Terminal T1 with folio 57 gives "dnf-T1-folio-57" or "pos-T1-folio-57".
  r.etiqueta = fmt::format("{}-{}-folio-{}", non_fiscal ? "dnf" : "pos", sale.terminal_id,
                           sale.folio_number);
  if (!sale.customer_name.empty() || !sale.customer_id.empty()) {
    Receptor recipient;
    recipient.razon_social = CutBytes(sale.customer_name, kMaxRecipientNameBytes);
    r.receptor = std::move(recipient);
  }

  // The loop indexes `stated` by the item's position, so it must hold one line for each sale item,
  // in the same order.
  const std::vector<domain::DocumentLine> stated = domain::DocumentLines(sale);
  for (size_t i = 0; i < sale.items.size(); ++i) {
    Item it;
    it.nmb_item = CutBytes(ItemName(sale.items[i]), kMaxItemNameBytes);
    it.nombre = it.nmb_item;
    it.qty_item = static_cast<double>(stated[i].quantity);
    it.prc_item = stated[i].unit_price;
    it.descuento_monto = stated[i].discount;
    it.exento = stated[i].exempt;
    r.items.push_back(std::move(it));
  }

  r.send = non_fiscal ? false : cfg.send_to_sii;
  return r;
}

}  // namespace pos::dte
