#include "handler/common/dumpfiles/backup_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace pos::handler {
namespace {

TEST(SanitizeDownloadName, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"Sucursal  Ñuñoa - Centro", "sucursal-uoa-centro"},
      {"Caja.Norte_2", "caja-norte-2"},
      {"SUC 01", "suc-01"},
      {"Caja_1", "caja-1"},
      {"!!!¿?", ""},
      {" - _ . ", ""},
      {"", ""},
      {"--a--b--", "a-b"},
      {"a-/-b", "a-b"},  // a dropped character does not end a run of separators
      {"a/b\\c", "abc"},
      {"ÁRBOL verde", "rbol-verde"},
      {"Tienda #9", "tienda-9"},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeDownloadName(c.in), c.out) << c.in;
}

TEST(BuildDatabaseBackupFilename, Table) {
  ::setenv("TZ", "America/Santiago", 1);
  ::tzset();
  const Time at = *Time::FromLocalCivil({2026, 7, 14, 9, 5, 7, 0});
  const Time late = *Time::FromLocalCivil({2026, 12, 31, 23, 59, 58, 0});
  struct Case {
    std::string path, branch, terminal;
    Time when;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"data/pos-tx.db", "SUC 01", "Caja_1", at,
       "pos-tx-suc-01-caja-1-backup-20260714-090507.sqlite3"},
      {"data/pos-mt.db", "SUC 01", "Caja_1", at,
       "pos-mt-suc-01-caja-1-backup-20260714-090507.sqlite3"},
      {"data/pos-tx.db", "", "", at, "pos-tx-backup-20260714-090507.sqlite3"},
      {"data/pos-tx.db", "???", "Caja 2", at, "pos-tx-caja-2-backup-20260714-090507.sqlite3"},
      {"/srv/data.v2/tienda", "S", "", late, "tienda-s-backup-20261231-235958.sqlite3"},
      {"C:\\pos\\datos\\Mi Base.sqlite", "", "", at, "mi-base-backup-20260714-090507.sqlite3"},
      {"archive.tar.gz", "", "", at, "archive-tar-backup-20260714-090507.sqlite3"},
      {"data/¿¿.db", "", "", at, "pos-backup-20260714-090507.sqlite3"},
      {"data/.hidden", "", "", at, "pos-backup-20260714-090507.sqlite3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildDatabaseBackupFilename(c.path, c.branch, c.terminal, c.when), c.name) << c.path;
  }
}

}  // namespace
}  // namespace pos::handler
