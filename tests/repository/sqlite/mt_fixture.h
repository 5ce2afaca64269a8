#pragma once
// A fresh master-data database file per test, opened and upgraded the way start-up does it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/time.h"
#include "domain/records.h"
#include "platform/db/db.h"
#include "support/temp_dir.h"

namespace pos::sqlite::testing {

class MtFixture : public ::testing::Test {
 protected:
  MtFixture();
  void SetUp() override;
  void TearDown() override;

  // Runs a statement that must succeed (test setup written straight to the tables).
  void Exec(std::string_view sql);
  // The same on a connection with foreign keys off, as the legacy import writes rows.
  void ExecWithoutForeignKeys(std::string_view sql);
  int64_t Count(std::string_view sql);
  std::string Text(std::string_view sql);

  // Records with every field set to something recognisable.
  static domain::Category MakeCategory(std::string id, std::string name);
  static domain::Product MakeProduct(std::string id, std::string category_id, std::string name);

  db::MtDB db_;
  std::unique_ptr<::pos::testing::TempDir> dir_;
};

// A fixed instant in the local zone (the fixture sets TZ to America/Santiago).
Time LocalTime(int year, int month, int day, int hour, int minute, int second, int32_t nsec = 0);

inline constexpr std::string_view kBranchID = "branch-1";

}  // namespace pos::sqlite::testing
