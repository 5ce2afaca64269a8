#pragma once
// What the central server asks of a received sale before it stores it: a till's own sale always
// passes, because these are the sums its checkout made (the lines' subtotals add up to the
// sale's, the discount comes off the subtotal to give the total, the payments less the change
// given pay exactly the total, the folio is a number of a range, the status and the document
// type are ones a till writes, and each line and figure is one a till's checkout writes,
// core/checkout/till_writes.h); a sale that fails was altered or forged. The reason, in Spanish,
// goes back to the till with the refusal.
#include <cstdint>

#include "base/error.h"
#include "domain/outbox.h"
#include "domain/sales.h"

namespace pos::sync {

// The envelope's `document_type` is the tax document type the till issues its folios under; its
// `terminal_id` must be the sale's own.
Status CheckReceivedSale(const domain::Sale& sale, const domain::SyncEnvelope& envelope);

}  // namespace pos::sync
