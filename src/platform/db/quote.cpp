/*
 * Wraps a name as a quoted SQL identifier; an empty name gives `""`.
 */
#include "platform/db/quote.h"

namespace pos::db {

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace pos::db
