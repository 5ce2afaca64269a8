#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/db/conn.h"
#include "platform/db/copy_fill.h"
#include "platform/db/maintenance_gate.h"
#include "platform/db/table_rows.h"
#include "platform/db/user_names_check.h"
#include "service/admin/admin_service.h"
#include "service/dump/stored_catalog.h"
#include "service/dump/stored_sales.h"
#include "service/dump/text_cells.h"

namespace pos::service {

namespace {

// Every SQLite file starts with these 16 bytes.
bool LooksLikeDatabase(const std::string& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // and its terminating zero
  char head[sizeof kHeader] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::equal(head, head + sizeof head, kHeader);
}

// One database refilled from its copy on one reserved connection: foreign keys off, the copy
// attached, one write transaction; on every way out the transaction ended, the copy let go and
// foreign keys on again before the connection goes back to the pool.
class CopyRefill {
 public:
  CopyRefill() = default;
  CopyRefill(const CopyRefill&) = delete;
  CopyRefill& operator=(const CopyRefill&) = delete;
  ~CopyRefill() {
    tx_.reset();
    if (attached_) (void)db::DetachCopy(lease_.conn());
    if (fk_off_) (void)db::SetForeignKeys(lease_.conn(), true);
  }

  Result<int64_t> Fill(const db::Database& database, const std::string& copy) {
    auto lease = database.Acquire();
    if (!lease) return std::unexpected(lease.error());
    lease_ = std::move(*lease);
    if (auto st = db::SetForeignKeys(lease_.conn(), false); !st) {
      return Fail("desactivando las referencias", st.error());
    }
    fk_off_ = true;
    if (auto st = db::AttachCopy(lease_.conn(), copy); !st) return std::unexpected(st.error());
    attached_ = true;
    auto tx = lease_->Begin();
    if (!tx) return std::unexpected(tx.error());
    tx_.emplace(std::move(*tx));
    // No reference check: the copy is the database as it was (rows a catalogue import left
    // without their parent included) and comes back as such.
    return db::RefillFromAttachedCopy(lease_.conn());
  }

  db::Conn& conn() { return lease_.conn(); }
  Status Commit() { return tx_->Commit(); }

 private:
  db::Lease lease_;
  std::optional<db::Tx> tx_;
  bool attached_ = false;
  bool fk_off_ = false;
};

// A file that is no copy of the database, told in the owner's words; which file and why go to
// the log.
std::unexpected<Error> NotACopy(const std::string& detail) {
  log::Printf("[restore] {}", detail);
  return Fail(std::string(kNotADatabaseCopyMessage));
}

std::unexpected<Error> RefillFailed(const Error& err) {
  if (err.Is(db::ErrNotACopy())) return NotACopy(err.Message());
  return std::unexpected(err);
}

}  // namespace

Result<std::string> AdminService::RestoreSafetyCopies(const std::string& mt_copy,
                                                      const std::string& tx_copy) {
  if (!db_ || !tx_db_) return Fail("database not configured");
  for (const std::string* copy : {&mt_copy, &tx_copy}) {
    // Attaching a missing file would create an empty one.
    if (!files::Exists(*copy)) return Fail("la copia " + *copy + " no existe");
    if (!LooksLikeDatabase(*copy))
      return NotACopy("la copia " + *copy + " no es una base de datos");
  }
  // No sale may be stored while the data is being put back.
  auto hold =
      db::MaintenanceGate::Process().TryExclusive(std::chrono::milliseconds(kWipeGateWaitMs));
  if (!hold) return Fail(std::string(kWipeBusyMessage));

  auto before = BackupBoth(kBeforeCopyRestoreLabel);
  if (!before) return std::unexpected(before.error());

  // Both are filled before either commits, so a failure anywhere changes nothing.
  CopyRefill mt;
  CopyRefill tx;
  auto mt_rows = mt.Fill(db_, mt_copy);
  if (!mt_rows) return RefillFailed(mt_rows.error());
  auto tx_rows = tx.Fill(tx_db_, tx_copy);
  if (!tx_rows) return RefillFailed(tx_rows.error());
  // A copy is a file anyone can edit: its products come back only as the till can sell them,
  // its sales only as the till's checkout writes them.
  if (auto st = dump::CheckStoredCatalog(mt.conn()); !st) return std::unexpected(st.error());
  if (auto st = dump::CheckStoredSales(tx.conn()); !st) return std::unexpected(st.error());
  if (auto st = dump::CheckStoredTexts(tx.conn()); !st) return std::unexpected(st.error());
  if (auto st = db::CheckUserNames(mt.conn()); !st) return std::unexpected(st.error());
  if (auto st = mt.Commit(); !st) return std::unexpected(st.error());
  if (auto st = tx.Commit(); !st) {
    // Only a failing disk gets here: the master data is already put back.
    return Fail(fmt::format("confirmando {} (la otra base ya quedó restaurada; copias previas: {})",
                            std::filesystem::path(tx_db_.Path()).filename().string(),
                            text::Join(*before, ", ")),
                st.error());
  }
  // Still under the gate: no sale is priced from what the copy replaced.
  Republish();
  return fmt::format("Copia restaurada: {} filas. Copias previas: {}.", *mt_rows + *tx_rows,
                     text::Join(*before, ", "));
}

}  // namespace pos::service
