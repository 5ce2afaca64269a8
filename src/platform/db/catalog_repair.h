#pragma once
// What a catalogue replacement leaves to mend in the master-data database: stock rows and
// count-template items of products that are no longer in the catalogue, and products that have
// no stock row yet.
#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::db {

// Deletes the stock rows and count-template items whose product is gone, and gives every
// product without a stock row one at 0 (physical and logical). Runs on the caller's transaction.
// Stock movements stay: they are the history of what happened.
Status RepairCatalogReferences(Conn& c);

}  // namespace pos::db
