#include "service/dump/dump_restore.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "config/side_files.h"
#include "platform/db/backup.h"
#include "platform/db/catalog_repair.h"
#include "platform/db/identifier.h"
#include "platform/db/pending_charges.h"
#include "platform/db/row_refusal.h"
#include "platform/db/user_names_check.h"
#include "service/dump/dump_codec.h"
#include "service/dump/kept_products.h"
#include "service/dump/money_cells.h"
#include "service/dump/sale_cells.h"
#include "service/dump/stored_catalog.h"
#include "service/dump/stored_sales.h"
#include "service/dump/text_cells.h"
#include "service/dump/unit_cells.h"

namespace pos::dump {

namespace {

constexpr std::string_view kProducts = "products";
constexpr std::string_view kCashiers = "cashiers";
constexpr std::string_view kPin = "pin";
constexpr std::string_view kSales = "sales";
constexpr std::string_view kPromotions = "promotions";

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// One database to restore, with its three name lists.
struct Plan {
  const db::Database* db = nullptr;
  std::vector<std::string> existing;
  std::vector<std::string> import;
  std::vector<std::string> clear;
};

// The inserts of one table: its columns read once, one prepared statement per column set.
class TableFiller {
 public:
  static Result<TableFiller> For(db::Conn& conn, std::string_view table) {
    auto columns = db::ReadTableColumns(conn, table);
    if (!columns) return std::unexpected(columns.error());
    return TableFiller(conn, table, std::move(*columns));
  }
  TableFiller(TableFiller&& o) noexcept
      : columns_(std::move(o.columns_)), inserter_(std::move(o.inserter_)) {
    Index();
  }

  // Only members that are columns of the table, in byte order; false for a row naming none.
  // `at` names the row in a refusal ("restaurando products: fila 3").
  Result<bool> Insert(const DumpRow& row, const std::string& at) {
    names_.clear();
    values_.clear();
    for (const auto& [name, cell] : row) {  // a map: already in byte order
      auto col = by_name_.find(name);
      if (col == by_name_.end()) continue;
      auto v = PrepareInsertValue(cell, *col->second);
      if (!v) return Fail(fmt::format("{}, columna {}", at, name), v.error());
      names_.push_back(name);
      values_.push_back(std::move(*v));
    }
    if (names_.empty()) return false;
    if (auto s = inserter_.Insert(names_, values_); !s) {
      const Error& cause = s.error().HasCause() ? s.error().Cause() : s.error();
      log::Printf("[restore] {}: {}", at, cause.Message());
      return Fail(Error(at + ": " + db::RowRefusalReason(cause.Message()), s.error()));
    }
    return true;
  }

 private:
  TableFiller(db::Conn& conn, std::string_view table, std::vector<db::TableColumn> columns)
      : columns_(std::move(columns)), inserter_(conn, std::string(table)) {
    Index();
  }
  void Index() {
    by_name_.clear();
    for (const auto& col : columns_) by_name_.emplace(col.name, &col);
  }

  std::vector<db::TableColumn> columns_;
  std::map<std::string, const db::TableColumn*, std::less<>> by_name_;
  db::RowInserter inserter_;
  std::vector<std::string> names_;
  std::vector<db::StoredValue> values_;
};

Result<std::map<std::string, std::string, std::less<>>> ReadPins(db::Conn& conn) {
  std::map<std::string, std::string, std::less<>> out;
  auto read = db::ReadTableRows(conn, kCashiers);
  if (!read) return std::unexpected(read.error());
  int id = -1, pin = -1;
  for (size_t i = 0; i < read->columns.size(); ++i) {
    if (read->columns[i].name == "id") id = static_cast<int>(i);
    if (read->columns[i].name == kPin) pin = static_cast<int>(i);
  }
  if (id < 0 || pin < 0) return out;
  for (const auto& row : read->rows) {
    const db::StoredValue& v = row[static_cast<size_t>(pin)];
    if (v.type == db::StoredValue::Type::kText && !v.bytes.empty())
      out.emplace(row[static_cast<size_t>(id)].bytes, v.bytes);
  }
  return out;
}

// The restore of one database on one connection: foreign keys off, one write transaction, and
// on every way out the transaction ended and foreign keys on again before the connection goes
// back to the pool.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    fillers_.clear();  // their statements end before the transaction and the connection
    tx_.reset();
    if (fk_off_) (void)db::SetForeignKeys(lease_.conn(), true);
  }

