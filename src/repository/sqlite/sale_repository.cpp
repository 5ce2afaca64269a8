/*
 * Writes sales and reads them back one by one, as filtered pages or as totals. List and Totals
 * build their SQL from the same filter clause and then bind values by position, so the text and
 * the binding must test the same fields in the same order. Empty or unset filter fields add no
 * condition. Methods that take a transaction write on the caller's connection and leave the commit
 * to the caller; the others use the repository's own database handle.
 */
#include "repository/sqlite/sale_repository.h"

#include <string>
#include <vector>

#include "domain/enums.h"
#include "repository/sqlite/sale_tx.h"

namespace pos::sqlite {
namespace {

// ScanSale reads these 22 columns by position and InsertSale binds them in the same order, so a
// new column has to be added in all three places, with one more placeholder.
constexpr std::string_view kSaleColumns =
    "id, terminal_id, terminal_name, branch_id, branch_name, company_id, local_code, shift_id, "
    "cashier_id, customer_id, customer_name, folio_number, subtotal, tax_total, discount_total, "
    "total, status, notes, created_at, updated_at, synced_at, document_type";

// Only the customer columns and the sync time may be NULL; anything else fails the read.
domain::Sale ScanSale(db::Row& r) {
  domain::Sale s;
  s.id = r.Text(0);
  s.terminal_id = r.Text(1);
  s.terminal_name = r.Text(2);
  s.branch_id = r.Text(3);
  s.branch_name = r.Text(4);
  s.company_id = r.Text(5);
  s.local_code = r.Text(6);
  s.shift_id = r.Text(7);
  s.cashier_id = r.Text(8);
  s.customer_id = r.TextOrEmpty(9);
  s.customer_name = r.TextOrEmpty(10);
  s.folio_number = r.Int(11);
  s.subtotal = r.Money(12);
  s.tax_total = r.Money(13);
  s.discount_total = r.Money(14);
  s.total = r.Money(15);
  s.status = r.Text(16);
  s.notes = r.Text(17);
  s.created_at = r.Timestamp(18);
  s.updated_at = r.Timestamp(19);
  s.synced_at = r.OptTimestamp(20);
  s.document_type = r.Int(21);
  return s;
}

// The status comes as its own argument so that CreateOpen can store one that differs from the
// record's.
Status InsertSale(db::Conn& c, const domain::Sale& s, std::string_view status) {
  static const std::string sql = "INSERT INTO sales (" + std::string(kSaleColumns) +
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                 "?, ?, ?, ?, ?)";
  return c.Exec(sql, s.id, s.terminal_id, s.terminal_name, s.branch_id, s.branch_name, s.company_id,
                s.local_code, s.shift_id, s.cashier_id, s.customer_id, s.customer_name,
                s.folio_number, s.subtotal, s.tax_total, s.discount_total, s.total, status, s.notes,
                s.created_at, s.updated_at, s.synced_at, s.document_type);
}

}  // namespace

Status SaleRepository::Create(const domain::Sale& s) {
  return db_.WithConn([&](db::Conn& c) { return InsertSale(c, s, s.status); });
}

Status SaleRepository::Create(db::Tx& tx, const domain::Sale& s) {
  auto conn = CallerTxConn(db_, tx);
  if (!conn) return std::unexpected(conn.error());
  return InsertSale(**conn, s, s.status);
}

// Ignores s.status and stores the open status, while the caller's record stays as it was.
// SetStatus can move the row on later in the same transaction.
Status SaleRepository::CreateOpen(db::Tx& tx, const domain::Sale& s) {
  auto conn = CallerTxConn(db_, tx);
  if (!conn) return std::unexpected(conn.error());
  return InsertSale(**conn, s, domain::kSaleStatusOpen);
}

// Counts the changed rows so that an unknown id becomes ErrNoRows instead of passing unnoticed. It
// leaves updated_at alone.
Status SaleRepository::SetStatus(db::Tx& tx, const std::string& id, std::string_view status) {
  auto conn = CallerTxConn(db_, tx);
  if (!conn) return std::unexpected(conn.error());
  auto n = (*conn)->ExecChanges("UPDATE sales SET status = ? WHERE id = ?", status, id);
  if (!n) return std::unexpected(n.error());
  if (*n == 0) return std::unexpected(db::ErrNoRows());
  return Ok();
}

Result<domain::Sale> SaleRepository::GetByID(const std::string& id) {
  static const std::string sql = "SELECT " + std::string(kSaleColumns) + " FROM sales WHERE id = ?";
  return db_.QueryOne(sql, ScanSale, id);
}

// Sets no limit, so the whole shift comes back, newest sale first.
Result<std::vector<domain::Sale>> SaleRepository::GetByShift(const std::string& shift_id) {
  domain::SaleFilter f;
  f.shift_id = shift_id;
  return List(f);
}

// Both ends of the range are included, and 0 means that no own sale lies in it. A sale with a
// sync_received row is never own, even under this terminal's id; otherwise a matching terminal id
// or a sale_completed event makes it own. If folio 57 was received and 56 carries own_terminal,
// the answer is 56.
Result<int64_t> SaleRepository::HighestOwnFolio(int64_t first, int64_t last,
                                                std::string_view own_terminal) {
  // Down the folio index from the top: only other tills' sales above the own highest are stepped
  // over, each asked in the cheap order (its receipt, its terminal, its event; all indexed).
  return db_.QueryInt(
      "SELECT COALESCE((SELECT s.folio_number FROM sales s WHERE s.folio_number BETWEEN ? AND ? "
      "AND CASE WHEN EXISTS (SELECT 1 FROM sync_received r WHERE r.sale_id = s.id) THEN 0 "
      "WHEN s.terminal_id = ? THEN 1 ELSE EXISTS (SELECT 1 FROM outbox_events e WHERE "
      "e.aggregate_id = s.id AND e.event_type = 'sale_completed') END ORDER BY s.folio_number "
      "DESC LIMIT 1), 0)",
      first, last, own_terminal);
}

Result<std::vector<domain::Sale>> SaleRepository::GetRecent(int64_t limit) {
  domain::SaleFilter f;
  // Zero or a negative limit becomes 100 here, whereas List would take it as no limit.
  f.limit = limit > 0 ? limit : 100;
  return List(f);
}

namespace {

// The WHERE clause of a filter (paging aside) and the values it binds, in order.
std::string FilterWhere(const domain::SaleFilter& filter) {
  std::vector<std::string> conds;
  if (!filter.shift_id.empty()) conds.push_back("shift_id = ?");
  if (!filter.branch_id.empty()) conds.push_back("branch_id = ?");
  if (!filter.terminal_id.empty()) conds.push_back("terminal_id = ?");
  if (filter.start_created_at) conds.push_back("created_at >= ?");
  // Resuming after a sale, the walk must start at that sale: as an index bound the range's end
  // would make every batch step again over all the sales already read.
  if (filter.end_created_at) {
    // The unary plus leaves the value as it is but keeps SQLite from using the condition as an
    // index bound.
    conds.push_back(filter.after_id.empty() ? "created_at < ?" : "+created_at < ?");
  }
  std::string sql;
  for (size_t i = 0; i < conds.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + conds[i];
  return sql;
}

// Repeats the tests of FilterWhere in the same order; a mismatch would bind values to the wrong
// placeholders. On entry pos is the last position used, and on return it has moved past the
// filter's values, so the caller goes on with ++pos. After a first failure the remaining binds are
// skipped and that error is returned.
Status BindFilter(db::Stmt& st, int& pos, const domain::SaleFilter& filter) {
  Status bound;
  auto bind = [&](const auto& v) {
    if (bound) bound = st.Bind(++pos, v);
  };
  if (!filter.shift_id.empty()) bind(filter.shift_id);
  if (!filter.branch_id.empty()) bind(filter.branch_id);
  if (!filter.terminal_id.empty()) bind(filter.terminal_id);
  if (filter.start_created_at) bind(*filter.start_created_at);
  if (filter.end_created_at) bind(*filter.end_created_at);
  return bound;
}

}  // namespace

// Placeholders come in the order filter values, after_id twice, limit, offset, which List follows
// when binding. An after_id that matches no sale makes both subqueries NULL, so the page is empty
// rather than starting from the top. Comparing the pair (created_at, rowid) lets a page resume
// among sales with the same time without skipping or repeating one.
std::string SaleRepository::ListSql(const domain::SaleFilter& filter) {
  std::string where = FilterWhere(filter);
  if (!filter.after_id.empty()) {
    // Keyset on the list order: the created_at bound keeps the walk on the index.
    where += where.empty() ? " WHERE " : " AND ";
    where +=
        "created_at <= (SELECT created_at FROM sales WHERE id = ?) AND (created_at, rowid) < "
        "(SELECT created_at, rowid FROM sales WHERE id = ?)";
  }
  std::string sql = "SELECT " + std::string(kSaleColumns) + " FROM sales" + where;
  // Rows written in the same instant keep the newest insertion first.
  sql += " ORDER BY created_at DESC, rowid DESC";
  if (filter.limit > 0 || filter.offset > 0) sql += " LIMIT ? OFFSET ?";
  return sql;
}

// The limit sits in a subquery because it must cut the rows before they are added up; on the
// outside it would only limit the single result row. With a limit of 50, the count and the sum
// cover the newest 50 matching sales. The count takes in every status, the sum only the status
// bound first. Offset and after_id play no part.
std::string SaleRepository::TotalsSql(const domain::SaleFilter& filter) {
  std::string from = "sales" + FilterWhere(filter);
  if (filter.limit > 0) {
    from = "(SELECT status, total FROM " + from + " ORDER BY created_at DESC, rowid DESC LIMIT ?)";
  }
  return "SELECT COUNT(*), COALESCE(SUM(CASE WHEN status = ? THEN total END), 0) FROM " + from;
}

Result<std::vector<domain::Sale>> SaleRepository::List(const domain::SaleFilter& filter) {
  const std::string sql = ListSql(filter);
  auto lease = db_.Acquire();
  if (!lease) return std::unexpected(lease.error());
  auto st = (*lease)->Prepare(sql);
  if (!st) return Fail("querying sales", st.error());
  int pos = 0;
  Status bound = BindFilter(*st, pos, filter);
  // Bound twice because ListSql has one placeholder for the time bound and another for the keyset
  // comparison.
  if (bound && !filter.after_id.empty()) bound = st->Bind(++pos, filter.after_id);
  if (bound && !filter.after_id.empty()) bound = st->Bind(++pos, filter.after_id);
  if (bound && (filter.limit > 0 || filter.offset > 0)) {
    // SQLite reads a negative LIMIT as none, so an offset of 20 without a limit becomes LIMIT -1
    // OFFSET 20.
    bound = st->Bind(++pos, filter.limit > 0 ? filter.limit : int64_t{-1});
    if (bound) bound = st->Bind(++pos, filter.offset > 0 ? filter.offset : int64_t{0});
  }
  if (!bound) return Fail("querying sales", bound.error());

  std::vector<domain::Sale> out;
  for (;;) {
    auto more = st->Step();
    if (!more) {
      // The first step runs the query; later ones read rows.
      if (out.empty()) return Fail("querying sales", more.error());
      return std::unexpected(more.error());
    }
    if (!*more) break;
    db::Row row = st->CurrentRow();
    domain::Sale s = ScanSale(row);
    // Checked before the sale is added; one unreadable row fails the whole list instead of
    // returning part of it.
    if (!row.Ok()) return std::unexpected(row.Status().error());
    out.push_back(std::move(s));
  }
  return out;
}

Result<domain::SaleTotals> SaleRepository::Totals(const domain::SaleFilter& filter) {
  const std::string sql = TotalsSql(filter);
  auto lease = db_.Acquire();
  if (!lease) return std::unexpected(lease.error());
  auto st = (*lease)->Prepare(sql);
  if (!st) return Fail("totalling sales", st.error());
  int pos = 0;
  // The status placeholder stands in the SELECT list, ahead of the WHERE clause, so it takes
  // position 1 and the filter's values follow.
  Status bound = st->Bind(++pos, domain::kSaleStatusCompleted);
  if (bound) bound = BindFilter(*st, pos, filter);
  if (bound && filter.limit > 0) bound = st->Bind(++pos, filter.limit);
  if (!bound) return Fail("totalling sales", bound.error());
  auto more = st->Step();
  if (!more) return Fail("totalling sales", more.error());
  // An aggregate without GROUP BY gives one row even when nothing matches, so an empty filter
  // result is a count and sum of 0, not this error.
  if (!*more) return Fail("totalling sales: no row");
  db::Row row = st->CurrentRow();
  domain::SaleTotals t{row.Int(0), row.Money(1)};
  if (!row.Ok()) return std::unexpected(row.Status().error());
  return t;
}

// Leaves updated_at untouched and, unlike SetStatus, does not check how many rows matched.
Status SaleRepository::MarkSynced(const std::string& id, const Time& synced_at) {
  return db_.Exec("UPDATE sales SET synced_at = ? WHERE id = ?", synced_at, id);
}

// Rewrites only the amounts, status, notes and updated_at. Changes to other fields of the record,
// such as the customer or the folio, are not stored.
Status SaleRepository::Update(const domain::Sale& s) {
  return db_.Exec(
      "UPDATE sales SET subtotal=?, tax_total=?, discount_total=?, total=?, status=?, notes=?, "
      "updated_at=? WHERE id=?",
      s.subtotal, s.tax_total, s.discount_total, s.total, s.status, s.notes, s.updated_at, s.id);
}

}  // namespace pos::sqlite
