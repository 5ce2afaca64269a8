#pragma once
// SQL identifiers that come from the database itself (table names of sqlite_master, attached
// schema names) and so cannot be bound as parameters.
#include <string>
#include <string_view>

namespace pos::db {

// The name between double quotes, each double quote in it doubled: `a"b` -> `"a""b"`.
std::string QuoteIdentifier(std::string_view name);

}  // namespace pos::db
