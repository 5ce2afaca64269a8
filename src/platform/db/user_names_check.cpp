/*
 * Checks the names in a database's cashiers table in two passes: first each name on its own, then
 * the whole list for two that count as the same. The first problem found becomes the returned
 * error.
 */
#include "platform/db/user_names_check.h"

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "domain/user_names.h"
#include "platform/db/table_rows.h"

namespace pos::db {

Status CheckUserNames(Conn& conn) {
  auto tables = ListUserTables(conn);
  if (!tables) return Fail("comprobando usuarios", tables.error());
  if (std::find(tables->begin(), tables->end(), "cashiers") == tables->end()) return Ok();
  // A NULL name is read as empty text, so its row keeps its place and index i stands for row i +
  // 1.
  auto names = conn.QueryList("SELECT COALESCE(name, '') FROM cashiers ORDER BY rowid",
                              [](Row& r) { return r.TextOrEmpty(0); });
  if (!names) return Fail("comprobando usuarios", names.error());
  for (size_t i = 0; i < names->size(); ++i) {
    if (auto normal = domain::NormalUserName((*names)[i]); !normal) {
      return Fail(fmt::format("restaurando cashiers: fila {}, columna name", i + 1),
                  normal.error());
    }
  }
  auto shared = domain::FirstSharedUserName(*names);
  if (!shared) return Ok();
  return Fail(fmt::format("restaurando cashiers: {} ({})",
                          domain::UserNameTakenMessage((*names)[shared->first]),
                          text::TrimSpace((*names)[shared->second])));
}

}  // namespace pos::db
