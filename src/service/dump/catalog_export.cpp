#include "service/dump/catalog_export.h"

#include <optional>
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "crypto/crypto.h"
#include "service/dump/dump_codec.h"

namespace pos::dump {

namespace {

constexpr std::string_view kPinTable = "cashiers";
constexpr std::string_view kPinColumn = "pin";

// A plain PIN leaves the till only as a bcrypt hash. The salt comes from the cashier's id, so
// an unchanged PIN gives the same hash at every export and the catalogue version stays put; a
// new PIN gives another hash. The salt is public in any bcrypt hash; this one is as unique as
// the ids.
Result<std::string> HashPlainPin(std::string_view pin, std::string_view cashier_id) {
  std::string salt_input = "pos-dump-pin-salt";
  salt_input += '\0';
  salt_input += cashier_id;
  return crypto::BcryptHashWithSalt(pin, crypto::Sha256(salt_input).substr(0, 16));
}

Status ProtectPin(DumpRow& row) {
  auto pin = row.find(std::string(kPinColumn));
  if (pin == row.end() || pin->second.kind != DumpValue::Kind::kText) return Ok();
  if (IsWellFormedBcrypt(pin->second.text)) return Ok();
  std::string plain = text::Trim(pin->second.text);
  // An empty PIN never lets anyone in; a hash of it would.
  if (plain.empty()) {
    pin->second.text.clear();
    return Ok();
  }
  std::string id;
  if (auto it = row.find("id"); it != row.end() && it->second.kind == DumpValue::Kind::kText)
    id = it->second.text;
  auto hashed = HashPlainPin(plain, id);
  if (!hashed) return std::unexpected(hashed.error());
  pin->second.text = std::move(*hashed);
  return Ok();
}

// What an admin session or a file may carry of a PIN: nothing.
void BlankPins(std::map<std::string, std::vector<DumpRow>>& tables) {
  auto cashiers = tables.find(std::string(kPinTable));
  if (cashiers == tables.end()) return;
  for (DumpRow& row : cashiers->second) {
    auto pin = row.find(std::string(kPinColumn));
    if (pin != row.end() && pin->second.kind == DumpValue::Kind::kText) pin->second.text.clear();
  }
}

// One read transaction per database, opened when its first table is read.
class SnapshotReader {
 public:
  explicit SnapshotReader(const db::Database& db) : db_(db) {}
  Result<db::Conn*> Conn() {
    if (!lease_) {
      auto lease = db_.Acquire();
      if (!lease) return std::unexpected(lease.error());
      lease_ = std::move(*lease);
      auto tx = lease_->BeginRead();
      if (!tx) return std::unexpected(tx.error());
      tx_.emplace(std::move(*tx));
    }
    return &lease_.conn();
  }

