// Matching the ERP's items with the till's products.
#include "handler/console/sap/sap_compare.h"

#include <gtest/gtest.h>

namespace pos::handler::admin {
namespace {

sapproducts::Product Item(std::string code, std::string name, double price) {
  sapproducts::Product p;
  p.item_code = std::move(code);
  p.item_name = std::move(name);
  p.price = price;
  p.sales_item = "tYES";
  return p;
}

domain::Product Till(std::string id, std::string sku, std::string barcode, std::string name,
                     int64_t hundredths, bool active = true) {
  domain::Product p;
  p.id = std::move(id);
  p.sku = std::move(sku);
  p.barcode = std::move(barcode);
  p.name = std::move(name);
  p.price = money::Amount(hundredths);
  p.is_active = active;
  return p;
}

TEST(SAPCompareTest, RowsCountersAndOrder) {
  const std::vector<sapproducts::Product> items = {
      Item(" ab1 ", "Cono", 1500),  // matches the till's AB1 by normalised code
      Item("B2", "Vaso", 0.125),    // 13 hundredths: the till has 12
      Item("C3", "Paleta", 0.045),  // 5 hundredths: equal
      Item("D4", "Nuevo", 100),     // the till lacks it
      Item("", "Sin código", 1),    // an empty key never matches
      Item("E5", "Primero", 10),    // replaced in the ERP index by the next one
      Item("e5", "Segundo", 10),
  };
  const std::vector<domain::Product> products = {
      Till("p1", "AB1", "", "Cono POS", 150000),
      Till("p2", "", "b2", "Vaso POS", 12),
      Till("p3", "C3", "", "Paleta POS", 5),
      Till("p4", "AB1", "", "Cono duplicado", 1),  // same SKU: the first keeps it, no own row
      Till("p5", "", "", "Sin códigos", 100),      // listed with an empty code
      Till("p6", "ZZ9", "", "Solo POS", 100),
      Till("p7", "X", "", "Inactivo", 100, /*active=*/false),
      Till("p8", "E5", "", "E POS", 1000),
  };
  const SAPComparison c = CompareSAPWithPOS(items, products);
  EXPECT_EQ(c.stats.total_sap, 7);
  EXPECT_EQ(c.stats.total_pos, 7);
  EXPECT_EQ(c.stats.ok, 4);  // ab1, C3 and both E5 rows (each ERP row finds p8)
  EXPECT_EQ(c.stats.price_mismatch, 1);
  EXPECT_EQ(c.stats.missing_in_pos, 2);
  EXPECT_EQ(c.stats.missing_in_sap, 2);

  std::vector<std::string> order;
  for (const auto& r : c.rows) order.push_back(r.status + "|" + r.code);
  EXPECT_EQ(order,
            (std::vector<std::string>{"No existe en SAP|", "No existe en SAP|ZZ9",
                                      "No existe en POS|D4", "No existe en POS|",
                                      "Precio distinto|B2", "OK|ab1", "OK|C3", "OK|E5", "OK|e5"}));
  const SAPCompareRow& cono = c.rows[5];
  EXPECT_EQ(cono.pos_id, "p1");
  EXPECT_EQ(cono.row_class, "sap-row-ok");
  EXPECT_EQ(c.rows[4].sap_price_cents, 13);
  EXPECT_EQ(c.rows[4].row_class, "sap-row-price");
  EXPECT_EQ(c.rows[6].sap_price_cents, 5);
  EXPECT_EQ(c.rows[0].pos_id, "p5");
  EXPECT_EQ(c.rows[0].row_class, "sap-row-missing-sap");
  EXPECT_EQ(c.rows[2].row_class, "sap-row-missing-pos");
  EXPECT_EQ(c.rows[2].sap_price_cents, 10000);
  for (const auto& r : c.rows) EXPECT_NE(r.pos_id, "p4");
  for (const auto& r : c.rows) EXPECT_NE(r.pos_id, "p7");
}

TEST(SAPCompareTest, CodesNormaliseAndPricesRoundHalfAway) {
  EXPECT_EQ(NormalizeProductCode("  ñu-1 "), "ÑU-1");
  EXPECT_EQ(SAPPriceCents(0.125), 13);
  EXPECT_EQ(SAPPriceCents(0.045), 5);
  EXPECT_EQ(SAPPriceCents(1990), 199000);
  EXPECT_EQ(SAPPriceCents(0), 0);
}

}  // namespace
}  // namespace pos::handler::admin
