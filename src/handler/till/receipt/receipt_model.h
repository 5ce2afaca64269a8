#pragma once
// The view model of receipt.html: every heading, condition and figure worked out here.
#include <string>

#include "config/config.h"
#include "domain/sales.h"
#include "handler/common/view/view.h"

namespace pos::handler {

struct ReceiptPageInput {
  const domain::Sale* sale = nullptr;
  const config::Config* cfg = nullptr;  // may be null
  std::string stamp_data_url;           // empty: no stamp picture
  std::string verify_url;
  int64_t boleta_folio = 0;  // electronic-boleta mode: the service's folio, 0 while none
};

// "BOLETA ELECTRONICA" (39), "BOLETA NO AFECTA ELECTRONICA" (41), else "DOCUMENTO ELECTRONICO".
std::string DocumentTitle(int64_t doc_type);
// "+ 1.5 barras base", "+ 2x Chocolate": the text of an add-on row.
std::string AddonText(const domain::SaleItemAddon& addon);

view::Model ReceiptModel(const ReceiptPageInput& in);

}  // namespace pos::handler
