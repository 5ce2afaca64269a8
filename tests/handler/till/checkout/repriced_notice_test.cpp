// What a payment from a screen that showed an older price is told: each promotion that left,
// changed or came, by name, then the total now.
#include "handler/till/checkout/repriced_notice.h"

#include <gtest/gtest.h>

namespace pos::handler {
namespace {

service::CartPrice Price(int64_t total_pesos, std::vector<service::PromotionShare> shares) {
  service::CartPrice p;
  p.total = money::Amount::FromPesos(total_pesos);
  p.promotions = std::move(shares);
  return p;
}

service::PromotionShare Share(const char* id, const char* name, int64_t pesos) {
  return {id, name, money::Amount::FromPesos(pesos)};
}

TEST(RepricedNotice, NamesWhatChangedAndTheTotalNow) {
  struct Case {
    const char* name;
    service::CartPrice shown, now;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"switched off", Price(4050, {Share("g", "10% Descuento General", 450)}), Price(4500, {}),
       "La promoción 10% Descuento General ya no aplica: el total es ahora $4.500"},
      {"its value changed, under a new name",
       Price(4050, {Share("g", "10% Descuento General", 450)}),
       Price(2250, {Share("g", "Mitad", 2250)}),
       "La promoción Mitad cambió: el total es ahora $2.250"},
      {"a new one", Price(4500, {}), Price(4000, {Share("n", "Quinientos", 500)}),
       "La promoción Quinientos ahora aplica: el total es ahora $4.000"},
      {"one left and another came", Price(4050, {Share("g", "General", 450)}),
       Price(4000, {Share("n", "Quinientos", 500)}),
       "La promoción General ya no aplica, la promoción Quinientos ahora aplica: el total es "
       "ahora $4.000"},
      {"the same shares, another total", Price(4050, {Share("g", "General", 450)}),
       Price(4100, {Share("g", "General", 450)}),
       "Los precios cambiaron: el total es ahora $4.100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RepricedNotice(c.shown, c.now), c.said);
  }
}

}  // namespace
}  // namespace pos::handler
