#include "repository/sqlite/stock_repository.h"

#include <fmt/format.h>

#include <unordered_map>

#include "base/id.h"
#include "base/json.h"
#include "base/text.h"
#include "core/checkout/held_figures.h"
#include "domain/errors.h"
#include "platform/db/conn.h"
#include "repository/sqlite/row_batch.h"

namespace pos::sqlite {

namespace {

using domain::Stock;
using domain::StockHistory;

constexpr std::string_view kStockSelect =
    "SELECT id, product_id, stock_fisico, stock_logico, created_at, updated_at FROM stock ";

constexpr std::string_view kHistorySelect =
    "SELECT id, stock_id, product_id, type, quantity, stock_anterior, stock_actual, "
    "stock_posterior, reference_type, reference_id, notes, created_at FROM stock_history ";

Stock ScanStock(db::Row& r) {
  Stock s;
  s.id = r.Text(0);
  s.product_id = r.Text(1);
  s.stock_fisico = r.Int(2);
  s.stock_logico = r.Int(3);
  s.created_at = r.TimestampOrZero(4);
  s.updated_at = r.TimestampOrZero(5);
  return s;
}

StockHistory ScanHistory(db::Row& r) {
  StockHistory h;
  h.id = r.Text(0);
  h.stock_id = r.Text(1);
  h.product_id = r.Text(2);
  h.type = r.Text(3);
  h.quantity = r.Int(4);
  h.stock_anterior = r.Int(5);
  h.stock_actual = r.Int(6);
  h.stock_posterior = r.Int(7);
  h.reference_type = r.TextOrEmpty(8);
  h.reference_id = r.TextOrEmpty(9);
  h.notes = r.TextOrEmpty(10);
  h.created_at = r.TimestampOrZero(11);
  return h;
}

Result<std::optional<Stock>> FindStock(db::Conn& c, const std::string& product_id) {
  auto r = c.QueryOne(std::string(kStockSelect) + "WHERE product_id = ?", ScanStock, product_id);
  if (r) return std::optional<Stock>(std::move(*r));
  if (r.error().Is(domain::ErrNoRows())) return std::optional<Stock>();
  return Fail("querying stock", r.error());
}

constexpr std::string_view kUpsertHead =
    "INSERT INTO stock (id, product_id, stock_fisico, stock_logico, created_at, updated_at)";
constexpr std::string_view kUpsertTail =
    "ON CONFLICT(product_id) DO UPDATE SET stock_fisico = excluded.stock_fisico, "
    "stock_logico = excluded.stock_logico, updated_at = excluded.updated_at";
const std::string kUpsert = MultiRowInsert(kUpsertHead, 6, 1, kUpsertTail);

constexpr std::string_view kHistoryHead =
    "INSERT INTO stock_history (id, stock_id, product_id, type, quantity, stock_anterior, "
    "stock_actual, stock_posterior, reference_type, reference_id, notes, created_at)";
const std::string kInsertHistory = MultiRowInsert(kHistoryHead, 12, 1, "");

Status UpsertStock(db::Conn& c, const Stock& s) {
  return c.Exec(kUpsert, s.id, s.product_id, s.stock_fisico, s.stock_logico, s.created_at,
                s.updated_at);
}

// The row a product's first change creates: it starts from 0.
Stock NewStock(const StockChange& change) {
  Stock s;
  s.id = change.new_stock_id.empty() ? NewID() : change.new_stock_id;
  s.product_id = change.product_id;
  s.created_at = change.at;
  return s;
}

// Adds the change to the row's figures and gives the movement that records it; a change out of
// range leaves the row as it was.
Result<StockHistory> Move(Stock& s, const StockChange& change) {
  // Within the bounds every restore holds a movement and a stock to, so the movement stored
  // always comes back.
  if (auto st = checkout::CheckMovedUnits(static_cast<long double>(change.quantity)); !st) {
    return Fail(Error(st.error().Message(), domain::ErrRefused()));
  }
  const int64_t before = s.stock_fisico;
  int64_t after = 0;
  if (__builtin_add_overflow(before, change.quantity, &after)) {
    return Fail("stock change out of range");
  }
  if (after < 0) after = 0;  // stock is never reserved: figures stop at 0
  // Only a change that raises the stock is held to the bound: a sale from a stock an earlier
  // version let past it still takes its units off.
  if (change.quantity > 0) {
    if (auto st = checkout::CheckHeldUnits(static_cast<long double>(after)); !st) {
      return Fail(
          Error(fmt::format("el stock quedaría en {}: {}",
                            text::GroupDigits(static_cast<uint64_t>(after)), st.error().Message()),
                domain::ErrRefused()));
    }
  }
  s.stock_fisico = after;
  s.stock_logico = after;
  s.updated_at = change.at;

  StockHistory h;
  h.id = change.movement_id.empty() ? NewID() : change.movement_id;
  h.stock_id = s.id;
  h.product_id = change.product_id;
  h.type = change.type;
  h.quantity = change.quantity;
  h.stock_anterior = before;
  h.stock_actual = before;
  h.stock_posterior = after;
  h.reference_type = change.reference_type;
  h.reference_id = change.reference_id;
  h.notes = change.notes;
  h.created_at = change.at;
  return h;
}

// A product of a batch of changes, as far as the changes so far have taken its stock.
struct ProductStock {
  std::optional<Stock> stock;  // none stored yet: the first change creates it
  std::optional<Error> error;  // the stored row could not be read
  bool written = false;        // a change of the batch moved it
};

// The products of the changes that are in the catalogue, each with its stored stock row.
Result<std::unordered_map<std::string, ProductStock>> FindStocks(
    db::Conn& c, std::span<const StockChange> changes) {
  std::string ids = "[";
  for (const StockChange& change : changes) {
    if (ids.size() > 1) ids += ',';
    json::AppendString(ids, change.product_id);
  }
  ids += ']';
  static const std::string sql =
      "SELECT s.id, s.product_id, s.stock_fisico, s.stock_logico, s.created_at, s.updated_at, "
      "p.id FROM products p LEFT JOIN stock s ON s.product_id = p.id "
      "WHERE p.id IN (SELECT value FROM json_each(?))";
  auto st = c.Query(sql, ids);
  if (!st) return Fail("querying stock", st.error());
  std::unordered_map<std::string, ProductStock> out;
  for (;;) {
    auto more = st->Step();
    if (!more) return Fail("querying stock", more.error());
    if (!*more) return out;
    db::Row row = st->CurrentRow();
    ProductStock p;
    if (!row.IsNull(0)) {
      Stock s = ScanStock(row);
      if (row.Ok()) {
        p.stock = std::move(s);
      } else {
        p.error = row.Status().error();
      }
    }
    std::string product_id = row.Text(6);
    if (!row.Ok() && !p.error) return Fail("querying stock", row.Status().error());
    out.insert_or_assign(std::move(product_id), std::move(p));
  }
}

Status InsertHistory(db::Conn& c, const StockHistory& h) {
  return c.Exec(kInsertHistory, h.id, h.stock_id, h.product_id, h.type, h.quantity,
                h.stock_anterior, h.stock_actual, h.stock_posterior, h.reference_type,
                h.reference_id, h.notes, h.created_at);
}

// Only a failure to prepare the statement is wrapped; failures met while stepping through the
// rows or reading one are returned as they are.
template <class... A>
Result<std::vector<StockHistory>> ListHistory(const db::MtDB& db, std::string_view context,
                                              std::string_view tail, const A&... args) {
  const std::string sql = std::string(kHistorySelect) + std::string(tail);
  return db.WithConn([&](db::Conn& c) -> Result<std::vector<StockHistory>> {
    auto st = c.Query(sql, args...);
    if (!st) return Fail(context, st.error());
    std::vector<StockHistory> out;
    for (;;) {
      auto more = st->Step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return out;
      db::Row row = st->CurrentRow();
      StockHistory h = ScanHistory(row);
      if (!row.Ok()) return std::unexpected(row.Status().error());
      out.push_back(std::move(h));
    }
  });
}

}  // namespace

Result<std::optional<Stock>> StockRepository::GetByProductID(const std::string& product_id) {
  return db_.WithConn([&](db::Conn& c) { return FindStock(c, product_id); });
}

Status StockRepository::Upsert(const Stock& s) {
  return db_.Exec(kUpsert, s.id, s.product_id, s.stock_fisico, s.stock_logico, s.created_at,
                  s.updated_at);
}

Status StockRepository::CreateHistory(const StockHistory& h) {
  return db_.WithConn([&](db::Conn& c) { return InsertHistory(c, h); });
}

Result<std::vector<StockHistory>> StockRepository::GetHistoryByProduct(
    const std::string& product_id, int64_t limit) {
  return ListHistory(db_, "querying stock history",
                     "WHERE product_id = ? ORDER BY created_at DESC LIMIT ?", product_id, limit);
}

Result<std::vector<StockHistory>> StockRepository::GetAllHistory(int64_t limit) {
  return ListHistory(db_, "querying all stock history", "ORDER BY created_at DESC LIMIT ?", limit);
}

Result<StockHistory> StockRepository::ApplyChange(const StockChange& change) {
  auto lease = db_.Acquire();
  if (!lease) return std::unexpected(lease.error());
  return ApplyChange(**lease, change);
}

Result<StockHistory> StockRepository::ApplyChange(db::Conn& conn, const StockChange& change) {
  return conn.WithTx([&](db::Conn& c) -> Result<StockHistory> {
    auto found = FindStock(c, change.product_id);
    if (!found) return std::unexpected(found.error());
    Stock s = found->has_value() ? std::move(**found) : NewStock(change);
    auto h = Move(s, change);
    if (!h) return h;
    if (auto st = UpsertStock(c, s); !st) return std::unexpected(st.error());
    if (auto st = InsertHistory(c, *h); !st) return std::unexpected(st.error());
    return h;
  });
}

std::vector<Result<StockHistory>> StockRepository::ApplyChanges(
    db::Conn& conn, std::span<const StockChange> changes) {
  std::vector<Result<StockHistory>> out;
  out.reserve(changes.size());
  auto one_by_one = [&] {
    out.clear();
    for (const StockChange& change : changes) out.push_back(ApplyChange(conn, change));
    return std::move(out);
  };
  auto products = FindStocks(conn, changes);
  if (!products) return one_by_one();

  // The figures move in memory, change after change; each product's row is then written once,
  // as its last change left it, and every movement in the order of the changes.
  std::vector<const Stock*> rows;
  for (const StockChange& change : changes) {
    auto it = products->find(change.product_id);
    // Not in the catalogue (or named otherwise than the read found it): the database says why
    // its change fails, one by one.
    if (it == products->end()) return one_by_one();
    ProductStock& p = it->second;
    if (p.error) {
      out.push_back(Fail("querying stock", *p.error));
      continue;
    }
    Stock moved = p.stock ? *p.stock : NewStock(change);
    auto h = Move(moved, change);
    if (h) {
      p.stock = std::move(moved);  // in place: the pointer kept below stays valid
      if (!p.written) rows.push_back(&*p.stock);
      p.written = true;
    }
    out.push_back(std::move(h));
  }
  if (rows.empty()) return out;

  auto tx = conn.Begin();
  if (!tx) return one_by_one();
  auto again = [&] {
    (void)tx->Rollback();
    return one_by_one();
  };
  TimeText created, at;
  auto upserted = InsertRows(
      conn, kUpsertHead, 6, kUpsertTail, rows.size(), [&](db::Stmt& st, int first, size_t n) {
        const Stock& r = *rows[n];
        return BindFrom(st, first, r.id, r.product_id, r.stock_fisico, r.stock_logico,
                        created(r.created_at), at(r.updated_at));
      });
  if (!upserted) return again();
  std::vector<const StockHistory*> moves;
  for (const auto& h : out) {
    if (h) moves.push_back(&*h);
  }
  auto recorded =
      InsertRows(conn, kHistoryHead, 12, "", moves.size(), [&](db::Stmt& st, int first, size_t n) {
        const StockHistory& h = *moves[n];
        return BindFrom(st, first, h.id, h.stock_id, h.product_id, h.type, h.quantity,
                        h.stock_anterior, h.stock_actual, h.stock_posterior, h.reference_type,
                        h.reference_id, h.notes, at(h.created_at));
      });
  if (!recorded || !tx->Commit()) return again();
  return out;
}

}  // namespace pos::sqlite
