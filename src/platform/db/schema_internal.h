#pragma once
// Table texts shared by the schema statements and the upgrade's table rebuilds.
#include <string>
#include <string_view>

namespace pos::db {

// CREATE TABLE IF NOT EXISTS <name> (...) with the current definition.
std::string InventoryCountItemsTable(std::string_view name);
std::string IceCreamSurchargesTable(std::string_view name);
// sync_received and its index, created by the transaction upgrade after the schema statements.
extern const std::string_view kSyncReceivedTable;

}  // namespace pos::db
