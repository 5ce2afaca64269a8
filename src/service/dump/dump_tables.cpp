/*
 * Answers three questions about tables by name: whether one belongs to the catalogue or to the
 * transactions, in what order a restore fills them, and whether a declared column type carries a
 * time of day. The two sets are built from the lists in platform/db/table_sets.h, while the order
 * is a fixed array kept here, so a table can be in a set and still have no place in the order.
 * OrderTablesForRestore puts such tables last.
 */
#include <algorithm>
#include <array>

#include "base/text.h"
#include "platform/db/table_sets.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

namespace {

// The size is spelled out, so it has to change with the list: one name too many does not compile,
// but one too few leaves an empty name at the end.
constexpr std::array<std::string_view, 26> kRestoreOrder = {"companies",
                                                            "branches",
                                                            "terminals",
                                                            "cashiers",
                                                            "categories",
                                                            "products",
                                                            "modifier_groups",
                                                            "modifier_options",
                                                            "addons",
                                                            "recipe_items",
                                                            "customers",
                                                            "shifts",
                                                            "sales",
                                                            "sale_items",
                                                            "sale_item_modifiers",
                                                            "sale_item_addons",
                                                            "payments",
                                                            "promotions",
                                                            "applied_promotions",
                                                            "promotion_usages",
                                                            "folio_blocks",
                                                            "stock",
                                                            "stock_history",
                                                            "payment_methods",
                                                            "icecream_surcharges",
                                                            "outbox_events"};

}  // namespace

const std::set<std::string, std::less<>>& CatalogTables() {
  // Built on the first call and shared afterwards. The range takes begin and end from two separate
  // calls, which therefore have to hand out the same container.
  static const std::set<std::string, std::less<>> tables(db::CatalogTableNames().begin(),
                                                         db::CatalogTableNames().end());
  return tables;
}

const std::set<std::string, std::less<>>& TransactionTables() {
  static const std::set<std::string, std::less<>> tables(db::TransactionTableNames().begin(),
                                                         db::TransactionTableNames().end());
  return tables;
}

std::span<const std::string_view> RestoreTableOrder() {
  return kRestoreOrder;
}

// Walks the fixed order, not `names`, so the caller's order has no effect: {"zeta", "sales",
// "alpha", "products"} gives products, sales, alpha, zeta. A known table named twice comes out
// once.
std::vector<std::string> OrderTablesForRestore(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::string_view known : kRestoreOrder) {
    if (std::find(names.begin(), names.end(), known) != names.end()) out.emplace_back(known);
  }
  std::vector<std::string> rest;
  for (const auto& n : names) {
    // Tables without a fixed place are kept, not dropped, and sorted so that the result is the
    // same on every run.
    if (std::find(kRestoreOrder.begin(), kRestoreOrder.end(), n) == kRestoreOrder.end())
      rest.push_back(n);
  }
  std::sort(rest.begin(), rest.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

bool IsDateTimeColumn(std::string_view declared_type) {
  std::string t = text::AsciiLower(text::TrimSpace(declared_type));
  // DATE columns hold calendar days: read as UTC midnight and written back as local time they
  // would move to the day before, so they pass as text.
  return t == "datetime" || t == "timestamp";
}

}  // namespace pos::dump