  Status Open(const db::Database& database) {
    auto lease = database.Acquire();
    if (!lease) return std::unexpected(lease.error());
    lease_ = std::move(*lease);
    if (auto s = db::SetForeignKeys(lease_.conn(), false); !s)
      return Fail("desactivando las referencias", s.error());
    fk_off_ = true;
    auto tx = lease_->Begin();
    if (!tx) return std::unexpected(tx.error());
    tx_.emplace(std::move(*tx));
    return Ok();
  }

  // Empties what the plan replaces; a cashier the dump brings without a PIN keeps the one it
  // has (dumps read outside the till carry no PINs).
  Status Clear(const Plan& plan) {
    if (Has(plan.import, kCashiers) && Has(plan.existing, kCashiers)) {
      auto pins = ReadPins(lease_.conn());
      if (!pins) return Fail("restaurando " + std::string(kCashiers), pins.error());
      pins_ = std::move(*pins);
    }
    for (const auto& table : plan.clear) {
      if (auto s = db::EmptyForReplacement(lease_.conn(), table); !s)
        return Fail("vaciando " + table, s.error());
    }
    return Ok();
  }

  // Row `number` (from 1) of a table the plan imports.
  Status Insert(const std::string& table, DumpRow& row, int64_t number) {
    auto it = fillers_.find(table);
    if (it == fillers_.end()) {
      auto filler = TableFiller::For(lease_.conn(), table);
      if (!filler) return Fail("restaurando " + table, filler.error());
      it = fillers_.emplace(table, std::move(*filler)).first;
    }
    if (table == kCashiers) KeepPin(row);
    // A pending charge kept through the restore stays as it is; the dump's others come in.
    if (table == db::kCardChargesTable) {
      auto kept = AlreadyKept(table, row);
      if (!kept) return Fail("restaurando " + table, kept.error());
      if (*kept) return Ok();
    }
    auto inserted = it->second.Insert(row, fmt::format("restaurando {}: fila {}", table, number));
    if (!inserted) return std::unexpected(inserted.error());
    if (*inserted) ++rows_;
    return Ok();
  }

  int64_t Rows() const { return rows_; }

  db::Conn& conn() { return lease_.conn(); }
  Status Commit() { return tx_->Commit(); }

 private:
  Result<bool> AlreadyKept(const std::string& table, const DumpRow& row) {
    auto id = row.find("id");
    if (id == row.end() || id->second.kind != DumpValue::Kind::kText) return false;
    auto n = lease_.conn().QueryInt(
        "SELECT COUNT(*) FROM " + db::QuoteIdentifier(table) + " WHERE id = ?", id->second.text);
    if (!n) return std::unexpected(n.error());
    return *n > 0;
  }

  void KeepPin(DumpRow& row) const {
    auto id = row.find("id");
    if (id == row.end() || id->second.kind != DumpValue::Kind::kText) return;
    auto pin = row.find(std::string(kPin));
    const bool blank = pin == row.end() || pin->second.kind == DumpValue::Kind::kNull ||
                       (pin->second.kind == DumpValue::Kind::kText && pin->second.text.empty());
    if (!blank) return;
    auto kept = pins_.find(id->second.text);
    if (kept != pins_.end()) row[std::string(kPin)] = DumpValue::Text(kept->second);
  }

  db::Lease lease_;
  std::optional<db::Tx> tx_;  // declared after the lease: it ends before the lease goes back
  bool fk_off_ = false;
  std::map<std::string, TableFiller, std::less<>> fillers_;  // declared after the transaction
  std::map<std::string, std::string, std::less<>> pins_;     // cashier id to stored PIN
  int64_t rows_ = 0;
};

