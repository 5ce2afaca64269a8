#pragma once
// Starting rows of the master-data database. Every row is INSERT OR IGNORE: seeds never
// overwrite, and a seeded row that was deleted comes back while its seed still runs.
#include <string>

#include "base/error.h"
#include "platform/db/pool.h"

namespace pos::db {

// The settings the seeds read, filled by start-up from the configuration (company section;
// the branch as the configuration rebuilds it; terminal section; auth.test_cashier_pin).
struct SeedSettings {
  std::string company_id;
  std::string company_name;
  std::string company_tax_id;
  std::string branch_id;
  std::string branch_name;
  std::string branch_address;
  std::string terminal_id;
  std::string terminal_name;
  std::string test_cashier_pin;  // trimmed by the seed; empty: no test cashier
};

// Company, branch, terminal, test customer, the five payment methods and, when a test PIN is
// set, the test cashier "cashier-001" (PIN stored as a bcrypt hash). Without settings:
// "config is required".
Status SeedOperationalData(const MtDB& db, const SeedSettings* settings);
// The demo restaurant and ice-cream catalogue. Without settings: "config is required".
Status SeedDemoData(const MtDB& db, const SeedSettings* settings);
// Category "General" with 86 retail products and their opening stock.
Status SeedInitialData(const MtDB& db);

}  // namespace pos::db
