/*
 * Stores promotion rules and their usage counters through mt_db_, and the discounts and customer
 * uses of sales through tx_db_. Rule reads build their SQL with SelectPromotions and turn rows
 * into records with ScanPromotion; inserts go through InsertPromotion, which relies on the same
 * column order. Methods that take a connection or a transaction do their work inside the caller's
 * unit, while the others obtain their own connection. No transaction spans both databases, so a
 * use row and the counter it belongs to are two separate writes.
 */
#include "repository/sqlite/promotion_repository.h"

#include "base/text.h"
#include "base/time.h"

#include <optional>
#include <string>

#include "domain/errors.h"
#include "repository/sqlite/sale_tx.h"

namespace pos::sqlite {
namespace {

// This order is a contract: ScanPromotion reads the columns by position, 0 to 29, and
// InsertPromotion binds its values in the same sequence. A column added in the middle shifts every
// later index, so all three must change together. Update keeps a column list of its own.
constexpr std::string_view kPromotionColumns =
    "id, name, type, value, buy_quantity, get_quantity, promo_code, payment_method, "
    "days_of_week, time_start, time_end, min_amount, max_discount, product_ids, category_ids, "
    "is_active, priority, stackable, usage_limit, usage_limit_per_customer, usage_count, "
    "exclude_with, require_vip, apply_mode, exclude_addons, applies_to, valid_from, valid_until, "
    "created_at, updated_at";

// Columns added by upgrades read as 0 or empty when NULL, and a NULL validity bound means no
// bound: one such row must never stop every checkout. Anything else NULL fails the read.
domain::Promotion ScanPromotion(db::Row& r) {
  domain::Promotion p;
  p.id = r.Text(0);
  p.name = r.Text(1);
  p.type = r.Text(2);
  p.value = r.Int(3);
  p.buy_quantity = r.Int(4);
  p.get_quantity = r.Int(5);
  p.promo_code = r.Text(6);
  p.payment_method = r.Text(7);
  p.days_of_week = r.Text(8);
  p.time_start = r.Text(9);
  p.time_end = r.Text(10);
  p.min_amount = r.Money(11);
  p.max_discount = r.Money(12);
  p.product_ids = r.Text(13);
  p.category_ids = r.Text(14);
  p.is_active = r.Flag(15);
  p.priority = r.Int(16);
  p.stackable = r.Flag(17);
  // A NULL limit comes out as 0, which TryIncrementUsage also takes to mean unlimited.
  p.usage_limit = r.IntOrZero(18);
  p.usage_limit_per_customer = r.IntOrZero(19);
  p.usage_count = r.IntOrZero(20);
  p.exclude_with = r.TextOrEmpty(21);
  p.require_vip = r.FlagOrFalse(22);
  p.apply_mode = r.TextOrEmpty(23);
  p.exclude_addons = r.FlagOrFalse(24);
  p.applies_to = r.TextOrEmpty(25);
  // The counterpart of Bound: a bound stored as NULL returns as the zero time, so reading a
  // promotion and writing it back keeps it open-ended.
  p.valid_from = r.TimestampOrZero(26);
  p.valid_until = r.TimestampOrZero(27);
  p.created_at = r.Timestamp(28);
  p.updated_at = r.Timestamp(29);
  return p;
}

// A zero time becomes an empty optional, bound as NULL, so that an absent limit is never stored as
// a real date.
std::optional<Time> Bound(const Time& t) {
  if (t.IsZero()) return std::nullopt;
  return t;
}

// The tail carries the WHERE and ORDER BY text and is pasted in as it stands; values belong in its
// ? parameters.
std::string SelectPromotions(std::string_view tail) {
  return "SELECT " + std::string(kPromotionColumns) + " FROM promotions " + std::string(tail);
}

// Runs on whatever connection it is given and opens no transaction, so CreateAll and ReplaceAll
// can call it repeatedly within theirs. The usage count is taken from the record, not started at
// 0.
Status InsertPromotion(db::Conn& c, const domain::Promotion& p) {
  // The 30 placeholders must match the number of names in kPromotionColumns, or SQLite refuses to
  // prepare the statement. The text is built on first use and then reused.
  static const std::string sql = "INSERT INTO promotions (" + std::string(kPromotionColumns) +
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                 "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  return c.Exec(sql, p.id, p.name, p.type, p.value, p.buy_quantity, p.get_quantity, p.promo_code,
                p.payment_method, p.days_of_week, p.time_start, p.time_end, p.min_amount,
                p.max_discount, p.product_ids, p.category_ids, p.is_active, p.priority, p.stackable,
                p.usage_limit, p.usage_limit_per_customer, p.usage_count, p.exclude_with,
                p.require_vip, p.apply_mode, p.exclude_addons, p.applies_to, Bound(p.valid_from),
                Bound(p.valid_until), p.created_at, p.updated_at);
}

// One statement is prepared and run again for each row, all within one transaction, so an error at
// any row undoes the earlier ones.
Status InsertApplied(db::Conn& c, const std::vector<domain::AppliedPromotion>& applied) {
  if (applied.empty()) return Ok();
  return c.WithTx([&](db::Conn& conn) -> Status {
    auto st = conn.Prepare(
        "INSERT INTO applied_promotions (id, sale_id, sale_item_id, promotion_id, "
        "promotion_name, discount_amount, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!st) return std::unexpected(st.error());
    for (const auto& a : applied) {
      // Declared inside the loop so that a row without a line id binds NULL and cannot inherit the
      // id of the row before.
      std::optional<std::string> line;
      if (!a.sale_item_id.empty()) line = a.sale_item_id;
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset must come before BindAll.
      if (auto s = st->Reset(); !s) return s;
      if (auto s = st->BindAll(a.id, a.sale_id, line, a.promotion_id, a.promotion_name,
                               a.discount_amount, a.created_at);
          !s) {
        return s;
      }
      if (auto n = st->Run(); !n) return std::unexpected(n.error());
    }
    return Ok();
  });
}

// The row id is derived, not random: sale "S1" with promotion "P9" gives "S1:P9", and the same
// pair always gives the same id.
Status InsertUsage(db::Conn& c, const std::string& promotion_id, const std::string& customer_id,
                   const std::string& sale_id) {
  return c.Exec(
      "INSERT INTO promotion_usages (id, promotion_id, customer_id, sale_id, created_at) VALUES "
      "(?, ?, ?, ?, ?)",
      sale_id + ":" + promotion_id, promotion_id, customer_id, sale_id, Time::Now());
}

}  // namespace

Result<int64_t> PromotionRepository::CountCustomerUsage(const std::string& promotion_id,
                                                        const std::string& customer_id) {
  if (customer_id.empty()) return 0;
  return tx_db_.QueryInt(
      "SELECT COUNT(*) FROM promotion_usages WHERE promotion_id = ? AND customer_id = ?",
      promotion_id, customer_id);
}

Status PromotionRepository::Create(const domain::Promotion& p) {
  return mt_db_.WithConn([&](db::Conn& c) { return InsertPromotion(c, p); });
}

Status PromotionRepository::CreateAll(const std::vector<domain::Promotion>& promotions) {
  return mt_db_.WithConn([&](db::Conn& c) {
    // Returning the first failed insert from this callback is what abandons the whole set.
    return c.WithTx([&](db::Conn& tx) -> Status {
      for (const domain::Promotion& p : promotions) {
        if (auto st = InsertPromotion(tx, p); !st) return st;
      }
      return Ok();
    });
  });
}

Status PromotionRepository::Delete(const std::string& id) {
  return mt_db_.Exec("DELETE FROM promotions WHERE id = ?", id);
}

Result<std::vector<domain::Promotion>> PromotionRepository::GetActive() {
  // The id breaks ties between equal priorities, so the order is the same on every read.
  static const std::string sql = SelectPromotions("WHERE is_active = 1 ORDER BY priority DESC, id");
  return mt_db_.QueryList(sql, ScanPromotion);
}

Result<std::vector<domain::Promotion>> PromotionRepository::GetAll() {
  static const std::string sql = SelectPromotions("ORDER BY priority DESC, name");
  return mt_db_.QueryList(sql, ScanPromotion);
}

Result<domain::Promotion> PromotionRepository::GetByCode(const std::string& code) {
  // Blanks and letter case do not tell codes apart (PromoCodeKey); two stored codes that meet
  // under that rule resolve to the one the engine would weigh first.
  static const std::string sql = SelectPromotions(
      "WHERE lower(trim(promo_code, char(32, 9, 10, 11, 12, 13))) = ? AND promo_code <> '' "
      "AND is_active = 1 ORDER BY priority DESC, id");
  // The key must follow the same rule as the SQL: a stored " Promo10 " is compared as "promo10".
  // The characters are listed because SQLite's trim removes only spaces by default.
  const std::string key = domain::PromoCodeKey(code);
  // A blank code can match nothing, so it gets the same answer as an unknown one without a query.
  if (key.empty()) return std::unexpected(domain::ErrNoRows());
  return mt_db_.QueryOne(sql, ScanPromotion, key);
}

Result<domain::Promotion> PromotionRepository::GetByID(const std::string& id) {
  static const std::string sql = SelectPromotions("WHERE id = ?");
  return mt_db_.QueryOne(sql, ScanPromotion, id);
}

Status PromotionRepository::IncrementUsage(const std::string& id) {
  return mt_db_.WithConn([&](db::Conn& c) { return IncrementUsage(c, id); });
}

Status PromotionRepository::IncrementUsage(db::Conn& mt, const std::string& id) {
  return mt.Exec(
      "UPDATE promotions SET usage_count = COALESCE(usage_count,0) + 1, updated_at = ? "
      "WHERE id = ?",
      Time::Now(), id);
}

Result<bool> PromotionRepository::TryIncrementUsage(const std::string& id) {
  return mt_db_.WithConn([&](db::Conn& c) { return TryIncrementUsage(c, id); });
}

// The limit test and the increment are one UPDATE, and the number of changed rows is the answer.
// With limit 5 and count 4 the row matches, the count becomes 5 and the result is true; the next
// call finds 5 < 5 false, changes no row and gives false. A limit of NULL, 0 or less always
// passes, and a NULL count is taken as 0.
Result<bool> PromotionRepository::TryIncrementUsage(db::Conn& mt, const std::string& id) {
  auto n = mt.ExecChanges(
      "UPDATE promotions SET usage_count = COALESCE(usage_count,0) + 1, updated_at = ? "
      "WHERE id = ? AND (COALESCE(usage_limit,0) <= 0 OR COALESCE(usage_count,0) < usage_limit)",
      Time::Now(), id);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

Status PromotionRepository::RecordCustomerUsage(const std::string& promotion_id,
                                                const std::string& customer_id,
                                                const std::string& sale_id) {
  auto st = tx_db_.WithConn(
      [&](db::Conn& c) { return InsertUsage(c, promotion_id, customer_id, sale_id); });
  // A use that could not be stored is not counted.
  if (!st) return st;
  return IncrementUsage(promotion_id);
}

Status PromotionRepository::InsertCustomerUsage(db::Tx& tx, const std::string& promotion_id,
                                                const std::string& customer_id,
                                                const std::string& sale_id) {
  // Resolves the caller's open transaction to its connection; an error here returns before
  // anything is written. Committing remains the caller's task.
  auto conn = CallerTxConn(tx_db_, tx);
  if (!conn) return std::unexpected(conn.error());
  return InsertUsage(**conn, promotion_id, customer_id, sale_id);
}

Status PromotionRepository::SaveApplied(const std::vector<domain::AppliedPromotion>& applied) {
  // Returns before a connection is requested; InsertApplied repeats the test for the overload that
  // works in a caller's transaction.
  if (applied.empty()) return Ok();
  return tx_db_.WithConn([&](db::Conn& c) { return InsertApplied(c, applied); });
}

Status PromotionRepository::SaveApplied(db::Tx& tx,
                                        const std::vector<domain::AppliedPromotion>& applied) {
  auto conn = CallerTxConn(tx_db_, tx);
  if (!conn) return std::unexpected(conn.error());
  return InsertApplied(**conn, applied);
}

// The usage count is left out so that saving an edited record cannot overwrite uses counted since
// it was read. Values are bound by position, with the id last for the WHERE.
Status PromotionRepository::Update(const domain::Promotion& p) {
  return mt_db_.Exec(
      "UPDATE promotions SET name=?, type=?, value=?, buy_quantity=?, get_quantity=?, "
      "promo_code=?, payment_method=?, days_of_week=?, time_start=?, time_end=?, min_amount=?, "
      "max_discount=?, product_ids=?, category_ids=?, is_active=?, priority=?, stackable=?, "
      "usage_limit=?, usage_limit_per_customer=?, exclude_with=?, require_vip=?, apply_mode=?, "
      "exclude_addons=?, applies_to=?, valid_from=?, valid_until=?, updated_at=? "
      "WHERE id=?",
      p.name, p.type, p.value, p.buy_quantity, p.get_quantity, p.promo_code, p.payment_method,
      p.days_of_week, p.time_start, p.time_end, p.min_amount, p.max_discount, p.product_ids,
      p.category_ids, p.is_active, p.priority, p.stackable, p.usage_limit,
      p.usage_limit_per_customer, p.exclude_with, p.require_vip, p.apply_mode, p.exclude_addons,
      p.applies_to, Bound(p.valid_from), Bound(p.valid_until), Time::Now(), p.id);
}

// The delete comes first so that incoming promotions may reuse stored ids. An empty list simply
// clears the table, and usage counts afterwards are those of the given records.
Result<int64_t> PromotionRepository::ReplaceAll(const std::vector<domain::Promotion>& promotions) {
  return mt_db_.WithTx([&](db::Conn& c) -> Result<int64_t> {
    auto deleted = c.ExecChanges("DELETE FROM promotions");
    if (!deleted) return std::unexpected(deleted.error());
    for (const auto& p : promotions) {
      if (auto s = InsertPromotion(c, p); !s) {
        return Fail("creating promotion " + text::Quote(p.name), s.error());
      }
    }
    return *deleted;
  });
}

}  // namespace pos::sqlite
