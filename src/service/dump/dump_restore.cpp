#include "service/dump/dump_restore.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "config/side_files.h"
#include "platform/db/backup.h"
#include "platform/db/catalog_repair.h"
#include "service/dump/dump_codec.h"

namespace pos::dump {

namespace {

constexpr std::string_view kProducts = "products";

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One database to restore, with its three name lists.
struct Plan {
  const db::Database* db = nullptr;
  std::vector<std::string> existing;
  std::vector<std::string> import;
  std::vector<std::string> clear;
};

// The restore of one database on one connection: foreign keys off, one write transaction, and
// on every way out the transaction ended and foreign keys on again before the connection goes
// back to the pool.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    tx_.reset();
    if (fk_off_) (void)db::SetForeignKeys(lease_.conn(), true);
  }

  Status Open(const db::Database& database) {
    auto lease = database.Acquire();
    if (!lease) return std::unexpected(lease.error());
    lease_ = std::move(*lease);
    if (auto s = db::SetForeignKeys(lease_.conn(), false); !s)
      return Fail("disabling foreign keys", s.error());
    fk_off_ = true;
    auto tx = lease_->Begin();
    if (!tx) return std::unexpected(tx.error());
    tx_.emplace(std::move(*tx));
    return Ok();
  }

  Result<int64_t> Fill(const Plan& plan, const DatabaseDump& dump) {
    for (const auto& table : plan.clear) {
      if (auto s = db::DeleteAllRows(lease_.conn(), table); !s)
        return Fail("wiping " + table, s.error());
    }
    int64_t total = 0;
    for (const auto& table : plan.import) {
      auto n = InsertRowsTx(lease_.conn(), table, dump.tables.at(table));
      if (!n) return Fail("restaurando " + table, n.error());
      total += *n;
    }
    return total;
  }

  db::Conn& conn() { return lease_.conn(); }
  Status Commit() { return tx_->Commit(); }

 private:
  db::Lease lease_;
  std::optional<db::Tx> tx_;
  bool fk_off_ = false;
};

bool Has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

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

Result<RestoreReport> ImportDump(const RestoreTarget& target, const DatabaseDump& dump,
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

  // Every database is filled before any commits, so a failure anywhere changes nothing.
  std::vector<std::unique_ptr<Session>> sessions;
  for (const Plan& plan : plans) {
    auto session = std::make_unique<Session>();
    if (auto s = session->Open(*plan.db); !s) return std::unexpected(s.error());
    auto n = session->Fill(plan, dump);
    if (!n) return std::unexpected(n.error());
    report.rows += *n;
    if (full) {
      auto broken = db::FirstForeignKeyViolation(session->conn());
      if (!broken) return Fail("comprobando referencias", broken.error());
      if (*broken) {
        return Fail(fmt::format(
            "referencias rotas en la tabla {}: el respaldo no se aplicó y nada cambió", **broken));
      }
    } else if (Has(plan.import, kProducts)) {
      if (auto s = db::RepairCatalogReferences(session->conn()); !s)
        return Fail("restaurando " + std::string(kProducts), s.error());
    }
    sessions.push_back(std::move(session));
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
        if (auto t = ParseRFC3339(value.text))
          return db::StoredValue::Text(FormatDBTime(t->Local()));
      }
      return db::StoredValue::Text(value.text);
    case DumpValue::Kind::kComposite:
      return Fail(fmt::format("insert row: columna {}: una lista u objeto no se puede guardar",
                              column.name));
  }
  return db::StoredValue::Null();
}

Result<int64_t> InsertRowsTx(db::Conn& conn, std::string_view table,
                             const std::vector<DumpRow>& rows) {
  if (rows.empty()) return 0;
  auto columns = db::ReadTableColumns(conn, table);
  if (!columns) return std::unexpected(columns.error());
  std::map<std::string, const db::TableColumn*, std::less<>> by_name;
  for (const auto& col : *columns) by_name.emplace(col.name, &col);

  db::RowInserter inserter(conn, std::string(table));
  std::vector<std::string> names;
  std::vector<db::StoredValue> values;
  int64_t count = 0;
  for (const DumpRow& row : rows) {
    names.clear();
    values.clear();
    for (const auto& [name, cell] : row) {  // a map: already in byte order
      auto col = by_name.find(name);
      if (col == by_name.end()) continue;
      auto v = PrepareInsertValue(cell, *col->second);
      if (!v) return std::unexpected(v.error());
      names.push_back(name);
      values.push_back(std::move(*v));
    }
    if (names.empty()) continue;
    if (auto s = inserter.Insert(names, values); !s) return std::unexpected(s.error());
    ++count;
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

Result<RestoreReport> ImportDatabaseJSON(const RestoreTarget& target, std::string_view data) {
  if (!target.mt) return Fail("database not configured");
  auto dump = DecodeDatabaseDump(data);
  if (!dump) return std::unexpected(dump.error());
  if (dump->meta.source == kCatalogSource)
    return Fail("este archivo contiene solo catalogo; use la opcion Pull");
  return ImportDump(target, *dump, nullptr, true);
}

Result<RestoreReport> ImportCatalogJSON(const RestoreTarget& target, std::string_view data) {
  if (!target.mt) return Fail("database not configured");
  auto dump = DecodeDatabaseDump(data);
  if (!dump) return std::unexpected(dump.error());
  return ImportDump(target, *dump, &CatalogTables(), false);
}

Result<RestoreReport> ImportCatalogDump(const RestoreTarget& target, const DatabaseDump* dump) {
  if (!target.mt) return Fail("database not configured");
  if (dump == nullptr) return Fail("dump vacío");
  return ImportDump(target, *dump, &CatalogTables(), false);
}

}  // namespace pos::dump
