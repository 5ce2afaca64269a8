#pragma once
// Sales over two days, two branches and two terminals, with a voided sale, a sale outside the
// period, lines with and without add-on bars and a product missing from the master data.
//
// In the period 2024-05-05..2024-05-08, completed:
//   S1 (B1/T1, Sunday 09:15, folio 1): Cono Original x2 $20, Huérfano <&> x1 $10 - $1,
//      Maxi Vaso x3 $30
//   S2 (B2/T2, Wednesday 18:40, folio 2): Cono Original x1 $10 (add-ons 4 half bars), Agua x2 $12
//   S3 (B1/T1, Wednesday 23:59, folio 3): Agua x1 $6, Paleta x1 $5 (category with empty name),
//      paid with $1.000.000 in cash and $999.989 given back
// Not counted: S4 voided (B1/T1, 2024-05-08), S5 completed on 2024-05-09.
#include <memory>
#include <string>

#include "platform/db/db.h"
#include "repository/sqlite/sales_report_store.h"
#include "support/migrated_databases.h"
#include "support/temp_dir.h"

namespace pos::report::testing {

class ReportFixture {
 public:
  ReportFixture();
  const sqlite::SalesReportStore& store() const { return *store_; }
  db::TxDB& tx() { return dbs_.tx; }
  db::MtDB& mt() { return dbs_.mt; }
  // A completed sale on `day` with one line per (name, quantity), each line worth $1 a unit.
  void AddSale(const std::string& id, const std::string& day, int folio,
               const std::vector<std::pair<std::string, int>>& lines);

  static SalesScope Period() { return {"2024-05-05", "2024-05-08", "", ""}; }

 private:
  pos::testing::TempDir dir_;
  pos::testing::MigratedDatabases dbs_;
  std::unique_ptr<sqlite::SalesReportStore> store_;
};

}  // namespace pos::report::testing
