#include "platform/db/legacy.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "platform/db/copy_fill.h"
#include "platform/db/identifier.h"
#include "platform/db/table_sets.h"
#include "platform/db/user_names_check.h"

namespace pos::db {

namespace {

constexpr std::string_view kMasterCheck[] = {
    "companies",  "branches",      "terminals",       "cashiers",
    "categories", "products",      "modifier_groups", "modifier_options",
    "addons",     "recipe_items",  "customers",       "promotions",
    "stock",      "stock_history", "payment_methods",
};
constexpr std::string_view kMasterCopy[] = {
    "companies",  "branches",      "terminals",       "cashiers",
    "categories", "products",      "modifier_groups", "modifier_options",
    "addons",     "recipe_items",  "customers",       "promotions",
    "stock",      "stock_history", "payment_methods", "icecream_surcharges",
};

std::string QuoteIdent(std::string_view name) {
  return QuoteIdentifier(name);
}

// The file cannot be read as a database: what SQLite says goes to the log, the owner reads
// what is wrong with the file.
std::unexpected<Error> Unreadable(const Error& cause) {
  log::Printf("[legacy] {}", cause.Message());
  if (text::AsciiLower(cause.Message()).find("not a database") != std::string::npos) {
    return Fail(Error("El archivo no es una base de datos SQLite", cause));
  }
  return Fail(Error("No se pudo abrir el archivo como base de datos", cause));
}

// The transactions' copy list, then the centre's receipts of its tills' sales: without them the
// sales it received would pass for its own, and its folios would follow the tills'.
std::span<const std::string_view> TransactionCopy() {
  static const std::vector<std::string_view> tables = [] {
    std::vector<std::string_view> out(TransactionTableNames().begin(),
                                      TransactionTableNames().end());
    out.push_back("sync_received");
    return out;
  }();
  return tables;
}

bool IsNoSuchTable(const Error& e) {
  return text::AsciiLower(e.Message()).find("no such table") != std::string::npos;
}

Result<bool> DatabaseIsEmpty(const Database& db, std::span<const std::string_view> tables) {
  auto lease = db.Acquire();
  if (!lease) return std::unexpected(lease.error());
  for (std::string_view t : tables) {
    auto n = (*lease)->QueryInt("SELECT COUNT(*) FROM " + QuoteIdent(t));
    if (!n) {
      if (IsNoSuchTable(n.error())) continue;
      return std::unexpected(n.error());
    }
    if (*n > 0) return false;
  }
  return true;
}

Result<std::vector<std::string>> TableColumnNames(Conn& c, std::string_view schema,
                                                  std::string_view table) {
  return c.QueryList(fmt::format("PRAGMA {}.table_info({})", schema, QuoteIdent(table)),
                     [](Row& r) { return r.Text(1); });
}

// The target's columns that the legacy table also has, in the target's order.
Result<std::vector<std::string>> CommonColumns(Conn& c, std::string_view table) {
  auto legacy = TableColumnNames(c, "legacy", table);
  if (!legacy) return std::unexpected(legacy.error());
  auto target = TableColumnNames(c, "main", table);
  if (!target) return std::unexpected(target.error());
  std::set<std::string> have(legacy->begin(), legacy->end());
  std::vector<std::string> out;
  for (auto& n : *target) {
    if (have.count(n)) out.push_back(std::move(n));
  }
  return out;
}

bool LegacyHasTable(Conn& c, std::string_view table) {
  auto r =
      c.QueryText("SELECT name FROM legacy.sqlite_master WHERE type='table' AND name = ?", table);
  return r.has_value();
}

std::string QuoteAndJoin(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += QuoteIdent(n);
  }
  return out;
}

// A read-only URI for the legacy file, so the import can never write to it.
std::string ReadOnlyUri(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  std::string p = ec ? path : abs.lexically_normal().string();
  std::string out = "file:";
  for (unsigned char ch : p) {
    bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                 ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~';
    if (plain) {
      out += static_cast<char>(ch);
    } else {
      out += fmt::format("%{:02X}", ch);
    }
  }
  return out + "?mode=ro";
}

// One database filled from the legacy file on one reserved connection, in one write transaction
// left open: nothing is committed until every database is filled and its sales checked. Ending
// it rolls back what was not committed; giving the lease back detaches the file and switches
// foreign keys on again.
class LegacyCopy {
 public:
  LegacyCopy() = default;
  LegacyCopy(const LegacyCopy&) = delete;
  LegacyCopy& operator=(const LegacyCopy&) = delete;

  Status Fill(const Database& db, const std::string& legacy_path,
              std::span<const std::string_view> tables) {
    auto lease = db.Acquire();
    if (!lease) return Fail("abriendo la base de datos", lease.error());
    lease_ = std::move(*lease);
    Conn& c = *lease_;
    if (auto s = c.Exec("ATTACH DATABASE ? AS legacy", ReadOnlyUri(legacy_path)); !s) {
      return Unreadable(s.error());
    }
    if (auto s = c.ExecScript("PRAGMA foreign_keys = OFF"); !s) {
      return Fail("desactivando las referencias", s.error());
    }
    // A file that is no database fails at this first read of it, if not at the attach.
    if (auto read = c.QueryInt("SELECT COUNT(*) FROM legacy.sqlite_master"); !read) {
      return Unreadable(read.error());
    }
    auto tx = c.Begin();
    if (!tx) return std::unexpected(tx.error());
    tx_.emplace(std::move(*tx));
    for (std::string_view table : tables) {
      auto target = TableColumnNames(c, "main", table);
      if (!target) return Fail(fmt::format("leyendo las columnas de {}", table), target.error());
      if (!LegacyHasTable(c, table)) {
        if (!target->empty()) missing_[std::string(table)].insert(target->begin(), target->end());
        continue;
      }
      auto cols = CommonColumns(c, table);
      if (!cols) return Fail(fmt::format("leyendo las columnas de {}", table), cols.error());
      for (const auto& column : *target) {
        if (std::find(cols->begin(), cols->end(), column) == cols->end()) {
          missing_[std::string(table)].insert(column);
        }
      }
      if (cols->empty()) continue;
      std::string list = QuoteAndJoin(*cols);
      // No row of the file is dropped: one the table refuses (its key repeated) refuses the
      // import. Only a surcharge the schema upgrade already wrote keeps the upgrade's price.
      const bool keyed = std::find(cols->begin(), cols->end(), "sku") != cols->end() &&
                         std::find(cols->begin(), cols->end(), "size") != cols->end();
      const std::string_view where =
          table == "icecream_surcharges" && keyed
              ? "(sku, size) NOT IN (SELECT sku, size FROM main.icecream_surcharges)"
              : "";
      auto s = CopyTableRows(c, "legacy", table, list, where);
      if (!s) return Fail(fmt::format("restaurando {}", table), s.error());
    }
    return Ok();
  }

