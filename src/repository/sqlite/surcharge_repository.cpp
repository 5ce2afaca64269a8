/*
 * Keeps ice-cream prices by SKU and size, where rows of the size kSurchargeSizeFactor play a part
 * of their own: GetSize and SizePricedSKUs pass over them, while FactorBase and FactorSKUs read
 * nothing else. Lookups of a single price go through FindPrice, which tells a missing row from a
 * failed read and leaves each caller to decide what a missing row means.
 */
#include "repository/sqlite/surcharge_repository.h"

#include "base/time.h"
#include "domain/enums.h"
#include "domain/errors.h"
#include "platform/db/conn.h"

namespace pos::sqlite {

namespace {

constexpr std::string_view kPriceOf =
    "SELECT price_cents FROM icecream_surcharges WHERE sku = ? AND size = ?";

// The price of one row, or nullopt when there is none.
Result<std::optional<money::Amount>> FindPrice(const db::MtDB& db, const std::string& sku,
                                               std::string_view size) {
  auto r = db.QueryOne(
      kPriceOf, [](db::Row& row) { return row.Money(0); }, sku, size);
  if (r) return std::optional<money::Amount>(*r);
  // A missing row is an answer, not a failure; other errors go on to the caller.
  if (r.error().Is(domain::ErrNoRows())) return std::optional<money::Amount>();
  return std::unexpected(r.error());
}

}  // namespace

Result<std::vector<domain::IceCreamSurcharge>> IceCreamSurchargeRepository::List() {
  // The size CHECK also admits the other size profiles; they sort after triple by name, so the
  // order stays total.
  return db_.QueryList(
      "SELECT sku, size, price_cents FROM icecream_surcharges ORDER BY sku, "
      "CASE size WHEN 'simple' THEN 1 WHEN 'doble' THEN 2 WHEN 'triple' THEN 3 ELSE 99 END, size",
      [](db::Row& r) {
        domain::IceCreamSurcharge s;
        s.sku = r.Text(0);
        s.size = r.Text(1);
        s.price = r.Money(2);
        return s;
      });
}

// Includes a SKU whose only row is the factor one; without an ORDER BY the order is not promised.
Result<std::vector<std::string>> IceCreamSurchargeRepository::ListSKUs() {
  return db_.QueryList("SELECT DISTINCT sku FROM icecream_surcharges",
                       [](db::Row& r) { return r.Text(0); });
}

Result<money::Amount> IceCreamSurchargeRepository::Get(const std::string& sku,
                                                       const std::string& size) {
  auto p = FindPrice(db_, sku, size);
  if (!p) return std::unexpected(p.error());
  // A missing row becomes a default Amount, which the caller cannot tell from a stored price of
  // that value; GetSize keeps the two apart.
  return p->value_or(money::Amount());
}

Result<SurchargePrice> IceCreamSurchargeRepository::GetSize(const std::string& sku,
                                                            const std::string& size) {
  // The factor row is not the price of a size, so asking for it here finds nothing, without a
  // query.
  if (sku.empty() || size.empty() || size == domain::kSurchargeSizeFactor) return SurchargePrice{};
  auto p = FindPrice(db_, sku, size);
  if (!p) return std::unexpected(p.error());
  if (!*p) return SurchargePrice{};
  // The flag says a row was found: a stored price of 0 still counts here, unlike in FactorBase.
  return SurchargePrice{**p, true};
}

// A SKU with a factor row and a 'simple' row is in the set; one with the factor row alone is not.
Result<std::set<std::string>> IceCreamSurchargeRepository::SizePricedSKUs() {
  auto list = db_.QueryList(
      "SELECT DISTINCT sku FROM icecream_surcharges WHERE size != ?",
      [](db::Row& r) { return r.Text(0); }, domain::kSurchargeSizeFactor);
  if (!list) return std::unexpected(list.error());
  return std::set<std::string>(list->begin(), list->end());
}

Result<SurchargePrice> IceCreamSurchargeRepository::FactorBase(const std::string& sku) {
  auto p = FindPrice(db_, sku, domain::kSurchargeSizeFactor);
  if (!p) return std::unexpected(p.error());
  // A factor price that is not positive counts as none, which matches the price_cents > 0 of
  // FactorSKUs; change both together.
  if (!*p || !(*p)->IsPositive()) return SurchargePrice{};
  return SurchargePrice{**p, true};
}

Result<std::map<std::string, money::Amount>> IceCreamSurchargeRepository::FactorSKUs() {
  auto list = db_.QueryList(
      "SELECT sku, price_cents FROM icecream_surcharges WHERE size = ? AND price_cents > 0",
      [](db::Row& r) { return std::pair<std::string, money::Amount>(r.Text(0), r.Money(1)); },
      domain::kSurchargeSizeFactor);
  if (!list) return std::unexpected(list.error());
  // The upsert's conflict key allows one row per SKU and size, so with the size fixed no SKU comes
  // twice and the map drops nothing.
  return std::map<std::string, money::Amount>(list->begin(), list->end());
}

Status IceCreamSurchargeRepository::Upsert(const std::string& sku, const std::string& size,
                                           money::Amount price) {
  // One clock reading for both columns, so a new row starts with equal times. On a conflict
  // created_at is not in the SET list and keeps its first value.
  const Time now = Time::Now();
  return db_.Exec(
      "INSERT INTO icecream_surcharges (sku, size, price_cents, created_at, updated_at) VALUES "
      "(?, ?, ?, ?, ?)\n"
      "\t\t ON CONFLICT(sku, size) DO UPDATE SET price_cents = excluded.price_cents, "
      "updated_at = excluded.updated_at",
      sku, size, price, now, now);
}

// Removes one size only; the SKU's other rows, the factor one included, stay.
Status IceCreamSurchargeRepository::Delete(const std::string& sku, const std::string& size) {
  return db_.Exec("DELETE FROM icecream_surcharges WHERE sku = ? AND size = ?", sku, size);
}

}  // namespace pos::sqlite
