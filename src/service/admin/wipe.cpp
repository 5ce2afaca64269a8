/*
 * Empties the databases after copying them, and supplies the copies that restoring also takes
 * first. WipeDatabase takes the maintenance gate, has BackupBoth copy each configured database,
 * empties them one after the other, reseeds the master data and republishes. The order matters:
 * nothing is deleted until the copies exist, and the gate is held until the method returns.
 */
#include <fmt/core.h>

#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "domain/errors.h"
#include "platform/db/backup.h"
#include "platform/db/conn.h"
#include "platform/db/maintenance_gate.h"
#include "platform/db/pending_charges.h"
#include "platform/db/table_rows.h"
#include "service/admin/admin_service.h"

namespace pos::service {

namespace {

// "<database file without extension>-<label>-YYYYMMDD-HHMMSS[-N].sqlite3" in the folder.
std::string BackupName(const std::string& db_path, std::string_view label, const Time& at,
                       int attempt) {
  // Only the last extension goes: "/d/pos.sqlite3" gives "pos".
  std::string stem = std::filesystem::path(db_path).stem().string();
  if (stem.empty()) stem = "pos";
  const Civil c = at.ToCivil();
  std::string name = fmt::format("{}-{}-{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}", stem, label, c.year,
                                 c.month, c.day, c.hour, c.minute, c.second);
  // The first try has no suffix, the second ends in "-1", and the last of the 50 in "-49".
  if (attempt > 0) name += fmt::format("-{}", attempt);
  return name + ".sqlite3";
}

// Copies one database under a name not yet taken (two wipes within one second keep both).
Result<std::string> BackupOne(const db::Database& database, const std::string& dir,
                              std::string_view label, const Time& at) {
  constexpr int kAttempts = 50;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string dest = files::JoinPath(dir, BackupName(database.Path(), label, at, attempt));
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // taken name.
    if (std::filesystem::exists(std::filesystem::symlink_status(dest, ec))) continue;
    if (auto st = db::BackupSQLite(database, dest); !st) return std::unexpected(st.error());
    return dest;
  }
  return Fail("no hay un nombre libre para el respaldo en " + dir);
}

}  // namespace

// Empties the user tables in one transaction, so a failure in one table leaves them all as they
// were. Foreign keys go off before Begin because SQLite ignores that switch inside a transaction;
// with them off, tables can be emptied in whatever order they are listed.
Status WipeOneDatabase(const db::Database& database) {
  auto lease = database.Acquire();
  if (!lease) return std::unexpected(lease.error());
  db::Conn& conn = **lease;
  auto names = db::ListUserTables(conn);
  if (!names) return std::unexpected(names.error());
  if (auto st = db::SetForeignKeys(conn, false); !st) {
    return Fail("disabling foreign keys", st.error());
  }
  // Switched back on every way out; a connection where that fails is closed by the pool
  // instead of being handed to the next user.
  struct ForeignKeysBackOn {
    // Locals are destroyed in reverse order: tx, then this guard, then the lease. Declared
    // elsewhere, the switch could run inside the transaction or after the connection was returned.
    db::Conn& conn;
    ~ForeignKeysBackOn() { (void)db::SetForeignKeys(conn, true); }
  } restore{conn};

  auto tx = conn.Begin();
  if (!tx) return std::unexpected(tx.error());
  for (const std::string& table : *names) {
    if (auto st = db::EmptyForReplacement(conn, table); !st) {
      (void)tx->Rollback();
      return Fail("wiping " + table, st.error());
    }
  }
  return tx->Commit();
}

Result<std::vector<std::string>> AdminService::BackupBoth(std::string_view label) {
  if (backup_dir_.empty()) return Fail("respaldo previo: carpeta de respaldos no configurada");
  // Read once, so both copies of a pair carry the same time in their names.
  const Time at = Time::Now().Local();
  std::vector<std::string> copies;
  for (const db::Database* d :
       {static_cast<const db::Database*>(&db_), static_cast<const db::Database*>(&tx_db_)}) {
    // A database that is not configured is skipped, so the list can be shorter than two.
    if (!*d) continue;
    auto path = BackupOne(*d, backup_dir_, label, at);
    if (!path) return Fail("respaldo previo", path.error());
    copies.push_back(std::move(*path));
  }
  return copies;
}

// Only "no rows" means that no shift is open. Other errors are returned, so a failed read is not
// taken for a closed till.
Result<bool> AdminService::HasOpenShift() {
  if (!repos_.shifts) return false;
  auto open = repos_.shifts->GetOpen(meta_terminal_);
  if (open) return true;
  if (open.error().Is(domain::ErrNoRows())) return false;
  return std::unexpected(open.error());
}

Result<std::string> AdminService::WipeDatabase() {
  if (!db_) return Fail("database not configured");
  // No sale may be half stored across the wipe: sales hold the gate shared while they write.
  auto hold =
      db::MaintenanceGate::Process().TryExclusive(std::chrono::milliseconds(kWipeGateWaitMs));
  if (!hold) return Fail(std::string(kWipeBusyMessage));

  auto copies = BackupBoth(kBeforeWipeLabel);
  if (!copies) return std::unexpected(copies.error());

  if (auto st = WipeOneDatabase(db_); !st) return std::unexpected(st.error());
  if (tx_db_) {
    if (auto st = WipeOneDatabase(tx_db_); !st) return std::unexpected(st.error());
  }
  // Seeding comes after both databases are emptied, or the wipe would remove the new rows too.
  if (reseed_) {
    if (auto st = reseed_(db_); !st) return Fail("reseed", st.error());
  }
  // Still under the gate: no sale is priced from what the wipe removed.
  Republish();
  std::string message = "Base de datos borrada. Respaldos previos: ";
  for (size_t i = 0; i < copies->size(); ++i) {
    if (i > 0) message += ", ";
    message += (*copies)[i];
  }
  return message;
}

}  // namespace pos::service