  Conn& conn() { return lease_.conn(); }
  Status Commit() { return tx_->Commit(); }
  // The target's columns that the legacy file does not hold, per table copied.
  const MissingColumns& Missing() const { return missing_; }

 private:
  MissingColumns missing_;
  Lease lease_;
  std::optional<Tx> tx_;  // declared after the lease: it ends before the lease goes back
};

using SurchargeKey = std::pair<std::string, std::string>;

Result<std::set<SurchargeKey>> SurchargeKeys(Conn& c) {
  std::set<SurchargeKey> keys;
  auto s = c.QueryEach("SELECT sku, size FROM icecream_surcharges", [&](Row& r) {
    keys.emplace(r.Text(0), r.Text(1));
    return r.Status();
  });
  if (!s) {
    if (IsNoSuchTable(s.error())) return keys;
    return std::unexpected(s.error());
  }
  return keys;
}

// Takes the master data of a half-done import out again, in one transaction, so the next start
// finds the master database empty and imports both files anew. The checked tables were empty
// before the import; of the surcharges only the rows that were there before stay.
Status RemoveImportedMasterRows(const MtDB& mt, const std::set<SurchargeKey>& surcharges_before) {
  auto lease = mt.Acquire();
  if (!lease) return std::unexpected(lease.error());
  Conn& c = **lease;
  if (auto s = c.ExecScript("PRAGMA foreign_keys = OFF"); !s) return s;
  return c.WithTx([&](Conn& tx) -> Status {
    for (auto it = std::rbegin(kMasterCheck); it != std::rend(kMasterCheck); ++it) {
      auto s = tx.ExecScript("DELETE FROM " + QuoteIdent(*it));
      if (!s && !IsNoSuchTable(s.error())) return s;
    }
    auto now = SurchargeKeys(tx);
    if (!now) return std::unexpected(now.error());
    for (const auto& key : *now) {
      if (surcharges_before.count(key)) continue;
      auto s = tx.Exec("DELETE FROM icecream_surcharges WHERE sku = ? AND size = ?", key.first,
                       key.second);
      if (!s) return s;
    }
    return Ok();
  });
}

}  // namespace

Result<bool> MaybeMigrateLegacy(const std::string& legacy_path, const TxDB& tx, const MtDB& mt,
                                const LegacySalesCheck& check_sales,
                                const LegacyMasterCheck& check_master) {
  if (legacy_path.empty()) return false;
  struct stat st {};
  if (::stat(legacy_path.c_str(), &st) != 0) return false;

  auto mt_empty = DatabaseIsEmpty(mt, kMasterCheck);
  if (!mt_empty) return Fail("leyendo pos-mt", mt_empty.error());
  auto tx_empty = DatabaseIsEmpty(tx, TransactionTableNames());
  if (!tx_empty) return Fail("leyendo pos-tx", tx_empty.error());
  if (!*mt_empty || !*tx_empty) return false;

  auto before = mt.WithConn([](Conn& c) { return SurchargeKeys(c); });
  if (!before) return Fail("leyendo pos-mt", before.error());

  // Both are filled, and the sales checked, before either commits: a refusal changes nothing.
  std::optional<Error> failed;
  {
    LegacyCopy master;
    LegacyCopy sales;
    if (auto s = master.Fill(mt, legacy_path, kMasterCopy); !s) return std::unexpected(s.error());
    if (auto s = sales.Fill(tx, legacy_path, TransactionCopy()); !s) {
      return std::unexpected(s.error());
    }
    if (check_master) {
      if (auto s = check_master(master.conn()); !s) return std::unexpected(s.error());
    }
    if (check_sales) {
      if (auto s = check_sales(sales.conn(), sales.Missing()); !s) {
        return std::unexpected(s.error());
      }
    }
    if (auto s = CheckUserNames(master.conn()); !s) return std::unexpected(s.error());
    if (auto s = master.Commit(); !s) return Fail("guardando pos-mt", s.error());
    auto committed = sales.Commit();
    if (committed) return true;
    failed = Error::Wrap("guardando pos-tx", committed.error());
  }
  // Only a failing disk gets here: the master data is in and has to go again.
  if (auto undo = RemoveImportedMasterRows(mt, *before); !undo) {
    log::Printf(
        "Error: legacy import of transactions failed and the copied master data could "
        "not be removed: {}; removing: {}",
        failed->Message(), undo.error().Message());
  } else {
    log::Printf(
        "Error: legacy import of transactions failed; the copied master data was "
        "removed so the next start tries again: {}",
        failed->Message());
  }
  return std::unexpected(*failed);
}

}  // namespace pos::db
