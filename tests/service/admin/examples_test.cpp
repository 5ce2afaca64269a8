// The example catalogue of the help page: exact products, groups and messages, once.
#include <gtest/gtest.h>

#include "platform/db/conn.h"
#include "service/admin/admin_fixture.h"

namespace pos::service::testing {
namespace {

// One line of the product listing. The defaulted comparison covers all the fields, so a difference
// in a colour or a stock figure fails a test as surely as a missing product.
struct Row {
  std::string sku, name, type, color, category;
  int64_t price, stock;
  bool operator==(const Row&) const = default;
};

// Lets gtest print the differing rows as readable text when a comparison of row lists fails.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.sku << "|" << r.name << "|" << r.type << "|" << r.color << "|" << r.category << "|"
            << r.price << "|" << r.stock;
}

class ExamplesTest : public AdminTest {
 protected:
  // Reads the rows straight from the tables, ordered by SKU so that whole lists can be compared.
  // The LEFT JOIN keeps a product that has no stock row, and IntOrZero then reads its null stock
  // as 0 instead of losing the product from the list.
  std::vector<Row> Products() {
    return Must(mt_.QueryList(
        "SELECT p.sku, p.name, p.type, p.color, c.name, p.price, s.stock_fisico FROM products p "
        "JOIN categories c ON c.id = p.category_id LEFT JOIN stock s ON s.product_id = p.id "
        "ORDER BY p.sku",
        [](db::Row& r) {
          return Row{r.Text(0), r.Text(1), r.Text(2),     r.Text(3),
                     r.Text(4), r.Int(5),  r.IntOrZero(6)};
        }));
  }
  std::string Seed(const std::string& kind) { return Must(admin_->SeedExampleProducts(kind)); }
};

TEST_F(ExamplesTest, SimpleTwiceGivesOneProductAndTheSameMessage) {
  // The second pass must neither fail nor add a row: the list checked after the loop still holds
  // one product.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Seed("simple"), "Producto simple creado en categoría 'Ejemplos'");
  }
  const std::vector<Row> want = {
      {"EJ-SIMPLE-001", "Ejemplo Bebida 500ml", "simple", "#10B981", "Ejemplos", 150000, 100}};
  EXPECT_EQ(Products(), want);
  // The opening stock of 100 is set without a movement, unlike stock given to CreateProduct.
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM stock_history"), 0);
  // The query has no WHERE, so it counts on the example category being the only one in the table.
  EXPECT_EQ(
      Must(mt_.WithConn([](db::Conn& c) {
        return c.QueryText("SELECT color || ' ' || icon || ' ' || sort_order FROM categories");
      })),
      "#6366F1 \xF0\x9F\x9F\xA2 500");
}

TEST_F(ExamplesTest, ConfigurableWithItsGroupsOnceThenRefused) {
  EXPECT_EQ(Seed("configurable"),
            "Producto configurable 'Ejemplo Café Configurable' creado con 2 grupos de "
            "modificadores");
  // Taken between the two calls, so the later comparison shows that the repeated call changed
  // nothing in the master database.
  const auto snapshot = db::testing::Snapshot(*Must(mt_.Acquire()));
  // The scenario name is matched without its outer blanks and capitals. The answer that the
  // product exists comes back as a successful result, not as an error.
  EXPECT_EQ(Seed(" Configurable "), "Producto configurable ya existe (SKU EJ-CONFIG-001)");
  EXPECT_EQ(db::testing::Snapshot(*Must(mt_.Acquire())), snapshot);

  const std::vector<Row> want = {{"EJ-CONFIG-001", "Ejemplo Café Configurable", "configurable",
                                  "#F59E0B", "Ejemplos", 150000, 100}};
  EXPECT_EQ(Products(), want);
  // Packs each option into one string. "Tamaño:111:Mediano:50000:012" reads as minimum 1, maximum
  // 1, group order 1, then an adjustment of 50000, not default, active, option order 2.
  // "Leche:012" is an optional group: minimum 0, maximum 1, order 2.
  auto options = Must(mt_.QueryList(
      "SELECT g.name || ':' || g.min_select || g.max_select || g.sort_order || ':' || o.name || "
      "':' || o.price_adjustment || ':' || o.is_default || o.is_active || o.sort_order "
      "FROM modifier_options o JOIN modifier_groups g ON g.id = o.modifier_group_id "
      "ORDER BY g.sort_order, o.sort_order",
      [](db::Row& r) { return r.Text(0); }));
  const std::vector<std::string> want_options = {
      "Tamaño:111:Pequeño:0:111",  "Tamaño:111:Mediano:50000:012",  "Tamaño:111:Grande:100000:013",
      "Leche:012:Sin leche:0:111", "Leche:012:Almendras:40000:012", "Leche:012:Avena:40000:013"};
  EXPECT_EQ(options, want_options);
}

