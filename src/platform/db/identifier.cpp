/*
 * Builds a quoted SQL identifier character by character; an empty name gives just two quotes.
 */
#include "platform/db/identifier.h"

namespace pos::db {

std::string QuoteIdentifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace pos::db
