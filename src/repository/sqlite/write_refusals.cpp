/*
 * Turns a foreign key or UNIQUE failure into a refusal carrying the caller's text, once the
 * original message is logged.
 */
#include "repository/sqlite/write_refusals.h"

#include <string>

#include "base/log.h"
#include "domain/errors.h"
#include "platform/db/conn.h"

namespace pos::sqlite {

Status WordRefusal(Status st, const RefusalTexts& texts) {
  if (st) return st;
  std::string_view shown;
  if (db::IsForeignKeyViolation(st.error())) shown = texts.missing;
  if (db::IsUniqueViolation(st.error())) shown = texts.taken;
  // Empty for other failures and for a text left out: the original error then passes through
  // unlogged.
  if (shown.empty()) return st;
  log::Printf("[db] {} rechazado: {}", texts.what, st.error().Message());
  return Fail(Error(std::string(shown), domain::ErrRefused()));
}

}  // namespace pos::sqlite
