#pragma once
// The one reading of a sale's issued boleta for the screens and the Z: the folio of its newest
// "dte_emitted" event in the outbox.
#include "core/checkout/boleta_folios.h"
#include "platform/db/pool.h"

namespace pos::appmodules {

checkout::IssuedBoletaFolio IssuedBoletasOf(const db::TxDB& tx);

}  // namespace pos::appmodules
