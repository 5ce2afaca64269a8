#pragma once
// Schema creation and upgrades of both databases. There is no version table: every start runs
// every step, and each step leaves a file that already has it unchanged.
#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/db/conn.h"
#include "platform/db/pool.h"

namespace pos::db {

// Master-data schema: the 17 schema statements, then column additions, table rebuilds, indexes
// and the fills that belong to them. Errors: "mt migration %d: ...", "adding TABLE.COLUMN: ...".
Status MigrateMt(const MtDB& db);
Status MigrateMt(Conn& conn);
// Transaction schema: the 11 schema statements, then column additions, indexes and
// sync_received. Errors: "tx migration %d: ...", "adding TABLE.COLUMN: ...". The sales already
// stored when the file gains sales.document_type take `document_type_in_force` (the `dte.tipo_dte`
// setting at the upgrade; 0 leaves them without one).
Status MigrateTx(const TxDB& db, int64_t document_type_in_force = 0);
Status MigrateTx(Conn& conn, int64_t document_type_in_force = 0);

// Adds a column when the table lacks it (exact, case-sensitive name match). Table and column
// must be plain lower-case identifiers; the definition is trusted SQL from this code base.
Status AddColumnIfMissing(Conn& conn, std::string_view table, std::string_view column,
                          std::string_view definition);
// True when `name` matches ^[a-z_][a-z0-9_]*$.
bool IsPlainIdentifier(std::string_view name);

// The schema statements, in the order the error positions count them.
std::span<const std::string_view> MtSchemaStatements();
std::span<const std::string_view> TxSchemaStatements();

// Sizes the surcharge table's CHECK admits: the six size profiles and "factor".
std::span<const std::string_view> SurchargeSizes();

}  // namespace pos::db