// "<database>-antes-de-restaurar-YYYYMMDD-HHMMSS.sqlite3" in local time; a name already taken
// gets "-2", "-3", ... so two restores in one second keep both copies.
std::string BackupPath(const std::string& dir, const std::string& db_path, const Time& at) {
  std::string stem = BaseName(db_path);
  if (auto dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
  if (stem.empty()) stem = "pos";
  Civil c = at.ToCivil();
  std::string base = fmt::format("{}-antes-de-restaurar-{:04}{:02}{:02}-{:02}{:02}{:02}", stem,
                                 c.year, c.month, c.day, c.hour, c.minute, c.second);
  std::string path = files::JoinPath(dir, base + ".sqlite3");
  for (int n = 2; files::Exists(path) && n < 1000; ++n)
    path = files::JoinPath(dir, fmt::format("{}-{}.sqlite3", base, n));
  return path;
}

// Hands every row to the sink: a stream read again, or a dump already in memory.
using RowFeed = std::function<Status(const RowSink&)>;

// `dump` gives the document's shape (meta, table order, names, files); `feed` its rows.
Result<RestoreReport> ImportDump(const RestoreTarget& target, const DatabaseDump& dump,
                                 const RowFeed& feed,
                                 const std::set<std::string, std::less<>>* allowed, bool full) {
  db::MaintenanceGate& gate = target.gate ? *target.gate : db::MaintenanceGate::Process();
  auto hold = gate.TryExclusive(target.gate_wait);
  if (!hold) return std::unexpected(ErrRestoreBusy());

  std::vector<Plan> plans;
  for (const db::Database* database : {static_cast<const db::Database*>(&target.mt),
                                       static_cast<const db::Database*>(&target.tx)}) {
    if (!*database) continue;
    auto listed = database->WithConn([](db::Conn& c) { return db::ListUserTables(c); });
    if (!listed) return std::unexpected(listed.error());
    Plan plan;
    plan.db = database;
    plan.existing = std::move(*listed);
    std::set<std::string, std::less<>> existing(plan.existing.begin(), plan.existing.end());
    plan.import = ImportableDumpTables(dump, existing, allowed);
    plan.clear = full ? plan.existing : plan.import;
    // A database the dump holds nothing for keeps its rows: a dump without sales must not
    // erase the till's sales.
    if (!plan.import.empty()) plans.push_back(std::move(plan));
  }
  if (plans.empty()) {
    return Fail(full ? "el archivo no contiene tablas compatibles"
                     : "el archivo no contiene tablas de catalogo compatibles");
  }

  RestoreReport report;
  if (full) {
    if (target.backup_dir.empty()) return Fail("carpeta de respaldos no configurada");
    const Time at = (target.now ? target.now() : Time::Now()).Local();
    for (const db::Database* database : {static_cast<const db::Database*>(&target.mt),
                                         static_cast<const db::Database*>(&target.tx)}) {
      if (!*database) continue;
      std::string path = BackupPath(target.backup_dir, database->Path(), at);
      if (auto s = db::BackupSQLite(*database, path); !s)
        return Fail("respaldando " + BaseName(database->Path()), s.error());
      report.backups.push_back(path);
    }
  }

  // A restore that replaces the products never takes away one with sales or stock history: a
  // catalogue's, when it brings products; a full one's always, as it empties every table.
  const auto keeps_history = [&](const Plan& plan) {
    return plan.db == &target.mt && (full || Has(plan.import, kProducts));
  };
  // The sales the till keeps when the restore leaves its transactions as they are.
  const bool sales_kept = std::none_of(plans.begin(), plans.end(),
                                       [&](const Plan& plan) { return plan.db == &target.tx; });
  std::set<std::string> sold;
  for (const Plan& plan : plans) {
    if (!keeps_history(plan) || !sales_kept) continue;
    auto ids = SoldProductIDs(target.tx);
    if (!ids) return std::unexpected(ids.error());
    sold = std::move(*ids);
  }
  // A full restore's history is the one it leaves: its own lines and movements, with the
  // sales it keeps; filled in as the rows pass.
  std::set<std::string> history = sold;

  // Every database is filled before any commits, so a failure anywhere changes nothing. The
  // rows arrive one at a time, in the document's order, each to the database that has its table.
  std::vector<std::unique_ptr<Session>> sessions;
  std::map<std::string, std::vector<Session*>, std::less<>> by_table;
  for (const Plan& plan : plans) {
    auto session = std::make_unique<Session>();
    if (auto s = session->Open(*plan.db); !s) return std::unexpected(s.error());
    if (keeps_history(plan)) {
      auto s =
          full ? HoldEveryProduct(session->conn()) : HoldProductsWithHistory(session->conn(), sold);
      if (!s) return Fail("restaurando " + std::string(kProducts), s.error());
    }
    if (auto s = session->Clear(plan); !s) return std::unexpected(s.error());
    for (const auto& table : plan.import) by_table[table].push_back(session.get());
    sessions.push_back(std::move(session));
  }
  std::map<std::string, int64_t, std::less<>> rows_read;  // per table, to name a refused row
  RowSink sink = [&](const std::string& table, DumpRow&& row) -> Status {
    auto to = by_table.find(table);
    if (to == by_table.end()) return Ok();  // a table this server does not restore
    const int64_t number = ++rows_read[table];
    if (full && (table == "sale_items" || table == "stock_history")) {
      auto product = row.find("product_id");
      if (product != row.end() && product->second.kind == DumpValue::Kind::kText)
        history.insert(product->second.text);
    }
    for (auto& [column, cell] : row) {
      auto s = CheckMoneyCell(table, column, cell);
      if (s) s = CheckTaxRateCell(table, column, cell);
      if (s) s = CheckUnitCell(table, column, cell);
      if (s) s = CheckTextCell(table, column, cell);
      if (!s) {
        return Fail(fmt::format("restaurando {}: fila {}, columna {}", table, number, column),
                    s.error());
      }
    }
    // Sales a till writes only: a folio of 1 or more, 1 to 100.000 units on a line.
    std::string column;
    if (auto s = CheckSaleRow(table, row, column); !s) {
      return Fail(fmt::format("restaurando {}: fila {}, columna {}", table, number, column),
                  s.error());
    }
    for (size_t i = 0; i < to->second.size(); ++i) {
      // The last database takes the row itself; any before it a copy.
      DumpRow copy = i + 1 < to->second.size() ? row : DumpRow{};
      DumpRow& use = i + 1 < to->second.size() ? copy : row;
      if (auto s = to->second[i]->Insert(table, use, number); !s) return s;
    }
    return Ok();
  };
  if (auto s = feed(sink); !s) return std::unexpected(s.error());
  for (size_t i = 0; i < sessions.size(); ++i) {
    Session& session = *sessions[i];
    report.rows += session.Rows();
    // The sales that would replace the till's, as its checkout writes them: a full restore
    // empties the sales tables, so they hold only what the dump brought.
    if (full && Has(plans[i].existing, kSales)) {
      if (auto s = CheckStoredSales(session.conn()); !s) return std::unexpected(s.error());
    }
    // Promotions the till's pricing can read and that sell nothing below $0.
    if (Has(plans[i].import, kPromotions)) {
      if (auto s = CheckStoredPromotions(session.conn()); !s) return std::unexpected(s.error());
    }
    if (Has(plans[i].import, kCashiers)) {
      if (auto s = db::CheckUserNames(session.conn()); !s) return std::unexpected(s.error());
    }
    if (full && keeps_history(plans[i])) {
      auto kept = PutBackProductsWithHistory(session.conn(), Time::Now(), &history);
      if (!kept) return Fail("restaurando " + std::string(kProducts), kept.error());
      report.switched_off = std::move(*kept);
    }
    if (full) {
      auto broken = db::FirstForeignKeyViolation(session.conn());
      if (!broken) return Fail("comprobando referencias", broken.error());
      if (*broken) {
        const db::ForeignKeyViolation& b = **broken;
        // Worded as the cell refusals: every table was emptied and filled in the file's order,
        // so the rowid is the row of the file.
        return Fail(
            fmt::format("restaurando {}: fila {}{}, columna {}: {} no existe en la tabla {}",
                        b.table, b.row, b.id.empty() ? "" : " (id " + text::Quote(b.id) + ")",
                        b.column, text::Quote(b.value), b.parent));
      }
    } else if (Has(plans[i].import, kProducts)) {
      if (keeps_history(plans[i])) {
        auto kept = PutBackProductsWithHistory(session.conn(), Time::Now());
        if (!kept) return Fail("restaurando " + std::string(kProducts), kept.error());
        report.switched_off = std::move(*kept);
      }
      if (auto s = db::RepairCatalogReferences(session.conn()); !s)
        return Fail("restaurando " + std::string(kProducts), s.error());
    }
  }
  for (size_t i = 0; i < sessions.size(); ++i) {
    if (auto s = sessions[i]->Commit(); !s) {
      if (i == 0) return std::unexpected(s.error());
      // Only a failing disk gets here: the first database is already replaced.
      return Fail(fmt::format("confirmando {} (la otra base ya quedó restaurada; copias previas: "
                              "{})",
                              BaseName(plans[i].db->Path()), text::Join(report.backups, ", ")),
                  s.error());
    }
  }
  sessions.clear();

  Status files = WriteSyncFiles(target.sync_files, dump.files);
  // The databases changed even when a side file could not be written.
  if (target.republish) target.republish();
  if (!files) return std::unexpected(files.error());
  return report;
}

bool ParseInt64(std::string_view s, int64_t& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, 10);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseDouble(std::string_view s, double& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

}  // namespace

std::string RestoreMessage(const RestoreReport& report) {
  std::string out = fmt::format("Restauración completada: {} filas importadas.", report.rows);
  if (!report.backups.empty()) out += " Copias previas: " + text::Join(report.backups, ", ") + ".";
  return out;
}

const Error& ErrRestoreBusy() {
  static const Error err("hay una venta en curso, intente de nuevo");
  return err;
}

std::vector<std::string> ImportableDumpTables(const DatabaseDump& dump,
                                              const std::set<std::string, std::less<>>& existing,
                                              const std::set<std::string, std::less<>>* allowed) {
  std::vector<std::string> candidates = dump.table_order;
  if (candidates.empty()) {
    for (const auto& [name, rows] : dump.tables) candidates.push_back(name);  // byte order
  }
  std::vector<std::string> out;
  std::set<std::string, std::less<>> kept;
  for (const auto& name : candidates) {
    if (kept.contains(name) || !existing.contains(name)) continue;
    if (allowed != nullptr && !allowed->contains(name)) continue;
    if (!dump.tables.contains(name)) continue;
    kept.insert(name);
    out.push_back(name);
  }
  return out;
}

Result<db::StoredValue> PrepareInsertValue(const DumpValue& value, const db::TableColumn& column) {
  switch (value.kind) {
    case DumpValue::Kind::kNull:
      return db::StoredValue::Null();
    case DumpValue::Kind::kBool:
      return db::StoredValue::Integer(value.flag ? 1 : 0);
    case DumpValue::Kind::kInteger:
      return db::StoredValue::Integer(value.integer);
    case DumpValue::Kind::kReal:
      return db::StoredValue::Real(value.real);
    case DumpValue::Kind::kNumber: {
      int64_t i = 0;
      if (ParseInt64(value.text, i)) return db::StoredValue::Integer(i);
      double d = 0;
      if (ParseDouble(value.text, d)) return db::StoredValue::Real(d);
      return db::StoredValue::Text(value.text);
    }
    case DumpValue::Kind::kText:
      // The dump writes date-times in UTC; stored back as local text they keep the local day
      // that reports cut by the first ten characters.
      if (IsDateTimeColumn(column.declared_type)) {
        if (auto t = ParseRFC3339(value.text)) {
          std::string local = FormatDBTime(t->Local());
          // Refused here, where the file's own text is still at hand: once converted, a year
          // before 1 reads back as no date at all ("-0001-12-31 ... LMT").
          if (t->UTC().ToCivil().year < 1 || !ParseDBTime(local)) {
            return Fail(fmt::format("la fecha y hora «{}» está fuera de rango (del año 1 al 9999)",
                                    value.text));
          }
          return db::StoredValue::Text(std::move(local));
        }
      }
      return db::StoredValue::Text(value.text);
    case DumpValue::Kind::kComposite:
      return Fail("una lista u objeto no se puede guardar en una columna");
  }
  return db::StoredValue::Null();
}

Result<int64_t> InsertRowsTx(db::Conn& conn, std::string_view table,
                             const std::vector<DumpRow>& rows) {
  if (rows.empty()) return 0;
  auto filler = TableFiller::For(conn, table);
  if (!filler) return std::unexpected(filler.error());
  int64_t count = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const DumpRow& row = rows[i];
    auto inserted = filler->Insert(row, fmt::format("fila {}", i + 1));
    if (!inserted) return std::unexpected(inserted.error());
    if (*inserted) ++count;
  }
  return count;
}

