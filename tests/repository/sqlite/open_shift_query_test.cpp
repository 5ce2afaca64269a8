// The updater's question "is any shift open?" against the real shifts table.
#include "repository/sqlite/open_shift_query.h"

#include <gtest/gtest.h>

#include "repository/sqlite/shift_repository.h"
#include "repository/sqlite/tx_fixture.h"

namespace pos::sqlite::txtest {
namespace {

using OpenShiftQueryTest = TxRepoTest;

TEST_F(OpenShiftQueryTest, AnswersFromTheShiftsTable) {
  const OpenShiftQuery query(tx_db_);
  auto none = query.AnyOpen();
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_FALSE(*none);

  ASSERT_TRUE(ShiftRepository(tx_db_).Create(MakeShift("a", "term-1", At(0))));
  Exec(tx_db_, "UPDATE shifts SET status = 'closed' WHERE id = 'a'");
  EXPECT_FALSE(query.AnyOpen().value_or(true));

  // An open shift of another terminal counts too.
  ASSERT_TRUE(ShiftRepository(tx_db_).Create(MakeShift("b", "term-2", At(60))));
  EXPECT_TRUE(query.AnyOpen().value_or(false));
}

TEST_F(OpenShiftQueryTest, AnUnreadableTableIsAnError) {
  Exec(tx_db_, "ALTER TABLE shifts RENAME TO shifts_gone");
  auto open = OpenShiftQuery(tx_db_).AnyOpen();
  ASSERT_FALSE(open);
  EXPECT_NE(open.error().Message().find("no such table: shifts"), std::string::npos)
      << open.error().Message();
}

}  // namespace
}  // namespace pos::sqlite::txtest
