/*
 * Builds one migrated pair of databases in a template folder on first use, then serves each
 * request by copying both files and opening the copies. A mutex guards the template, so
 * simultaneous first calls do not build it twice.
 */
#include "support/migrated_databases.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/db/migrate.h"
#include "support/temp_dir.h"

namespace pos::testing {

namespace {

constexpr const char* kFiles[] = {"pos-tx.db", "pos-mt.db"};

// Upgraded and closed (so the write-ahead log is folded in) files to copy from; they live until
// the program ends.
Result<std::string> TemplateDir() {
  static std::mutex mu;
  static std::unique_ptr<TempDir> dir;
  std::lock_guard lock(mu);
  // Set only after a complete build, so a failed attempt is tried again by the next call.
  if (dir) return dir->path();
  auto made = std::make_unique<TempDir>("pos-migrated");
  {
    auto tx = db::OpenTxDB(made->File(kFiles[0]));
    if (!tx) return Fail("opening tx", tx.error());
    auto mt = db::OpenMtDB(made->File(kFiles[1]));
    if (!mt) return Fail("opening mt", mt.error());
    if (auto st = db::MigrateMt(*mt); !st) return Fail("migrating mt", st.error());
    if (auto st = db::MigrateTx(*tx); !st) return Fail("migrating tx", st.error());
    tx->Close();
    mt->Close();
  }
  // Until this move the folder belongs to made, which removes it on an early error return.
  dir = std::move(made);
  return dir->path();
}

}  // namespace

Result<MigratedDatabases> OpenMigratedDatabases(const std::string& dir) {
  auto template_dir = TemplateDir();
  if (!template_dir) return Fail(template_dir.error());
  const std::string& from = *template_dir;
  for (const char* name : kFiles) {
    std::error_code ec;
    // Without an overwrite option the copy fails if the target exists, so existing data is not
    // replaced.
    std::filesystem::copy_file(from + "/" + name, dir + "/" + name, ec);
    if (ec) return Fail("copying " + std::string(name), Error(ec.message()));
  }
  MigratedDatabases out;
  auto tx = db::OpenTxDB(dir + "/" + kFiles[0]);
  if (!tx) return Fail("opening tx", tx.error());
  out.tx = std::move(*tx);
  auto mt = db::OpenMtDB(dir + "/" + kFiles[1]);
  if (!mt) return Fail("opening mt", mt.error());
  out.mt = std::move(*mt);
  return out;
}

}  // namespace pos::testing
