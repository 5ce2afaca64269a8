/*
 * Reads and writes category rows. GetAll queries the database each time, while GetByID looks in a
 * map of the whole table kept by copy_. The writing methods never touch that map: copy_ notices a
 * change by itself, from the pool's commit count and the catalogue's change mark, and reloads on
 * the next lookup.
 */
#include "repository/sqlite/category_repository.h"

#include <optional>

#include "base/time.h"
#include "domain/errors.h"
#include "platform/db/conn.h"

namespace pos::sqlite {

namespace {

using domain::Category;

constexpr std::string_view kSelect =
    "SELECT id, name, parent_id, sort_order, color, icon, role, is_active, created_at, "
    "updated_at FROM categories ";

// Columns are read by position, so the indexes must follow the order of the list in kSelect.
Category ScanCategory(db::Row& r) {
  Category c;
  c.id = r.Text(0);
  c.name = r.Text(1);
  c.parent_id = r.TextOrEmpty(2);
  c.sort_order = r.IntOrZero(3);
  c.color = r.TextOrEmpty(4);
  c.icon = r.TextOrEmpty(5);
  c.role = r.Text(6);
  c.is_active = r.FlagOrFalse(7);
  c.created_at = r.TimestampOrZero(8);
  c.updated_at = r.TimestampOrZero(9);
  return c;
}

// Used for the parent alone; ScanCategory turns the NULL back into an empty string, so a category
// without a parent survives a round trip.
std::optional<std::string> NullIfEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

Result<std::vector<Category>> CategoryRepository::GetAll() {
  return db_.WithConn([](db::Conn& c) -> Result<std::vector<Category>> {
    // Only a failure to prepare the statement is wrapped, as for the product lists.
    auto st = c.Query(std::string(kSelect) + "WHERE is_active = 1 ORDER BY sort_order, name");
    if (!st) return Fail("querying categories", st.error());
    std::vector<Category> out;
    for (;;) {
      auto more = st->Step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return out;
      db::Row row = st->CurrentRow();
      Category cat = ScanCategory(row);
      // Checked after the scan and before the push, so a row that failed to read ends the whole
      // list with an error.
      if (!row.Ok()) return std::unexpected(row.Status().error());
      out.push_back(std::move(cat));
    }
  });
}

Result<Category> CategoryRepository::GetByID(const std::string& id) {
  // The loader runs only when the copy is missing or out of date. It has no is_active filter, so a
  // soft-deleted category is still found here although GetAll leaves it out.
  auto rows = copy_.Get(db_, [this]() -> Result<ByID> {
    static const std::string all = std::string(kSelect);
    auto read = db_.QueryList(all, ScanCategory);
    if (!read) return std::unexpected(read.error());
    ByID out;
    for (Category& c : *read) {
      std::string key = c.id;
      out.emplace(std::move(key), std::move(c));
    }
    return out;
  });
  if (!rows) return std::unexpected(rows.error());
  auto it = (*rows)->find(id);
  if (it == (*rows)->end()) return std::unexpected(domain::ErrNoRows());
  return it->second;
}

Status CategoryRepository::Create(const Category& c) {
  return db_.Exec(
      "INSERT INTO categories (id, name, parent_id, sort_order, color, icon, role, is_active, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      c.id, c.name, NullIfEmpty(c.parent_id), c.sort_order, c.color, c.icon, c.role, c.is_active,
      c.created_at, c.updated_at);
}

Status CategoryRepository::Update(const Category& c) {
  // The stamp is taken from the clock and c.updated_at is ignored; the creation time is left as
  // stored.
  return db_.Exec(
      "UPDATE categories SET name=?, parent_id=?, sort_order=?, color=?, icon=?, role=?, "
      "is_active=?, updated_at=? WHERE id=?",
      c.name, NullIfEmpty(c.parent_id), c.sort_order, c.color, c.icon, c.role, c.is_active,
      Time::Now(), c.id);
}

Status CategoryRepository::Delete(const std::string& id) {
  return db_.Exec("UPDATE categories SET is_active = 0, updated_at = ? WHERE id = ?", Time::Now(),
                  id);
}

}  // namespace pos::sqlite