Status WriteSyncFiles(const std::vector<std::string>& paths,
                      const std::map<std::string, std::string>& files) {
  if (files.empty()) return Ok();
  std::lock_guard lock(config::FileWriteMutex());
  for (const auto& path : paths) {
    std::string base = BaseName(path);
    auto it = files.find(base);
    if (it == files.end()) continue;
    if (auto s = files::WriteAtomic(path, it->second, 0644); !s)
      return Fail("escribiendo " + base, s.error());
  }
  return Ok();
}

namespace {

// The rows of a dump in memory, table by table in the order the restore fills them.
RowFeed FeedOf(const DatabaseDump& dump) {
  return [&dump](const RowSink& sink) -> Status {
    std::set<std::string, std::less<>> all;
    for (const auto& [name, rows] : dump.tables) all.insert(name);
    for (const auto& table : ImportableDumpTables(dump, all, nullptr)) {
      for (DumpRow row : dump.tables.at(table)) {
        if (auto s = sink(table, std::move(row)); !s) return s;
      }
    }
    return Ok();
  };
}

Result<RestoreReport> ImportStream(const RestoreTarget& target, DumpStream stream, bool full) {
  if (!target.mt) return Fail("database not configured");
  auto shape = stream.Scan();
  if (!shape) return std::unexpected(shape.error());
  if (full && shape->meta.source == kCatalogSource)
    return Fail("este archivo contiene solo catalogo; use la opcion Pull");
  RowFeed feed = [&stream](const RowSink& sink) { return stream.Rows(sink); };
  return ImportDump(target, *shape, feed, full ? nullptr : &CatalogTables(), full);
}

}  // namespace

Result<RestoreReport> ImportDatabaseJSON(const RestoreTarget& target, std::string_view data) {
  return ImportStream(target, DumpStream::OfText(data), true);
}

Result<RestoreReport> ImportCatalogJSON(const RestoreTarget& target, std::string_view data) {
  return ImportStream(target, DumpStream::OfText(data), false);
}

Result<RestoreReport> ImportDatabaseFile(const RestoreTarget& target, const std::string& path) {
  return ImportStream(target, DumpStream::OfFile(path), true);
}

Result<RestoreReport> ImportCatalogFile(const RestoreTarget& target, const std::string& path) {
  return ImportStream(target, DumpStream::OfFile(path), false);
}

Result<RestoreReport> ImportCatalogDump(const RestoreTarget& target, const DatabaseDump* dump) {
  if (!target.mt) return Fail("database not configured");
  if (dump == nullptr) return Fail("dump vacío");
  return ImportDump(target, *dump, FeedOf(*dump), &CatalogTables(), false);
}

}  // namespace pos::dump
