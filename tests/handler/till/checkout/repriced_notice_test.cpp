// What a payment from a screen that showed an older price is told: each promotion that left,
// changed or came, by name, then the total now.
#include "handler/till/checkout/repriced_notice.h"
#include "handler/till/pos/removed_lines_notice.h"

#include <gtest/gtest.h>

namespace pos::handler {
namespace {

service::CartPrice Price(int64_t total_pesos, std::vector<service::PromotionShare> shares) {
  service::CartPrice p;
  p.total = money::Amount::FromPesos(total_pesos);
  p.promotions = std::move(shares);
  return p;
}

// The id tells promotions apart and the name is what gets printed: below, one id under two names
// counts as a single promotion that changed.
service::PromotionShare Share(const char* id, const char* name, int64_t pesos) {
  return {id, name, money::Amount::FromPesos(pesos)};
}

TEST(RepricedNotice, NamesWhatChangedAndTheTotalNow) {
  struct Case {
    const char* name;
    service::CartPrice shown, now;
    const char* said;
  };
  // Shares are paired by id. One on both sides with another amount has changed and is named as it
  // is called now (Mitad); an id only in shown no longer applies, and one only in now has started
  // to. Departures come before arrivals in the sentence. When the shares are equal but the totals
  // are not, 4050 against 4100, there is no promotion to name and the general wording is used.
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

// A method with its own price names the promotions that make it, and only those.
TEST(MethodTotalText, NamesTheMethodsTotalAndWhatMakesIt) {
  struct Case {
    const char* name;
    service::CartPrice with_method, without;
    const char* said;
  };
  // 5 % of 2300 is 115, which leaves 2185. In the second case General takes 230 with or without
  // the method, so 2300 - 230 = 2070 and debit's 115 brings it to 1955; being on both sides,
  // General is not named. With no share to name, the brackets go too.
  const std::vector<Case> cases = {
      {"the method's own promotion", Price(2185, {Share("d", "5% Descuento Débito", 115)}),
       Price(2300, {}), "Con Débito el total es $2.185 (5% Descuento Débito)"},
      {"a shared promotion left out",
       Price(1955, {Share("g", "General", 230), Share("d", "5% Descuento Débito", 115)}),
       Price(2070, {Share("g", "General", 230)}),
       "Con Débito el total es $1.955 (5% Descuento Débito)"},
      {"nothing to name", Price(2185, {}), Price(2300, {}), "Con Débito el total es $2.185"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MethodTotalText("Débito", c.with_method, c.without), c.said);
  }
}

TEST(RemovedLinesNotice, NamesEachLineAndTheTotalNow) {
  EXPECT_EQ(
      RemovedLinesNotice({"P2 CAT"}, money::Amount::FromPesos(2345)),
      "Se quitó del carrito \"P2 CAT\" (ya no está en el catálogo): el total es ahora $2.345");
  // For several lines the sentence turns plural, with a comma between names and y before the last.
  // A default Amount prints as $0.
  EXPECT_EQ(RemovedLinesNotice({"A", "B", "C"}, money::Amount()),
            "Se quitaron del carrito \"A\", \"B\" y \"C\" (ya no están en el catálogo): el "
            "total es ahora $0");
}

}  // namespace
}  // namespace pos::handler
