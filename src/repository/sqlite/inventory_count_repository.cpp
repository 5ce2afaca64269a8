/*
 * Stores count templates with their items, and inventory counts with their lines, in the
 * master-data database. Reads go through two helpers, Optional for one row and List for many, each
 * given a scan function that turns a row into a struct. Headers and lines are read by separate
 * calls, but whatever changes both does so in one transaction. A count is either stored whole by
 * CreateCount, or saved repeatedly by UpsertDraft and then turned into a completed one by
 * PromoteDraft.
 */
#include "repository/sqlite/inventory_count_repository.h"

#include "base/time.h"
#include "domain/enums.h"
#include "domain/errors.h"
#include "platform/db/conn.h"
#include "repository/sqlite/write_refusals.h"

namespace pos::sqlite {

namespace {

using domain::CountTemplate;
using domain::CountTemplateItem;
using domain::InventoryCount;
using domain::InventoryCountItem;

// Ends without a space, unlike kCountSelect below, so the clauses appended to it must begin with
// one. ScanTemplate reads the columns by position.
constexpr std::string_view kTemplateSelect =
    "SELECT id, name, description, is_active, created_at, updated_at FROM count_templates";

// The order here is the order of the indexes in ScanCountRow; change both together.
constexpr std::string_view kCountSelect =
    "SELECT id, template_id, template_name, local_code, branch_id, terminal_id, user_name, "
    "status, counted_at, created_at, updated_at FROM inventory_counts ";

CountTemplate ScanTemplate(db::Row& r) {
  CountTemplate t;
  t.id = r.Text(0);
  t.name = r.Text(1);
  t.description = r.TextOrEmpty(2);
  t.is_active = r.Flag(3);
  t.created_at = r.TimestampOrZero(4);
  t.updated_at = r.TimestampOrZero(5);
  return t;
}

// The last three fields come from the joined product, not from the item's own row, so they show
// the product's present name, SKU and unit.
CountTemplateItem ScanTemplateItem(db::Row& r) {
  CountTemplateItem i;
  i.id = r.Text(0);
  i.template_id = r.Text(1);
  i.product_id = r.Text(2);
  i.position = r.Int(3);
  i.product_name = r.Text(4);
  i.sku = r.Text(5);
  i.uom = r.TextOrEmpty(6);
  return i;
}

InventoryCount ScanCountRow(db::Row& r) {
  InventoryCount c;
  c.id = r.Text(0);
  c.template_id = r.Text(1);
  c.template_name = r.Text(2);
  c.local_code = r.TextOrEmpty(3);
  c.branch_id = r.TextOrEmpty(4);
  c.terminal_id = r.TextOrEmpty(5);
  c.user_name = r.TextOrEmpty(6);
  c.status = r.Text(7);
  c.counted_at = r.TimestampOrZero(8);
  c.created_at = r.TimestampOrZero(9);
  c.updated_at = r.TimestampOrZero(10);
  return c;
}

// SKU, name and unit are read from the count line itself, unlike a template item's: a count keeps
// the product as it was written down, even if the product is renamed later.
InventoryCountItem ScanCountItem(db::Row& r) {
  InventoryCountItem i;
  i.id = r.Text(0);
  i.count_id = r.Text(1);
  i.product_id = r.Text(2);
  i.sku = r.TextOrEmpty(3);
  i.product_name = r.TextOrEmpty(4);
  i.uom = r.TextOrEmpty(5);
  i.position = r.Int(6);
  i.counted_qty = r.Real(7);
  return i;
}

// A single row or none; every failure, of the query or of reading the row, is wrapped.
template <class Fn, class... A>
auto Optional(const db::MtDB& db, std::string_view context, std::string_view sql, Fn scan,
              const A&... args) -> Result<std::optional<std::invoke_result_t<Fn, db::Row&>>> {
  using T = std::invoke_result_t<Fn, db::Row&>;
  auto r = db.QueryOne(sql, scan, args...);
  if (r) return std::optional<T>(std::move(*r));
  // Finding no row is a successful, empty answer, so callers can tell a record that does not exist
  // from a query that failed.
  if (r.error().Is(domain::ErrNoRows())) return std::optional<T>();
  return Fail(context, r.error());
}

// Every row; only a failure to prepare the statement is wrapped, a failure met while stepping
// through the rows or reading one is returned as it is.
template <class Fn, class... A>
auto List(const db::MtDB& db, std::string_view context, std::string_view sql, Fn scan,
          const A&... args) -> Result<std::vector<std::invoke_result_t<Fn, db::Row&>>> {
  using T = std::invoke_result_t<Fn, db::Row&>;
  return db.WithConn([&](db::Conn& c) -> Result<std::vector<T>> {
    auto st = c.Query(sql, args...);
    if (!st) return Fail(context, st.error());
    std::vector<T> out;
    for (;;) {
      auto more = st->Step();
      // A failure partway discards the rows gathered so far; the caller gets the whole list or an
      // error, not a shortened list.
      if (!more) return std::unexpected(more.error());
      if (!*more) return out;
      db::Row row = st->CurrentRow();
      T value = scan(row);
      // The scan returns a plain struct and cannot report a column it failed to read; that shows
      // only in the row's status. It is checked after the scan and before the value joins the
      // list.
      if (!row.Ok()) return std::unexpected(row.Status().error());
      out.push_back(std::move(value));
    }
  });
}

// Runs on the caller's connection, inside the transaction the caller has opened, and stores the
// status as given: UpsertDraft sets it to draft beforehand, while CreateCount passes on what it
// received.
Status InsertCountTx(db::Conn& c, const InventoryCount& count) {
  auto st = c.Exec(
      "INSERT INTO inventory_counts (id, template_id, template_name, local_code, branch_id, "
      "terminal_id, user_name, status, counted_at, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      count.id, count.template_id, count.template_name, count.local_code, count.branch_id,
      count.terminal_id, count.user_name, count.status, count.counted_at, count.created_at,
      count.updated_at);
  if (!st) return Fail("insert count header", st.error());
  return Ok();
}

// The lines belong to `count_id`, whatever their own CountID says.
Status InsertCountItemsTx(db::Conn& c, const std::string& count_id,
                          const std::vector<InventoryCountItem>& items) {
  // A count without lines is accepted; its header is then stored alone.
  if (items.empty()) return Ok();
  // Prepared once and run for each line, which spares parsing the same SQL again for every product
  // of a long count.
  auto stmt = c.Prepare(
      "INSERT INTO inventory_count_items (id, count_id, product_id, sku, product_name, uom, "
      "position, counted_qty, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!stmt) return Fail("insert count item", stmt.error());
  for (const auto& it : items) {
    if (auto b = stmt->BindAll(it.id, count_id, it.product_id, it.sku, it.product_name, it.uom,
                               it.position, it.counted_qty, Time::Now());
        !b)
      return Fail("insert count item", b.error());
    if (auto r = stmt->Run(); !r) return Fail("insert count item", r.error());
    // SQLite refuses new bindings on a statement that has run and not been reset, so without this
    // the second line would fail.
    if (auto r = stmt->Reset(); !r) return Fail("insert count item", r.error());
  }
  return Ok();
}

}  // namespace

// ---- templates ----

Result<std::vector<CountTemplate>> InventoryCountRepository::ListTemplates(bool active_only) {
  // With active_only the text ends in "WHERE is_active = 1 ORDER BY name"; without it, deactivated
  // templates are listed too.
  std::string sql(kTemplateSelect);
  if (active_only) sql += " WHERE is_active = 1";
  sql += " ORDER BY name";
  return List(db_, "querying count templates", sql, ScanTemplate);
}

Result<std::optional<CountTemplate>> InventoryCountRepository::GetTemplate(const std::string& id) {
  return Optional(db_, "querying count template", std::string(kTemplateSelect) + " WHERE id = ?",
                  ScanTemplate, id);
}

Status InventoryCountRepository::CreateTemplate(const CountTemplate& t) {
  return db_.Exec(
      "INSERT INTO count_templates (id, name, description, is_active, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      t.id, t.name, t.description, t.is_active, t.created_at, t.updated_at);
}

// created_at is not written, and updated_at is the caller's value, so the caller must set it
// before the call.
Status InventoryCountRepository::UpdateTemplate(const CountTemplate& t) {
  return db_.Exec(
      "UPDATE count_templates SET name = ?, description = ?, is_active = ?, updated_at = ? "
      "WHERE id = ?",
      t.name, t.description, t.is_active, t.updated_at, t.id);
}

// The template's row stays, marked inactive: ListTemplates(true) leaves it out, while GetTemplate
// still finds it by id. Its items are really deleted, so setting is_active again would bring back
// an empty template.
Status InventoryCountRepository::DeleteTemplate(const std::string& id) {
  // One transaction: a template left inactive with its items, or emptied while still offered
  // for counting, would be neither the old state nor the new one.
  return db_.WithConn([&](db::Conn& c) -> Status {
    auto tx = c.Begin();
    if (!tx) return Fail("begin delete template tx", tx.error());
    if (auto st = c.Exec("UPDATE count_templates SET is_active = 0, updated_at = ? WHERE id = ?",
                         Time::Now(), id);
        !st)
      return st;
    if (auto st = c.Exec("DELETE FROM count_template_items WHERE template_id = ?", id); !st)
      return st;
    // Either statement failing returns before this point, so nothing is committed unless both
    // succeeded.
    return tx->Commit();
  });
}

Result<std::vector<CountTemplateItem>> InventoryCountRepository::ListTemplateItems(
    const std::string& template_id) {
  // The inner join leaves out an item whose product no longer exists. Items sharing a position are
  // ordered by product name, which keeps the list in a sensible order when positions tie.
  return List(db_, "querying template items",
              "SELECT i.id, i.template_id, i.product_id, i.position, p.name, p.sku, "
              "COALESCE(p.uom, '') FROM count_template_items i "
              "JOIN products p ON p.id = i.product_id WHERE i.template_id = ? "
              "ORDER BY i.position, p.name",
              ScanTemplateItem, template_id);
}

Status InventoryCountRepository::AddTemplateItem(const CountTemplateItem& item) {
  // The service checks both first; a template or product removed in between still gets words.
  const std::string missing = "El producto \"" + item.product_id + "\" o la plantilla no existe";
  // The insert's status goes through WordRefusal with a message for each expected refusal, so the
  // user can be told what was wrong in words. `missing` is a named local so that its text outlives
  // the call.
  return WordRefusal(
      db_.Exec("INSERT INTO count_template_items (id, template_id, product_id, position, "
               "created_at) VALUES (?, ?, ?, ?, ?)",
               item.id, item.template_id, item.product_id, item.position, Time::Now()),
      {.what = "agregando producto a la plantilla",
       .missing = missing,
       .taken = "el producto ya está en la plantilla"});
}

// Both ids must match, so an item id belonging to another template deletes nothing.
Status InventoryCountRepository::RemoveTemplateItem(const std::string& template_id,
                                                    const std::string& item_id) {
  return db_.Exec("DELETE FROM count_template_items WHERE id = ? AND template_id = ?", item_id,
                  template_id);
}

// Only this item moves; the others are not renumbered. With A at 1, B at 2 and C at 3, moving C to
// 1 asks for A and C both at 1, a tie that ListTemplateItems settles by product name. A caller
// wanting distinct positions must update the others as well.
Status InventoryCountRepository::UpdateTemplateItemPosition(const std::string& template_id,
                                                            const std::string& item_id,
                                                            int64_t position) {
  return db_.Exec("UPDATE count_template_items SET position = ? WHERE id = ? AND template_id = ?",
                  position, item_id, template_id);
}

// ---- counts ----

Result<std::vector<InventoryCount>> InventoryCountRepository::ListCounts(int64_t limit) {
  // Status is not filtered, so drafts appear among completed counts. In SQLite a limit of 0
  // returns nothing and a negative one returns every row.
  return List(db_, "querying counts",
              std::string(kCountSelect) + "ORDER BY counted_at DESC LIMIT ?", ScanCountRow, limit);
}

Result<std::optional<InventoryCount>> InventoryCountRepository::GetCount(const std::string& id) {
  return Optional(db_, "querying count", std::string(kCountSelect) + "WHERE id = ?", ScanCountRow,
                  id);
}

Result<std::optional<InventoryCount>> InventoryCountRepository::GetDraft(
    const std::string& template_id, const std::string& terminal_id) {
  // LIMIT 1 has no ORDER BY because one draft per template and terminal is expected: UpsertDraft
  // reuses the draft it finds instead of adding another.
  return Optional(db_, "querying draft",
                  std::string(kCountSelect) +
                      "WHERE template_id = ? AND terminal_id = ? AND status = ? LIMIT 1",
                  ScanCountRow, template_id, terminal_id, domain::kCountStatusDraft);
}

Result<std::vector<InventoryCountItem>> InventoryCountRepository::GetCountItems(
    const std::string& count_id) {
  return List(db_, "querying count items",
              "SELECT id, count_id, product_id, sku, product_name, uom, position, counted_qty "
              "FROM inventory_count_items WHERE count_id = ? ORDER BY position",
              ScanCountItem, count_id);
}

// Header and lines are committed together, so a failure on a line leaves no count with only part
// of its products. The lines are stored under count.id.
Status InventoryCountRepository::CreateCount(const InventoryCount& count,
                                             const std::vector<InventoryCountItem>& items) {
  return db_.WithConn([&](db::Conn& c) -> Status {
    auto tx = c.Begin();
    if (!tx) return Fail("begin count tx", tx.error());
    if (auto st = InsertCountTx(c, count); !st) return st;
    if (auto st = InsertCountItemsTx(c, count.id, items); !st) return st;
    return tx->Commit();
  });
}

// Saves the draft of one template on one terminal, creating it the first time and overwriting it
// afterwards. Callers must go on with the id in the returned count, which may differ from the one
// they passed.
Result<InventoryCount> InventoryCountRepository::UpsertDraft(
    const InventoryCount& count, const std::vector<InventoryCountItem>& items) {
  return db_.WithConn([&](db::Conn& c) -> Result<InventoryCount> {
    auto tx = c.Begin();
    if (!tx) return Fail("begin draft tx", tx.error());
    // Looked up inside the write transaction, so no other save can slip in between.
    auto existing = c.QueryText(
        "SELECT id FROM inventory_counts WHERE template_id = ? AND terminal_id = ? AND "
        "status = ? LIMIT 1",
        count.template_id, count.terminal_id, domain::kCountStatusDraft);
    // No row means that this is the first save; any other error stops here, since taking it for
    // "no draft" could insert a second one.
    if (!existing && !existing.error().Is(domain::ErrNoRows()))
      return Fail("looking up draft", existing.error());

    InventoryCount out = count;
    if (!existing) {
      // Whatever status the caller sent, a new row starts as a draft; otherwise the next save
      // would not find it and PromoteDraft would refuse it.
      out.status = domain::kCountStatusDraft;
      if (auto st = InsertCountTx(c, out); !st) return std::unexpected(st.error());
    } else {
      // The stored draft's id wins over the caller's. If the draft is "d1" and the caller sends
      // "n2", the header and lines are written under "d1" and "d1" is returned.
      out.id = *existing;
      if (auto st =
              c.Exec("UPDATE inventory_counts SET user_name = ?, local_code = ?, branch_id = ?, "
                     "updated_at = ? WHERE id = ?",
                     out.user_name, out.local_code, out.branch_id, out.updated_at, out.id);
          !st)
        return Fail("update draft header", st.error());
      // Lines are replaced whole, not merged: a product missing from `items` disappears from the
      // draft. Without this delete, each save would add its lines to those of the previous one.
      if (auto st = c.Exec("DELETE FROM inventory_count_items WHERE count_id = ?", out.id); !st)
        return Fail("clear draft items", st.error());
    }
    if (auto st = InsertCountItemsTx(c, out.id, items); !st) return std::unexpected(st.error());
    if (auto st = tx->Commit(); !st) return std::unexpected(st.error());
    return out;
  });
}

// The required draft status is part of the update itself, so a count is promoted once. A second
// call, or an unknown id, changes 0 rows and returns kDraftNotFound, leaving the first counted_at
// in place. The lines are not touched.
Status InventoryCountRepository::PromoteDraft(const std::string& id, const Time& counted_at) {
  auto n = db_.ExecChanges(
      "UPDATE inventory_counts SET status = ?, counted_at = ?, updated_at = ? WHERE id = ? AND "
      "status = ?",
      domain::kCountStatusCompleted, counted_at, counted_at, id, domain::kCountStatusDraft);
  if (!n) return Fail("promoting draft", n.error());
  if (*n == 0) return Fail(std::string(kDraftNotFound));
  return Ok();
}

// Removes a count in any status, completed ones included. The lines go first, so that at no step
// does a line name a header already deleted, and the single transaction prevents a header from
// being left without its lines. An id with no rows deletes nothing and is not reported as an
// error.
Status InventoryCountRepository::DeleteCount(const std::string& id) {
  return db_.WithConn([&](db::Conn& c) -> Status {
    auto tx = c.Begin();
    if (!tx) return Fail("begin delete tx", tx.error());
    if (auto st = c.Exec("DELETE FROM inventory_count_items WHERE count_id = ?", id); !st)
      return Fail("delete count items", st.error());
    if (auto st = c.Exec("DELETE FROM inventory_counts WHERE id = ?", id); !st)
      return Fail("delete count", st.error());
    return tx->Commit();
  });
}

}  // namespace pos::sqlite
