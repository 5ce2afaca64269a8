#pragma once
// The ids of a sale and of its rows as a till makes them, asked by every door that keeps sales a
// till then sends on (the centre's intake, the restores, an earlier installation's file): a sale
// the centre refuses for its ids would be sent again at every push and never arrive. Each id is
// RecordIdFault's (base/id.h), and no line, add-on or payment id comes twice in one sale.
//
// Pure function: safe from any thread.
#include "base/error.h"
#include "core/checkout/till_writes.h"
#include "domain/sales.h"

namespace pos::checkout {

// The sale's id, then its lines' (each with its add-ons'), then its payments', first fault first.
// Errors, lower case: RecordIdFault's ("el id \"v é\" solo admite letras sin tilde, dígitos,
// «-» y «_»", "falta el id"), "el id \"l-1\" se repite en la venta". `where`, when
// given, gets the refused id's place (column "id"); untouched on success.
Status CheckSaleIds(const domain::Sale& sale, SalePlace* where = nullptr);

}  // namespace pos::checkout
