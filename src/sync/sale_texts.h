#pragma once
// The texts of a till's envelope that the central server keeps, each held to the rule of the
// column it is stored in (domain/record_texts.h), as every other door that fills that column
// holds it: what /sync takes, the centre's own "Restaurar copia" takes back. A refusal names
// the envelope's field, as the sale's other refusals do ("venta rechazada en
// «sale.items[0].product_name»: ...", "venta rechazada en «terminal_name»: ...").
#include "base/error.h"
#include "domain/outbox.h"
#include "domain/sales.h"

namespace pos::sync {

// The envelope's own texts: its event id as an id a till makes (RecordIdFault), and each
// member it lays over the sale (company, branch, till names and codes) by its kind.
Status CheckEnvelopeTexts(const domain::SyncEnvelope& envelope);

// Every text of the sale, its lines, add-ons and payments that the centre stores, rewritten as
// its column stores it (a name in its normal form). Ids are checkout::CheckSaleIds'.
Status HoldSaleTexts(domain::Sale& sale);

}  // namespace pos::sync
