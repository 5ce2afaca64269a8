/*
 * Keeps events in outbox_events, where an empty (NULL) sent_at is what makes an event pending. An
 * event is inserted, offered by the queue reads, and then marked with the outcome of its attempt:
 * a send time takes it out of the queues, a failure only raises its counters. Two counters steer
 * the push: retries grows with each failed attempt and sets the order, refusals grows only when
 * the event itself is refused and decides when it is set aside. The summary uses the same
 * threshold as the queue, so both agree on which events are set aside.
 */
#include "repository/sqlite/outbox_repository.h"

#include <string>

#include "repository/sqlite/sale_tx.h"

namespace pos::sqlite {
namespace {

// The order matters: ScanEvent reads these columns by position, and the queries that return whole
// events share this list.
constexpr std::string_view kEventColumns =
    "id, aggregate_id, event_type, payload, created_at, sent_at, retries, last_error";

domain::OutboxEvent ScanEvent(db::Row& r) {
  domain::OutboxEvent e;
  e.id = r.Text(0);
  e.aggregate_id = r.Text(1);
  e.event_type = r.Text(2);
  e.payload = r.Text(3);
  e.created_at = r.Timestamp(4);
  e.sent_at = r.OptTimestamp(5);
  e.retries = r.Int(6);
  e.last_error = r.Text(7);
  return e;
}

// Leaves out sent_at, retries, refusals and last_error, so a new event starts with the table's
// defaults for them.
Status InsertEvent(db::Conn& c, const domain::OutboxEvent& e) {
  return c.Exec(
      "INSERT INTO outbox_events (id, aggregate_id, event_type, payload, created_at) VALUES (?, "
      "?, ?, ?, ?)",
      e.id, e.aggregate_id, e.event_type, e.payload, e.created_at);
}

}  // namespace

Status OutboxRepository::Create(const domain::OutboxEvent& e) {
  return db_.WithConn([&](db::Conn& c) { return InsertEvent(c, e); });
}

// Runs on the connection of the caller's transaction, so commit and rollback stay with the caller.
// If that connection cannot be had, nothing is written.
Status OutboxRepository::Create(db::Tx& tx, const domain::OutboxEvent& e) {
  auto conn = CallerTxConn(db_, tx);
  if (!conn) return std::unexpected(conn.error());
  return InsertEvent(**conn, e);
}

// rowid settles events with the same created_at, so they come out in a stable order.
Result<std::vector<domain::OutboxEvent>> OutboxRepository::GetPending(int64_t limit) {
  static const std::string sql = "SELECT " + std::string(kEventColumns) +
                                 " FROM outbox_events WHERE sent_at IS NULL ORDER BY created_at, "
                                 "rowid LIMIT ?";
  return db_.QueryList(sql, ScanEvent, limit);
}

// An event stored with an empty payload gives the same "" as no event at all.
Result<std::string> OutboxRepository::LatestPayload(const std::string& aggregate_id,
                                                    const std::string& type) {
  auto rows = db_.QueryList(
      "SELECT payload FROM outbox_events WHERE aggregate_id = ? AND event_type = ? ORDER BY "
      "created_at DESC, rowid DESC LIMIT 1",
      [](db::Row& r) { return r.Text(0); }, aggregate_id, type);
  if (!rows) return std::unexpected(rows.error());
  return rows->empty() ? std::string() : rows->front();
}

Result<std::vector<domain::OutboxEvent>> OutboxRepository::ListByEventTypes(
    const std::vector<std::string>& types, int64_t limit) {
  if (types.empty()) return std::vector<domain::OutboxEvent>{};
  std::string sql =
      "SELECT " + std::string(kEventColumns) + " FROM outbox_events WHERE event_type IN (";
  // One placeholder per type: three types give "?, ?, ?", and the limit is then bound as the
  // fourth value. The varying number of values is why this statement is prepared and bound by
  // hand.
  for (size_t i = 0; i < types.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ") ORDER BY created_at DESC, rowid DESC LIMIT ?";
  return db_.WithConn([&](db::Conn& c) -> Result<std::vector<domain::OutboxEvent>> {
    auto st = c.Prepare(sql);
    if (!st) return std::unexpected(st.error());
    int pos = 0;
    for (const auto& t : types) {
      if (auto b = st->Bind(++pos, t); !b) return std::unexpected(b.error());
    }
    // Without the fallback, SQLite would take a negative limit as no limit and 0 as no rows.
    if (auto b = st->Bind(++pos, limit > 0 ? limit : int64_t{500}); !b) {
      return std::unexpected(b.error());
    }
    std::vector<domain::OutboxEvent> out;
    for (;;) {
      auto more = st->Step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return out;
      db::Row row = st->CurrentRow();
      auto e = ScanEvent(row);
      // The getters report a bad column through the row, so it is checked once after the scan and
      // before the event is kept.
      if (!row.Ok()) return std::unexpected(row.Status().error());
      out.push_back(std::move(e));
    }
  });
}

// Leaves refusals alone, so failures of the link alone never set an event aside.
Status OutboxRepository::MarkFailed(const std::string& id, const std::string& error_text) {
  return db_.Exec(
      "UPDATE outbox_events SET retries = retries + 1, last_error = ?, last_attempt_at = "
      "datetime('now') WHERE id = ?",
      error_text, id);
}

Status OutboxRepository::MarkSent(const std::string& id) {
  return db_.Exec("UPDATE outbox_events SET sent_at = datetime('now') WHERE id = ?", id);
}

// The event gets the database's clock and the sale the caller's time, so the two stamps can
// differ.
Status OutboxRepository::MarkSentAndSynced(const std::string& id, const std::string& sale_id,
                                           const Time& synced_at) {
  return db_.WithTx([&](db::Conn& c) -> Status {
    if (auto st = c.Exec("UPDATE outbox_events SET sent_at = datetime('now') WHERE id = ?", id);
        !st) {
      return st;
    }
    return c.Exec("UPDATE sales SET synced_at = ? WHERE id = ?", synced_at, sale_id);
  });
}

// ?1 is bound once and used twice. With the threshold at 5, an event with 4 refusals is always
// eligible, while one with 5 that was last tried 40 minutes ago is left out. The comparison in
// ORDER BY yields 0 or 1, which puts set-aside events last. last_attempt_at is compared as text,
// so it must keep the format that datetime() writes.
Result<std::vector<domain::OutboxEvent>> OutboxRepository::GetPushQueue(int64_t limit) {
  // Set-aside events come last, and only once their last attempt is an hour old.
  static const std::string sql =
      "SELECT " + std::string(kEventColumns) +
      " FROM outbox_events WHERE sent_at IS NULL AND (refusals < ?1 OR last_attempt_at IS NULL "
      "OR last_attempt_at <= datetime('now', '-1 hour')) ORDER BY refusals >= ?1, retries, "
      "created_at, rowid LIMIT ?2";
  return db_.QueryList(sql, ScanEvent, kSetAsideRefusals, limit);
}

// The count is read back in the same transaction as the update, so it includes this refusal: an
// event that had 4 returns 5 and is set aside from now on.
Result<int64_t> OutboxRepository::MarkRefused(const std::string& id,
                                              const std::string& error_text) {
  return db_.WithTx([&](db::Conn& c) -> Result<int64_t> {
    auto st = c.Exec(
        "UPDATE outbox_events SET retries = retries + 1, refusals = refusals + 1, last_error = ?, "
        "last_attempt_at = datetime('now') WHERE id = ?",
        error_text, id);
    if (!st) return std::unexpected(st.error());
    auto n = c.QueryInt("SELECT refusals FROM outbox_events WHERE id = ?", id);
    if (!n && n.error().Is(db::ErrNoRows())) return int64_t{0};
    return n;
  });
}

Result<domain::OutboxSummary> OutboxRepository::Summary() {
  return db_.WithConn([&](db::Conn& c) -> Result<domain::OutboxSummary> {
    domain::OutboxSummary out;
    // Each comparison counts as 1 or 0: refusals of 0, 4 and 5 give 2 pending and 1 set aside.
    // COALESCE is needed because SUM over no rows is NULL.
    auto counts = c.QueryOne(
        "SELECT COALESCE(SUM(refusals < ?1), 0), COALESCE(SUM(refusals >= ?1), 0) FROM "
        "outbox_events WHERE sent_at IS NULL",
        [](db::Row& r) {
          return std::pair{r.Int(0), r.Int(1)};
        },
        kSetAsideRefusals);
    if (!counts) return std::unexpected(counts.error());
    out.pending = counts->first;
    out.set_aside = counts->second;
    // MIN gives one row even when nothing matches, with NULL in it, so an empty queue is no error
    // here. Sales that are set aside count too.
    auto oldest = c.QueryOne(
        "SELECT MIN(created_at) FROM outbox_events WHERE sent_at IS NULL AND event_type = "
        "'sale_completed'",
        [](db::Row& r) { return r.OptTimestamp(0); });
    if (!oldest) return std::unexpected(oldest.error());
    out.oldest_pending_sale = *oldest;
    auto last = c.QueryOne(
        "SELECT last_error FROM outbox_events WHERE sent_at IS NULL AND last_error <> '' ORDER "
        "BY last_attempt_at DESC, rowid DESC LIMIT 1",
        [](db::Row& r) { return r.Text(0); });
    // Finding no row only means that no unsent event has an error, so last_error keeps its
    // default; other errors end the summary.
    if (last) {
      out.last_error = *last;
    } else if (!last.error().Is(db::ErrNoRows())) {
      return std::unexpected(last.error());
    }
    return out;
  });
}

}  // namespace pos::sqlite
