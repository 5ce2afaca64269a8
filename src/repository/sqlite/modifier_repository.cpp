/*
 * Reads a product's modifier groups, a group's options and a product's add-ons, each list with one
 * query whose rows a scan function turns into structs. Values are taken by column position, so a
 * SELECT list and its scan function must change together. Options are found by group id, so a
 * caller needs the groups before it can ask for their options.
 */
#include "repository/sqlite/modifier_repository.h"

#include "platform/db/conn.h"

namespace pos::sqlite {

namespace {

domain::ModifierGroup ScanGroup(db::Row& r) {
  domain::ModifierGroup g;
  g.id = r.Text(0);
  g.product_id = r.Text(1);
  g.name = r.Text(2);
  g.min_select = r.IntOrZero(3);
  g.max_select = r.IntOrZero(4);
  g.sort_order = r.IntOrZero(5);
  g.created_at = r.TimestampOrZero(6);
  return g;
}

// is_active is read although the query lets only active options through, so it is true in each
// result.
domain::ModifierOption ScanOption(db::Row& r) {
  domain::ModifierOption o;
  o.id = r.Text(0);
  o.modifier_group_id = r.Text(1);
  o.name = r.Text(2);
  o.price_adjustment = r.MoneyOrZero(3);
  o.sort_order = r.IntOrZero(4);
  o.is_default = r.FlagOrFalse(5);
  o.is_active = r.FlagOrFalse(6);
  o.created_at = r.TimestampOrZero(7);
  return o;
}

domain::Addon ScanAddon(db::Row& r) {
  domain::Addon a;
  a.id = r.Text(0);
  a.product_id = r.Text(1);
  a.name = r.Text(2);
  a.price = r.MoneyOrZero(3);
  a.sort_order = r.IntOrZero(4);
  a.is_active = r.FlagOrFalse(5);
  a.created_at = r.TimestampOrZero(6);
  return a;
}

}  // namespace

// Groups with equal sort_order come in no defined order.
Result<std::vector<domain::ModifierGroup>> ModifierRepository::GetGroupsByProduct(
    const std::string& product_id) {
  return db_.QueryList(
      "SELECT id, product_id, name, min_select, max_select, sort_order, created_at "
      "FROM modifier_groups WHERE product_id = ? ORDER BY sort_order",
      ScanGroup, product_id);
}

Result<std::vector<domain::ModifierOption>> ModifierRepository::GetOptionsByGroup(
    const std::string& group_id) {
  return db_.QueryList(
      "SELECT id, modifier_group_id, name, price_adjustment, sort_order, is_default, is_active, "
      "created_at FROM modifier_options WHERE modifier_group_id = ? AND is_active = 1 "
      "ORDER BY sort_order",
      ScanOption, group_id);
}

// Inactive add-ons are dropped by the WHERE clause, so an empty list can also mean that the
// product's add-ons are all switched off.
Result<std::vector<domain::Addon>> ModifierRepository::GetAddonsByProduct(
    const std::string& product_id) {
  return db_.QueryList(
      "SELECT id, product_id, name, price, sort_order, is_active, created_at "
      "FROM addons WHERE product_id = ? AND is_active = 1 ORDER BY sort_order",
      ScanAddon, product_id);
}

}  // namespace pos::sqlite
