#pragma once
// Putting a dump back into the databases.
//
// Full restore: every database for which the dump holds tables is emptied and refilled from the
// dump; a database for which it holds none is left as it is. Both databases are copied into the
// backup folder first, are filled in open transactions and are committed only when both are
// complete and every foreign key holds: otherwise neither changes. A product the dump leaves out
// that the sales kept or restored, or the restored stock movements, name stays, switched off.
// Catalogue restore: only the catalogue tables the dump holds are replaced; stock rows and
// count-template items of dropped products go, and products without stock get a row at 0. A
// product with sales or stock history is never dropped: left out, it stays switched off.
//
// A cashier whose row comes without a PIN keeps the PIN it has here: dumps read outside the
// till carry no PINs. A money cell the till could not have written (money_cells.h), or a sale
// no till writes (sale_cells.h as the rows arrive: a folio below 1, units out of range; then
// stored_sales.h on the whole: its figures, dates, payments and a folio repeated), refuses the
// whole restore, naming the table, the row (from 1, in the dump's order) and the column.
//
// Each restore holds the maintenance gate exclusively, so no sale is finalised half-way through
// it. Table and column names of the dump reach SQL only when the target database has them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/db/conn.h"
#include "platform/db/maintenance_gate.h"
#include "platform/db/pool.h"
#include "platform/db/table_rows.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// What a restore writes into.
struct RestoreTarget {
  db::MtDB mt;  // required
  db::TxDB tx;  // optional
  // Side files written back from the dump's files, matched by base name.
  std::vector<std::string> sync_files;
  // Where a full restore copies both databases before changing them.
  std::string backup_dir;
  // Called once after every restore that changed the databases, side files written: every
  // in-memory copy of stored data is read again.
  std::function<void()> republish;
  db::MaintenanceGate* gate = nullptr;  // null: the process gate
  std::chrono::milliseconds gate_wait{5000};
  std::function<Time()> now;  // names of the copies; empty: the wall clock
};

struct RestoreReport {
  int64_t rows = 0;                  // rows inserted over both databases
  std::vector<std::string> backups;  // the copies taken before a full restore
  // Products a restore left out but kept, switched off, because they have sales or stock
  // history (kept_products.h), in name order.
  std::vector<std::string> switched_off;
};

// The owner's summary: "Restauración completada: N filas importadas." followed, after a full
// restore, by " Copias previas: <path>, <path>."
std::string RestoreMessage(const RestoreReport& report);

// The maintenance gate was busy (a sale in progress): "hay una venta en curso, intente de
// nuevo". Compare with Is().
const Error& ErrRestoreBusy();

// Full restore of a document. Errors: "database not configured", the decoding errors, "este
// archivo contiene solo catalogo; use la opcion Pull", "el archivo no contiene tablas
// compatibles", ErrRestoreBusy(), "respaldando %s: %w", "desactivando las referencias: %w",
// "vaciando %s: %w", "restaurando %s: %w", "restaurando %s: fila %d, columna %s: %w" (also a
// repeated folio: "... el folio %d de la caja %s ya está en la fila %d"),
// a broken reference "restaurando %s: fila %d (id %s), columna %s: %s no existe en la tabla %s",
// "escribiendo %s: %w".
Result<RestoreReport> ImportDatabaseJSON(const RestoreTarget& target, std::string_view data);
// Catalogue restore of a document (a full dump gives its catalogue tables).
Result<RestoreReport> ImportCatalogJSON(const RestoreTarget& target, std::string_view data);
// The same two restores of a document in a file, read as a stream (twice: first all but the
// rows, then the rows, each inserted as it is read), so memory does not grow with the dump.
Result<RestoreReport> ImportDatabaseFile(const RestoreTarget& target, const std::string& path);
Result<RestoreReport> ImportCatalogFile(const RestoreTarget& target, const std::string& path);
// Catalogue restore of a decoded dump; null: "dump vacío".
Result<RestoreReport> ImportCatalogDump(const RestoreTarget& target, const DatabaseDump* dump);

// The tables of one database to fill: the dump's table_order (else its table names in byte
// order), each once, kept when the database has it, `allowed` (when given) holds it and the dump
// has a member for it.
std::vector<std::string> ImportableDumpTables(const DatabaseDump& dump,
                                              const std::set<std::string, std::less<>>& existing,
                                              const std::set<std::string, std::less<>>* allowed);

// Inserts a table's rows inside the caller's transaction: only members that are columns of the
// table, in byte order; a row naming none is skipped. Returns the rows inserted. A refused row
// is named by its number: "fila 3: falta el valor obligatorio de la columna name".
Result<int64_t> InsertRowsTx(db::Conn& conn, std::string_view table,
                             const std::vector<DumpRow>& rows);

// The value to bind for one cell bound for `column`: null, booleans as 1/0, numbers as 64-bit
// integers, else reals, else text; RFC 3339 text for a date-time column as the storage's local
// date-time text. Lists and objects fail ("una lista u objeto no se puede guardar en una
// columna").
Result<db::StoredValue> PrepareInsertValue(const DumpValue& value, const db::TableColumn& column);

// Writes each configured side file that `files` holds (by base name), atomically, mode 0644.
// Errors: "escribiendo %s: %w".
Status WriteSyncFiles(const std::vector<std::string>& paths,
                      const std::map<std::string, std::string>& files);

}  // namespace pos::dump
