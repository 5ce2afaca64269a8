/*
 * Counts the shifts with status 'open'; a failed query returns its error, never false.
 */
#include "repository/sqlite/open_shift_query.h"

namespace pos::sqlite {

Result<bool> OpenShiftQuery::AnyOpen() const {
  auto count = db_.QueryInt("SELECT COUNT(*) FROM shifts WHERE status = 'open'");
  if (!count) return Fail(count.error());
  return *count > 0;
}

}  // namespace pos::sqlite
