#pragma once
// One-time import of a single-file database of earlier installations into the two current
// databases. The legacy file is only read.
#include <functional>
#include <string>

#include "base/error.h"
#include "platform/db/conn.h"
#include "platform/db/pool.h"
#include "platform/db/table_sets.h"

namespace pos::db {

// What the import asks of the rows it would bring in: called on a database's connection once
// the legacy rows are in its tables, inside the import's open transaction. The sales check also
// gets the columns of those tables that the legacy file lacks (they hold their defaults, which
// are no figures a till wrote). The rules of a sale and of the products it is made of live above
// this layer; the start-up that calls the import hands them in.
using LegacySalesCheck = std::function<Status(Conn&, const MissingColumns&)>;
using LegacyMasterCheck = std::function<Status(Conn&)>;

// Imports when the file exists and both databases are still empty; true when it imported.
// Both databases are filled, and `check_master` and `check_sales` (when given) asked, before
// either commits: a refusal or a failure leaves both as they were. No row of the file is dropped:
// a row the table refuses (its key repeated, a required value missing) refuses the import,
// naming the table, the row and why ("restaurando sales: fila 3: su clave ya está en otra fila
// (id)"); only a surcharge the schema upgrade already wrote keeps the upgrade's price. A centre's
// receipts of its tills' sales (sync_received) come along when the file has them. A transaction
// commit that fails after the master data's removes the master rows it had copied, so the next
// start retries. Two users of one name refuse it as well (CheckUserNames). Every refusal is the
// owner's Spanish, SQLite's own words going to the log: "El archivo no es una base de datos
// SQLite", the checks' refusals as they come, "leyendo pos-mt: ...", "guardando pos-tx: ...".
Result<bool> MaybeMigrateLegacy(const std::string& legacy_path, const TxDB& tx, const MtDB& mt,
                                const LegacySalesCheck& check_sales,
                                const LegacyMasterCheck& check_master = {});

}  // namespace pos::db
