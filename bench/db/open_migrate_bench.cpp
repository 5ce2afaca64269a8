// What every start pays: opening an existing pair of databases and running both upgrades.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/db/db.h"
#include "platform/db/migrate.h"
#include "platform/db/seed.h"

namespace {

using namespace pos;

// Stops the setup by exception, so the timed loop never starts on databases that were only partly
// prepared.
void Check(const Status& s) {
  if (!s) throw std::runtime_error(s.error().Message());
}

// A folder with a migrated, seeded pair of databases, as a shop's till has them.
struct Pair {
  std::string dir;
  Pair() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pos-db-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    auto mt = db::OpenMtDB(dir + "/pos-mt.db");
    auto tx = db::OpenTxDB(dir + "/pos-tx.db");
    if (!mt || !tx) throw std::runtime_error("open");
    // Tables first, rows after: the three seeds below write into what the two migrations create.
    Check(db::MigrateMt(*mt));
    Check(db::MigrateTx(*tx));
    db::SeedSettings s{"co", "Tienda", "1-9", "br", "Local", "Calle 1", "t1", "Caja 1", ""};
    Check(db::SeedOperationalData(*mt, &s));
    Check(db::SeedDemoData(*mt, &s));
    Check(db::SeedInitialData(*mt));
    // Closed here so that the timed loop opens the files anew, as a program start does, with no
    // handle left from the setup.
    mt->Close();
    tx->Close();
  }
  ~Pair() { std::filesystem::remove_all(dir); }
};

// The constructor has already migrated both files, so each pass times an upgrade that finds its
// work done, not the creation of the tables.
void BM_OpenAndUpgradeExistingPair(benchmark::State& state) {
  Pair pair;
  for (auto _ : state) {
    auto tx = db::OpenTxDB(pair.dir + "/pos-tx.db");
    auto mt = db::OpenMtDB(pair.dir + "/pos-mt.db");
    if (!tx || !mt) {
      state.SkipWithError("open failed");
      break;
    }
    if (!db::MigrateMt(*mt) || !db::MigrateTx(*tx)) {
      state.SkipWithError("upgrade failed");
      break;
    }
    // Closing is inside the timed part and counts towards the figure; it also lets the next pass
    // begin from closed files.
    mt->Close();
    tx->Close();
  }
}
BENCHMARK(BM_OpenAndUpgradeExistingPair)->Unit(benchmark::kMillisecond);

}  // namespace
