#pragma once
// Shared helpers of the storage tests: a private temporary folder and small schema readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/db.h"
#include "support/temp_dir.h"

namespace pos::db::testing {

// A fresh folder, memory-backed when the machine has it, removed at the end of the test.
class TempDir : public ::pos::testing::TempDir {
 public:
  TempDir() : ::pos::testing::TempDir("pos-db-test") {}
};

// Fails the test with the error's message when `r` holds an error.
#define POS_ASSERT_OK(expr)                                                      \
  do {                                                                           \
    auto pos_ok_result_ = (expr);                                                \
    ASSERT_TRUE(pos_ok_result_.has_value()) << pos_ok_result_.error().Message(); \
  } while (0)

// Value of a Result<T>, failing the test when it holds an error.
template <class T>
T Must(Result<T> r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  if (!r) throw std::runtime_error(r.error().Message());
  return std::move(*r);
}

// "name|type|notnull|default|pk" per column, in table order.
std::vector<std::string> TableInfo(Conn& c, const std::string& table);
// Every object of sqlite_master as "type name: sql", sorted, and every table's rows as text:
// two equal snapshots mean the schema and the data are the same.
std::string Snapshot(Conn& c);
// Runs a SQL script on a fresh file (for hand-built old schemas and legacy files).
void MakeFile(const std::string& path, const std::string& script);

}  // namespace pos::db::testing
