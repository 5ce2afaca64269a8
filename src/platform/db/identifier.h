#pragma once
// Table and column names written into SQL text. Callers pass only names they have checked
// against the database's own schema; quoting keeps even an odd name a single identifier.
#include <string>
#include <string_view>

namespace pos::db {

// The name between double quotes, inner double quotes doubled ("a""b").
std::string QuoteIdentifier(std::string_view name);

}  // namespace pos::db
