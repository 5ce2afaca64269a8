#pragma once
// What the central server asks of a received sale before it stores it: a till's own sale always
// passes. The sale as a whole is asked what every door asks (checkout::CheckWrittenSale: its
// folio, figures, sums, shares of the discount, status, add-ons, payments and dates); the
// envelope adds what only a till's sending says: the till it comes from (named, the sale's own,
// never this server's own), the tax document type its folios are issued under and ids as a till
// makes them (checkout::CheckSaleIds) on the sale and every row, none twice. A sale that fails was
// altered or forged. The reason, in Spanish, goes back to the till with the refusal, naming the
// envelope's field ("venta rechazada en «sale.payments[1].change_given»: ..."); peer texts in it
// are quoted as text::Quote does.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "core/checkout/till_writes.h"
#include "domain/outbox.h"
#include "domain/sales.h"

namespace pos::sync {

// The envelope's field a place of the sale is: "sale.items[2].addons[0].price".
std::string EnvelopeField(const checkout::SalePlace& place);

// The envelope's `document_type` is the tax document type the till issues its folios under; its
// `terminal_id` must be the sale's own, a name without invisible or control characters, and not
// `own_terminal`, this server's own till, however its letters' case is written (text::SameName;
// blank when it has none). The sale must be of `own_company`, this server's company (blank: any),
// "completed", and dated from the year 2000 to 9999 (created_at, updated_at).
// The tax figures of the sale as it came, before it is decoded: the sale's tax_total and each
// line's tax_rate and tax_amount present and numbers, as every till writes them (decoding would
// read a missing or null one as 0). "venta rechazada en «sale.tax_total»: falta la cifra".
Status CheckTaxFigures(const json::Value& sale);

Status CheckReceivedSale(const domain::Sale& sale, const domain::SyncEnvelope& envelope,
                         std::string_view own_terminal = {}, std::string_view own_company = {});

// What a till writes on every line, once its tax figures are known to be written
// (CheckTaxFigures): the product it sold (product_id, product_name), and the lines' tax_amount
// adding up to the sale's tax_total, unless that is 0 (a till older than the lines' shares of
// it). "venta rechazada en «sale.tax_total»: el IVA de las líneas suma $957 y el de la venta es
// $958".
Status CheckLines(const domain::Sale& sale);

}  // namespace pos::sync
