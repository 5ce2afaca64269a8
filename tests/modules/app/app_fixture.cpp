/*
 * Builds a throwaway start-up environment on disk. The constructor makes a unique folder, moves
 * the process into it, writes the settings and folio files, then loads the settings, opens both
 * databases, migrates and seeds them, and gathers the results in the shared objects that
 * NewRegistry puts into a fresh registry. The order matters, since later steps read what earlier
 * ones left. The current folder belongs to the whole process, so overlapping fixtures must be
 * destroyed in reverse order of creation.
 */
#include "modules/app/app_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.h"
#include "platform/db/migrate.h"
#include "platform/db/seed.h"

namespace pos::testing {

namespace {
constexpr char kValidCaf[] = R"({
  "fecha_carga": "2026-01-01",
  "folio_inicial": 1,
  "folio_final": 100,
  "folio_actual": 0,
  "ultima_actualizacion": "",
  "alerta_folios_pct": 10
}
)";
}  // namespace

WorkFolder::WorkFolder(WorkFolderOptions options) {
  // mkdtemp overwrites the X's in place, so the template has to be a writable array.
  char tmpl[] = "/tmp/pos-modules-XXXXXX";
  char* made = mkdtemp(tmpl);
  if (!made) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
  previous_dir_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_);

  std::string setup = R"({
  "company": {"id": "co-1", "name": "Empresa Prueba", "branch_id": "br-1", "branch_name": "Centro"},
  "terminal": {"id": "t-1", "name": "Caja 1"},
  "server": {"host": "127.0.0.1", "port": 8080},
  "auth": {"session_secret": "0123456789abcdef0123456789abcdef"})" +
                      options.extra_setup + "\n}\n";
  if (!files::WriteAtomic("setup.json", setup, 0644)) throw std::runtime_error("setup.json");
  if (options.write_caf) {
    std::string caf = options.caf_text.empty() ? kValidCaf : options.caf_text;
    if (!files::WriteAtomic("caf.json", caf, 0644)) throw std::runtime_error("caf.json");
  }

  auto cfg = config::Load("setup.json");
  if (!cfg) throw std::runtime_error("config: " + cfg.error().Message());
  auto tx = db::OpenTxDB(cfg->local.ResolvedTxDBPath());
  auto mt = db::OpenMtDB(cfg->local.ResolvedMtDBPath());
  if (!tx || !mt) throw std::runtime_error("opening databases");
  if (!db::MigrateMt(*mt) || !db::MigrateTx(*tx)) throw std::runtime_error("migrations");
  db::SeedSettings seed{cfg->company.id,  cfg->company.name,  "",
                        cfg->branch.id,   cfg->branch.name,   "",
                        cfg->terminal.id, cfg->terminal.name, ""};
  if (!db::SeedOperationalData(*mt, &seed)) throw std::runtime_error("seed");

  shared_.config = std::make_shared<config::ConfigStore>(*cfg, "setup.json");
  shared_.theme = std::make_shared<config::TemaConfig>();
  shared_.tx = std::make_shared<db::TxDB>(std::move(*tx));
  shared_.mt = std::make_shared<db::MtDB>(std::move(*mt));
  shared_.assistants =
      std::make_shared<config::AssistantsStore>(config::AssistantsConfig{}, "asistente.json");
}

WorkFolder::~WorkFolder() {
  // Both databases close before their files are deleted, and the process leaves the folder before
  // it disappears. The error_code overload keeps a failed removal from throwing out of the
  // destructor.
  shared_.mt->Close();
  shared_.tx->Close();
  std::filesystem::current_path(previous_dir_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::shared_ptr<module::Registry> WorkFolder::NewRegistry() const {
  auto r = std::make_shared<module::Registry>();
  // EXPECT is used because ASSERT's bare return does not compile in a function that returns a
  // value.
  auto st = appmodules::ProvideSharedObjects(*r, shared_);
  EXPECT_TRUE(st) << (st ? "" : st.error().Message());
  return r;
}

}  // namespace pos::testing
