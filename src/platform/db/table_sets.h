#pragma once
// Names of tables that live in the transaction database (pos-tx): the sales, shifts, payments
// and events of the till, as earlier single-file installations and dumps name them.
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace pos::db {

std::span<const std::string_view> TransactionTableNames();
// The catalogue tables of the master-data database that servers copy to each other: what the
// catalogue version covers.
std::span<const std::string_view> CatalogTableNames();

// Per table, the columns a source does not hold (a file of an earlier schema): they read as
// their defaults. A table the source lacks altogether has every column listed.
using MissingColumns = std::map<std::string, std::set<std::string>, std::less<>>;

}  // namespace pos::db
