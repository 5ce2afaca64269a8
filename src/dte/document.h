#pragma once
// The emission request made from a stored sale, shared by the boleta and the non-fiscal
// document hooks (they differ in `Folio`, `Etiqueta` and `Send`).
#include <string>

#include "config/config.h"
#include "domain/sales.h"
#include "dte/records.h"

namespace pos::dte {

// Byte limits of the service's fields.
inline constexpr size_t kMaxItemNameBytes = 80;
inline constexpr size_t kMaxRecipientNameBytes = 100;

enum class DocumentMode {
  kNonFiscal,  // numbered with the sale's folio, kept for later issue, never sent
  kBoleta,     // numbered by the service, sent when `send_to_sii` is set
};

// The first of product name, SKU, barcode and product identifier that is not blank, trimmed;
// "Producto" when all four are.
std::string ItemName(const domain::SaleItem& line);

// Lines in the sale's order with their whole-peso unit prices (hundredths dropped), quantity 1
// for a quantity of 0 or less, `Exento` for a VAT rate of 0, and the sale's discounts spread
// so that the lines add up to the sale total (see domain/document_lines.h).
EmitirRequest BuildRequest(const domain::Sale& sale, const config::DTEConfig& cfg,
                           DocumentMode mode);

}  // namespace pos::dte
