#include "dte/document.h"

#include <fmt/format.h>

#include <limits>

#include "base/text.h"
#include "dte/discounts.h"
#include "dte/text_cut.h"

namespace pos::dte {
namespace {

constexpr int64_t kBoletaElectronica = 39;
constexpr int64_t kContado = 1;  // payment form: cash sale

// Quantity × unit price, held within 64 bits.
int64_t GrossOf(int64_t quantity, int64_t price) {
  const __int128 g = static_cast<__int128>(quantity) * price;
  if (g > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (g < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(g);
}

}  // namespace

std::string ItemName(const domain::SaleItem& line) {
  for (const std::string* s : {&line.product_name, &line.sku, &line.barcode, &line.product_id}) {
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
  r.etiqueta = fmt::format("{}-{}-folio-{}", non_fiscal ? "dnf" : "pos", sale.terminal_id,
                           sale.folio_number);
  if (!sale.customer_name.empty() || !sale.customer_id.empty()) {
    Receptor recipient;
    recipient.razon_social = CutBytes(sale.customer_name, kMaxRecipientNameBytes);
    r.receptor = std::move(recipient);
  }

  std::vector<int64_t> gross;
  gross.reserve(sale.items.size());
  for (const domain::SaleItem& line : sale.items) {
    Item it;
    it.nmb_item = CutBytes(ItemName(line), kMaxItemNameBytes);
    it.nombre = it.nmb_item;
    const int64_t quantity = line.quantity > 0 ? line.quantity : 1;
    it.qty_item = static_cast<double>(quantity);
    it.prc_item = line.unit_price.Pesos();
    it.exento = line.tax_rate == 0;
    gross.push_back(GrossOf(quantity, it.prc_item));
    r.items.push_back(std::move(it));
  }
  const std::vector<int64_t> discounts = LineDiscounts(sale, gross);
  for (size_t i = 0; i < r.items.size(); ++i) r.items[i].descuento_monto = discounts[i];

  r.send = non_fiscal ? false : cfg.send_to_sii;
  return r;
}

}  // namespace pos::dte
