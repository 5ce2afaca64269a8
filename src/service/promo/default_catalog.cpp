/*
 * Turns a fixed table of example rows into promotion records and hands them to a store callback
 * that swaps them for the stored ones. The table is constant, and ids and dates are added only
 * when a catalog is built, so each build gives fresh records. A reset builds the complete list
 * first and calls the store once, so the moment passed in fixes every date of the new records.
 */
#include "service/promo/default_catalog.h"

#include <string>

#include "base/id.h"
#include "domain/enums.h"

namespace pos::service {

namespace {

// One table row. Fields a row does not name keep 0, false or empty text, which the conditions read
// as no restriction.
struct Row {
  const char* name;
  std::string_view type;
  int64_t priority;
  int64_t buy = 0;
  int64_t get = 0;
  // The meaning depends on the type: a percentage for the percent and buy-x-get-y kinds, otherwise
  // money in hundredths, so $990 is 99000.
  int64_t value = 0;
  bool stackable = false;
  int64_t min_amount = 0;
  const char* time_start = "";
  const char* time_end = "";
  const char* days = "";
  const char* code = "";
  int64_t per_customer = 0;
  const char* payment_method = "";
};

// For buy-x-get-y the group size is buy plus get: "3x2" has 2 + 1, so one unit in three is
// discounted by 100%. For the n-for-price row, buy is the whole group (3), and for the quantity
// discount it is the minimum number of units (4). The pack row carries no products, and PackPrice
// grants nothing until at least two are listed.
const Row kRows[] = {
    {.name = "2x1 (lleva 2, paga 1)",
     .type = domain::kPromotionBuyXGetY,
     .priority = 100,
     .buy = 1,
     .get = 1,
     .value = 100},
    {.name = "3x2 (lleva 3, paga 2)",
     .type = domain::kPromotionBuyXGetY,
     .priority = 100,
     .buy = 2,
     .get = 1,
     .value = 100},
    {.name = "Segunda unidad al 50%",
     .type = domain::kPromotionBuyXGetY,
     .priority = 95,
     .buy = 1,
     .get = 1,
     .value = 50},
    {.name = "Segunda unidad a $990",
     .type = domain::kPromotionSecondUnitPrice,
     .priority = 95,
     .buy = 1,
     .get = 1,
     .value = 99000},
    {.name = "3 x $5.000 (precio fijo)",
     .type = domain::kPromotionNForPrice,
     .priority = 90,
     .buy = 3,
     .value = 500000},
    {.name = "Pack a precio fijo",
     .type = domain::kPromotionPackPrice,
     .priority = 90,
     .value = 999000},
    {.name = "Descuento por cantidad (4+ unidades = 15%)",
     .type = domain::kPromotionQuantityDiscount,
     .priority = 85,
     .buy = 4,
     .value = 15},
    {.name = "10% de descuento", .type = domain::kPromotionPercentage, .priority = 60, .value = 10},
    {.name = "$1.000 de descuento (mín. $10.000)",
     .type = domain::kPromotionFixedAmount,
     .priority = 60,
     .value = 100000,
     .min_amount = 1000000},
    {.name = "Happy hour 17:00\u201319:00 (15%)",
     .type = domain::kPromotionTimeRange,
     .priority = 40,
     .value = 15,
     .stackable = true,
     .time_start = "17:00",
     .time_end = "19:00"},
    {.name = "Lunes y martes 10%",
     .type = domain::kPromotionDayOfWeek,
     .priority = 40,
     .value = 10,
     .stackable = true,
     .days = "1,2"},
    {.name = "Código BIENVENIDA (10%)",
     .type = domain::kPromotionPromoCode,
     .priority = 30,
     .value = 10,
     .code = "BIENVENIDA",
     .per_customer = 1},
    {.name = "Cliente identificado 5%",
     .type = domain::kPromotionCustomer,
     .priority = 20,
     .value = 5,
     .stackable = true},
    {.name = "Pago con débito 5%",
     .type = domain::kPromotionPaymentMethod,
     .priority = 20,
     .value = 5,
     .stackable = true,
     .payment_method = "debit"},
};

}  // namespace

Time PlusOneYear(const Time& t) {
  Civil c = t.ToCivil();
  // The day number carries an impossible date over to a real one: 29 February 2024 asks for 29
  // February 2025 and comes back as 1 March 2025.
  int64_t days = DaysFromCivil(c.year + 1, c.month, c.day);
  CivilFromDays(days, c.year, c.month, c.day);
  // A time in the local zone is rebuilt from its clock reading, since the zone's offset may differ
  // a year later. If that fails, or the time is in another zone, the original offset and zone are
  // kept.
  if (t.Identical(t.Local())) {
    if (auto local = Time::FromLocalCivil(c)) return *local;
  }
  return Time::FromCivil(c, t.Offset(), t.Zone());
}

std::vector<domain::Promotion> DefaultPromotionCatalog(const Time& now) {
  // Worked out once, so all records share the same end.
  const Time until = PlusOneYear(now);
  std::vector<domain::Promotion> out;
  out.reserve(std::size(kRows));
  for (const Row& row : kRows) {
    // Fields that no row carries, such as the product and category lists, keep the defaults of
    // domain::Promotion.
    domain::Promotion p;
    p.id = NewID();
    p.name = row.name;
    p.type = std::string(row.type);
    p.priority = row.priority;
    p.buy_quantity = row.buy;
    p.get_quantity = row.get;
    p.value = row.value;
    p.stackable = row.stackable;
    p.min_amount = money::Amount(row.min_amount);
    p.time_start = row.time_start;
    p.time_end = row.time_end;
    p.days_of_week = row.days;
    p.promo_code = row.code;
    p.usage_limit_per_customer = row.per_customer;
    p.payment_method = row.payment_method;
    // Nothing from the catalog applies to sales until someone switches it on.
    p.is_active = false;
    p.valid_from = now;
    p.valid_until = until;
    p.created_at = now;
    p.updated_at = now;
    out.push_back(std::move(p));
  }
  return out;
}

pos::Result<PromotionResetCounts> ResetPromotionsToDefaults(const ReplaceAllPromotions& replace_all,
                                                            const Time& now) {
  std::vector<domain::Promotion> defaults = DefaultPromotionCatalog(now);
  auto deleted = replace_all(defaults);
  if (!deleted) return std::unexpected(deleted.error());
  // The callback takes the list as const, so its size is still the number of records handed over.
  return PromotionResetCounts{*deleted, static_cast<int64_t>(defaults.size())};
}

}  // namespace pos::service