TEST_F(ExamplesTest, CompositeWithItsBasesAndToppings) {
  // The composite must land in this category instead of a second one spelled 'Ejemplos'; the count
  // over lower(name) below checks that.
  AddCategory("mine", "EJEMPLOS");  // an existing category of that name, in capitals
  EXPECT_EQ(Seed("  Composite "),
            "Producto compuesto 'Ejemplo Vaso Doble' creado con 3 sabores base y 3 toppings");
  const std::vector<Row> want = {
      {"EJ-ADD-GRA", "Granas de colores", "simple", "#EC4899", "Ejemplo Toppings", 20000, 100},
      {"EJ-ADD-MAJ", "Salsa Manjar", "simple", "#D97706", "Ejemplo Toppings", 40000, 100},
      {"EJ-ADD-MAN", "Maní", "simple", "#A16207", "Ejemplo Toppings", 30000, 100},
      {"EJ-BASE-CHO", "Sabor Chocolate", "simple", "#78350F", "Ejemplo Sabores", 150000, 100},
      {"EJ-BASE-FRU", "Sabor Frutilla", "simple", "#FCA5A5", "Ejemplo Sabores", 150000, 100},
      {"EJ-BASE-VAI", "Sabor Vainilla", "simple", "#FEF3C7", "Ejemplo Sabores", 150000, 100},
      {"EJ-COMP-001", "Ejemplo Vaso Doble (compuesto)", "composite", "#A855F7", "EJEMPLOS", 50000,
       100},
  };
  EXPECT_EQ(Products(), want);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM categories WHERE lower(name) = 'ejemplos'"), 1);
  EXPECT_EQ(Must(mt_.WithConn([](db::Conn& c) {
              return c.QueryText(
                  "SELECT b.name || '|' || b.role || '|' || b.icon || '|' || a.name || '|' || "
                  "a.role || '|' || a.icon FROM products p JOIN categories b ON b.id = "
                  "p.composite_base_cat_id JOIN categories a ON a.id = p.composite_addon_cat_id "
                  "WHERE p.sku = 'EJ-COMP-001'");
            })),
            "Ejemplo Sabores|composition_base|\xF0\x9F\x8D\xA6|Ejemplo Toppings|"
            "composition_addon|\xF0\x9F\x8D\xAB");
  EXPECT_EQ(Seed("composite"), "Producto compuesto ya existe (SKU EJ-COMP-001)");
  // Three bases, three toppings and the composite itself make 7, so the repeated call added none.
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products"), 7);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM stock_history"), 0);
}

TEST_F(ExamplesTest, UnknownScenarioAndNoDatabase) {
  // The blanks are ignored for matching but kept in the message, hence the two spaces after the
  // colon and the one at the end.
  auto r = admin_->SeedExampleProducts(" combo ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "escenario desconocido:  combo ");
  // No repositories and no SetDB call: a known scenario still has to answer with an error.
  AdminRepositories none;
  auto n = AdminService(none).SeedExampleProducts("simple");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Message(), "database not configured");
}

}  // namespace
}  // namespace pos::service::testing
