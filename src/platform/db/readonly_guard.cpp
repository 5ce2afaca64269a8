/*
 * Refuses or completes a statement by plain text tests, without parsing SQL. The first test that
 * fails gives the answer, so `SELECT 'a;b'` is refused for its semicolon.
 */
#include "platform/db/readonly_guard.h"

#include <fmt/core.h>

#include "base/text.h"
#include "base/words.h"

namespace pos::db {

Result<std::string> SanitizeReadOnlyQuery(std::string_view sql) {
  std::string_view q = text::TrimSpace(sql);
  if (q.empty()) return Fail("consulta SQL vacía");
  // Trailing semicolons and blanks go first: `SELECT 1; ;` becomes `SELECT 1`, and a semicolon
  // still found stands inside the text.
  while (!q.empty()) {
    char c = q.back();
    if (c != ';' && c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    q.remove_suffix(1);
  }
  if (q.find(';') != std::string_view::npos) {
    return Fail("solo se permite una sola sentencia SELECT");
  }
  if (q.find("--") != std::string_view::npos || q.find("/*") != std::string_view::npos) {
    return Fail("los comentarios SQL no están permitidos");
  }
  std::string lower = text::AsciiLower(q);
  if (!lower.starts_with("select") && !lower.starts_with("with")) {
    return Fail("la consulta debe comenzar con SELECT o WITH");
  }
  for (std::string_view word : kReadOnlyForbiddenKeywords) {
    if (text::ContainsWord(lower, word)) {
      return Fail(fmt::format("la palabra clave {} no está permitida en consultas de solo lectura",
                              text::Quote(text::ToUpper(word))));
    }
  }
  // The word limit anywhere, even in a subquery, leaves the text unchanged; RunReadOnlyQuery
  // counts the rows itself.
  if (text::ContainsWord(lower, "limit")) return std::string(q);
  return fmt::format("{} LIMIT {}", q, kReadOnlyRowLimit);
}

}  // namespace pos::db