 private:
  const db::Database& db_;
  db::Lease lease_;
  std::optional<db::Tx> tx_;  // declared after the lease: it ends before the lease goes back
};

}  // namespace

bool IsWellFormedBcrypt(std::string_view s) {
  return crypto::IsWellFormedBcryptHash(s);
}

Result<DumpValue> NormalizeDumpValue(const db::StoredValue& value, const db::TableColumn& column) {
  switch (value.type) {
    case db::StoredValue::Type::kNull:
      return DumpValue::Null();
    case db::StoredValue::Type::kInteger:
      return DumpValue::Integer(value.integer);
    case db::StoredValue::Type::kReal:
      return DumpValue::Real(value.real);
    case db::StoredValue::Type::kText:
      if (IsDateTimeColumn(column.declared_type)) {
        if (auto t = ParseDBTime(value.bytes)) {
          // UTC, unless that would pass year 9999 (a promotion valid until 9999-12-31 west of
          // Greenwich), which RFC 3339 cannot write: then in the stored offset.
          const Time utc = t->UTC();
          return DumpValue::Text(FormatRFC3339Nano(utc.ToCivil().year > 9999 ? *t : utc));
        }
      }
      return DumpValue::Text(value.bytes);
    case db::StoredValue::Type::kBlob:
      // A JSON string cannot carry arbitrary bytes: refusing keeps the dump from restoring
      // something other than what was stored.
      if (!text::IsValidUTF8(value.bytes)) return Fail("blob no representable");
      return DumpValue::Text(value.bytes);
  }
  return DumpValue::Null();
}

Result<std::vector<DumpRow>> DumpTable(db::Conn& conn, std::string_view table) {
  auto read = db::ReadTableRows(conn, table);
  if (!read) return std::unexpected(read.error());
  std::vector<DumpRow> out;
  out.reserve(read->rows.size());
  const bool pins = table == kPinTable;
  for (const auto& stored : read->rows) {
    DumpRow row;
    for (size_t i = 0; i < read->columns.size(); ++i) {
      auto v = NormalizeDumpValue(stored[i], read->columns[i]);
      if (!v) return std::unexpected(v.error());
      row[read->columns[i].name] = std::move(*v);
    }
    if (pins) {
      if (auto s = ProtectPin(row); !s) return std::unexpected(s.error());
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::map<std::string, std::string> ReadSyncFiles(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> out;
  for (const auto& path : paths) {
    auto content = files::Read(path);
    if (!content) continue;
    std::string base = path;
    if (auto slash = base.find_last_of('/'); slash != std::string::npos) base.erase(0, slash + 1);
    out[base] = std::move(*content);
  }
  return out;
}

Result<DatabaseDump> ExportDatabaseJSONTables(const DumpSource& source,
                                              const std::vector<std::string>& tables,
                                              std::string_view source_name) {
  if (!source.mt) return Fail("database not configured");
  DatabaseDump dump;
  const Time now = (source.now ? source.now() : Time::Now()).UTC();
  dump.meta.version = std::string(kFormatVersion);
  dump.meta.exported_at = FormatRFC3339(now.Truncate(Duration::Seconds(1)));
  dump.meta.source = std::string(source_name);
  dump.table_order = tables;

  // A table of the transaction database that the fixed list does not name yet (it came with a
  // later schema) is still read from where it lives.
  std::set<std::string, std::less<>> only_in_tx;
  if (source.tx) {
    auto tx_tables = source.tx.WithConn([](db::Conn& c) { return db::ListUserTables(c); });
    auto mt_tables = source.mt.WithConn([](db::Conn& c) { return db::ListUserTables(c); });
    if (!tx_tables) return std::unexpected(tx_tables.error());
    if (!mt_tables) return std::unexpected(mt_tables.error());
    only_in_tx.insert(tx_tables->begin(), tx_tables->end());
    for (const auto& t : *mt_tables) only_in_tx.erase(t);
  }

  SnapshotReader master(source.mt), transactions(source.tx);
  for (const auto& table : tables) {
    const bool in_tx =
        source.tx && (TransactionTables().contains(table) || only_in_tx.contains(table));
    auto conn = in_tx ? transactions.Conn() : master.Conn();
    if (!conn) return Fail("dump " + table, conn.error());
    auto rows = DumpTable(**conn, table);
    if (!rows) return Fail("dump " + table, rows.error());
    dump.tables[table] = std::move(*rows);
  }
  dump.files = ReadSyncFiles(source.sync_files);
  dump.meta.branch = source.branch;
  dump.meta.terminal = source.terminal;
  dump.meta.catalog_version = CatalogVersionHash(dump.tables, dump.files);
  if (!source.pin_hashes) BlankPins(dump.tables);
  return dump;
}

Result<DatabaseDump> ExportCatalogJSON(const DumpSource& source) {
  if (!source.mt) return Fail("database not configured");
  auto listed = source.mt.WithConn([](db::Conn& c) { return db::ListUserTables(c); });
  if (!listed) return std::unexpected(listed.error());
  std::vector<std::string> catalog;
  for (const auto& t : *listed) {
    if (CatalogTables().contains(t)) catalog.push_back(t);
  }
  return ExportDatabaseJSONTables(source, OrderTablesForRestore(catalog), kCatalogSource);
}

Result<std::string> WriteCatalogJSON(const DumpSource& source) {
  auto dump = ExportCatalogJSON(source);
  if (!dump) return std::unexpected(dump.error());
  return WriteDatabaseDumpJSON(*dump);
}

}  // namespace pos::dump
