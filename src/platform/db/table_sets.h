#pragma once
// Names of tables that live in the transaction database (pos-tx): the sales, shifts, payments
// and events of the till, as earlier single-file installations and dumps name them.
#include <span>
#include <string_view>

namespace pos::db {

std::span<const std::string_view> TransactionTableNames();
// The catalogue tables of the master-data database that servers copy to each other: what the
// catalogue version covers.
std::span<const std::string_view> CatalogTableNames();

}  // namespace pos::db
