#pragma once
// Names of tables that live in the transaction database (pos-tx): the sales, shifts, payments
// and events of the till, as earlier single-file installations and dumps name them.
#include <span>
#include <string_view>

namespace pos::db {

std::span<const std::string_view> TransactionTableNames();

}  // namespace pos::db
