/*
 * Holds two fixed lists of table names and hands them out as read-only views for other code to
 * walk.
 */
#include "platform/db/table_sets.h"

#include <array>

namespace pos::db {

namespace {

// The size is written out: with fewer than 12 names the rest would be empty strings, and one more
// would not compile.
constexpr std::array<std::string_view, 12> kTransactionTables = {
    "shifts",
    "sales",
    "sale_items",
    "sale_item_modifiers",
    "sale_item_addons",
    "payments",
    "shift_payment_declarations",
    "mpqr_order_states",
    "applied_promotions",
    "promotion_usages",
    "folio_blocks",
    "outbox_events",
};

constexpr std::array<std::string_view, 11> kCatalogTables = {
    "cashiers",     "categories", "products",   "modifier_groups", "modifier_options",   "addons",
    "recipe_items", "customers",  "promotions", "payment_methods", "icecream_surcharges"};

}  // namespace

std::span<const std::string_view> CatalogTableNames() {
  return kCatalogTables;
}

std::span<const std::string_view> TransactionTableNames() {
  return kTransactionTables;
}

}  // namespace pos::db
