// Products and categories through the console's routes: the exact redirect, what is stored,
// and the 404 / 405 / 500 answers.
#include <gtest/gtest.h>

#include "handler/console/catalog/catalog_fixture.h"

namespace pos::handler::admin_catalog::testing {
namespace {

using ProductScreens = CatalogScreensTest;

// A form with blanks to fill and values to clean: a price with a thousands point, no bars, no
// color, and stray spaces around the size and the image path. Category c1 must exist before it is
// posted.
constexpr std::string_view kNewComposite =
    "name=Helado+To+Go+BIG&sku=TGB-1&category_id=c1&type=composite&price=1.200&cost=300"
    "&tax_rate=19&stock=12&is_active=on&base_bar_qty=&helado_size=Doble+&color="
    "&image_url=+%2Fstatic%2Fa.png+&sort_order=4&category_sort_order=0";

TEST_F(ProductScreens, CreateStoresTheFormAsTypedWithItsOpeningStock) {
  AddCategory("c1", "Helados");
  server::Response created = Post("/admin/products/create", kNewComposite);
  ASSERT_EQ(created.status, 303) << created.body;
  EXPECT_EQ(created.Header("Location"), "/admin?section=products&msg=Producto+creado");

  const std::string id = Text("SELECT id FROM products WHERE sku = 'TGB-1'");
  ASSERT_FALSE(id.empty());
  // Amounts are stored in cents: "1.200" is read as 1200 pesos, times 100 is 120000.
  EXPECT_EQ(Int("SELECT price FROM products WHERE id = ?", id), 120000);  // "." is thousands
  EXPECT_EQ(Int("SELECT cost FROM products WHERE id = ?", id), 30000);
  // A composite without base bars takes its name's default (to go big: 9 half bars).
  EXPECT_EQ(Int("SELECT base_bar_units FROM products WHERE id = ?", id), 9);
  // The size is trimmed and put in lower case: "Doble " becomes "doble".
  EXPECT_EQ(Text("SELECT helado_size FROM products WHERE id = ?", id), "doble");
  EXPECT_EQ(Text("SELECT color FROM products WHERE id = ?", id), "#10B981");
  EXPECT_EQ(Text("SELECT image_url FROM products WHERE id = ?", id), "/static/a.png");
  EXPECT_EQ(Int("SELECT stock_fisico FROM stock WHERE product_id = ?", id), 12);
  // The opening stock is also written as a movement, so the history accounts for the 12 units from
  // the start.
  EXPECT_EQ(Text("SELECT type || ' ' || quantity || ' ' || notes FROM stock_history "
                 "WHERE product_id = ?",
                 id),
            "initial 12 Stock inicial");

  // With bars typed the composite keeps them; opening stock 0 writes a row but no movement.
  ASSERT_EQ(Post("/admin/products/create",
                 "name=Copa+to+go+big&sku=TGB-2&category_id=c1&type=composite&price=1&stock=0"
                 "&base_bar_qty=1.5")
                .status,
            303);
  const std::string second = Text("SELECT id FROM products WHERE sku = 'TGB-2'");
  // Bars are stored as halves, so 1.5 becomes 3. This name would also have given the default of 9,
  // so a 3 shows that the typed value wins.
  EXPECT_EQ(Int("SELECT base_bar_units FROM products WHERE id = ?", second), 3);
  // The stock row exists even at 0; only the movement is left out.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM stock WHERE product_id = ?", second), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM stock_history WHERE product_id = ?", second), 0);
}

TEST_F(ProductScreens, RefusedCreationShowsTheReasonAndKeepsWhatWasTyped) {
  // No such category: the store refuses the row.
  server::Response refused =
      Post("/admin/products/create", "name=Barquillo+%3Cb%3E&sku=B1&category_id=nope&price=10");
  EXPECT_EQ(refused.status, 200);
  EXPECT_NE(refused.body.find("admin-banner-error"), std::string::npos);
  EXPECT_NE(refused.body.find("Error: "), std::string::npos);
  // The typed name returns in its field, escaped, so the tag in it stays text.
  EXPECT_NE(refused.body.find("value=\"Barquillo &lt;b&gt;\""), std::string::npos);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM products WHERE sku = 'B1'"), 0);
}

TEST_F(ProductScreens, EditPageShowsStockAndHistoryAndSavingAppliesTheForm) {
  AddCategory("c1", "Helados");
  // Creates the product through the form, so that its stock row and opening movement exist for the
  // page to show.
  ASSERT_EQ(Post("/admin/products/create", kNewComposite).status, 303);
  const std::string id = Text("SELECT id FROM products WHERE sku = 'TGB-1'");
  // Cents come from elsewhere (the console takes whole pesos only).
  Exec(mt_,
       "UPDATE products SET composite_base_cat_id = 'c1', composite_addon_cat_id = 'c1', "
       "price = 120050");

  // The msg parameter is what the redirect after a save carries, and the page shows it as its
  // banner.
  server::Response page = Get("/admin/products/edit/" + id + "?msg=Producto+actualizado");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Editar Producto: Helado To Go BIG"), std::string::npos);
  // The price as stored, cents kept for the next save, and what the till charges for it.
  EXPECT_NE(page.body.find("value=\"1200.50\""), std::string::npos);
  // 120050 cents are 1200.50 pesos, which the till rounds to 1201. The page tells the user because
  // the field above shows another amount.
  EXPECT_NE(page.body.find("Precio con centavos ($1.200,50): la caja lo cobra en pesos enteros, "
                           "$1.201."),
            std::string::npos);
  // Nine stored half bars are shown as 4.5 bars, the unit in which the form takes them back.
  EXPECT_NE(page.body.find("value=\"4.5\""), std::string::npos);  // bars
  EXPECT_NE(page.body.find("class=\"stock-fisico\">12<"), std::string::npos);
  // Movements are listed with their sign, so the opening stock of 12 reads +12.
  EXPECT_NE(page.body.find("<td>+12</td>"), std::string::npos);
  EXPECT_NE(page.body.find("Producto actualizado"), std::string::npos);
  EXPECT_NE(page.body.find("class=\"active\" aria-current=\"page\">Productos"), std::string::npos);

  // An empty price is 0; leaving composite drops the composite links.
  server::Response saved = Post("/admin/products/edit/" + id,
                                "name=Helado&sku=TGB-1&category_id=c1&type=simple&price="
                                "&is_active=on&base_bar_qty=2");
  ASSERT_EQ(saved.status, 303) << saved.body;
  EXPECT_EQ(saved.Header("Location"), "/admin/products/edit/" + id + "?msg=Producto+actualizado");
  // The price was 120050 before this save, so the 0 comes from the empty field.
  EXPECT_EQ(Int("SELECT price FROM products WHERE id = ?", id), 0);
  // Two typed bars are stored as 4 halves, also for a simple product.
  EXPECT_EQ(Int("SELECT base_bar_units FROM products WHERE id = ?", id), 4);
  // In SQLite, joining with NULL gives NULL. A lone "|" therefore shows that both links are empty
  // texts and not NULL.
  EXPECT_EQ(Text("SELECT composite_base_cat_id || '|' || composite_addon_cat_id FROM products "
                 "WHERE id = ?",
                 id),
            "|");
  // The stock is never touched by the edit form.
  EXPECT_EQ(Int("SELECT stock_fisico FROM stock WHERE product_id = ?", id), 12);
}

TEST_F(ProductScreens, EditAndRetireRefusals) {
  AddCategory("c1", "Helados");
  AddProduct("p1", "c1", "SKU1");
  EXPECT_EQ(Get("/admin/products/edit/missing").status, 404);
  EXPECT_EQ(Get("/admin/products/edit/missing").body, "producto no encontrado\n");
  // The edit address answers two methods, and the Allow header must name both.
  server::Response put = Send("PUT", "/admin/products/edit/p1", "name=x");
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.Header("Allow"), "GET, POST");
  // A POST without the form never blanks the record.
  EXPECT_EQ(Post("/admin/products/edit/p1").status, 400);
  // The name is unchanged after the refused post, so an empty body did not overwrite the product.
  EXPECT_EQ(Text("SELECT name FROM products WHERE id = 'p1'"), "Producto p1");

  server::Response get_delete = Get("/admin/products/delete/p1");
  EXPECT_EQ(get_delete.status, 405);
  EXPECT_EQ(get_delete.body, "Metodo no permitido\n");
  EXPECT_EQ(Get("/admin/products/create").status, 405);
  // The refused GET on the delete address left the product active, so following a link cannot
  // retire it.
  EXPECT_EQ(Int("SELECT is_active FROM products WHERE id = 'p1'"), 1);

  // Retiring is an UPDATE of is_active, so this one trigger makes both the edit and the delete
  // fail.
  FailWrites("products", "UPDATE", "disco lleno");
  server::Response failed = Post("/admin/products/edit/p1", "name=Nuevo&category_id=c1");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "Error: disco lleno\n");
  EXPECT_EQ(Post("/admin/products/delete/p1").status, 500);
  // Without this the retirement below would fail as well.
  Exec(mt_, "DROP TRIGGER fail_products_UPDATE");

  server::Response retired = Post("/admin/products/delete/p1");
  EXPECT_EQ(retired.status, 303);
  EXPECT_EQ(retired.Header("Location"), "/admin?section=products&msg=Producto+eliminado");
  EXPECT_EQ(Int("SELECT is_active FROM products WHERE id = 'p1'"), 0);
  // The retired product stays in the list, marked as inactive.
  EXPECT_NE(Get("/admin?section=products").body.find("Inactivo"), std::string::npos);
}

TEST_F(ProductScreens, CategoryCreateEditRetire) {
  server::Response created = Post("/admin/categories/create",
                                  "name=Copas&role=composition_base&color=&icon=%F0%9F%8D%A8"
                                  "&sort_order=3");
  ASSERT_EQ(created.status, 303);
  EXPECT_EQ(created.Header("Location"), "/admin?section=categories&msg=Categor%C3%ADa+creada");
  const std::string id = Text("SELECT id FROM categories WHERE name = 'Copas'");
  // An empty color gets a default, which differs from the one for products.
  EXPECT_EQ(Text("SELECT color FROM categories WHERE id = ?", id), "#3B82F6");
  // The creation form sends no is_active, and the category starts active. On edit the same missing
  // field means off.
  EXPECT_EQ(Int("SELECT is_active FROM categories WHERE id = ?", id), 1);

  EXPECT_NE(Get("/admin/categories/edit/" + id).body.find("Editar Categoría: Copas"),
            std::string::npos);
  EXPECT_EQ(Get("/admin/categories/edit/nope").body, "categoría no encontrada\n");
  server::Response saved =
      Post("/admin/categories/edit/" + id, "name=Copas+grandes&role=&color=%23000000&sort_order=9");
  EXPECT_EQ(saved.Header("Location"), "/admin?section=categories&msg=Categor%C3%ADa+actualizada");
  EXPECT_EQ(
      Text("SELECT name || ' ' || sort_order || ' ' || is_active FROM categories WHERE id = ?", id),
      "Copas grandes 9 0");  // the unchecked box retires it

  EXPECT_EQ(Get("/admin/categories/delete/" + id).status, 405);
  server::Response retired = Post("/admin/categories/delete/" + id);
  EXPECT_EQ(retired.Header("Location"), "/admin?section=categories&msg=Categor%C3%ADa+eliminada");
  // The row is still there after the delete: a category is retired, not removed.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM categories WHERE id = ?", id), 1);
}

TEST_F(ProductScreens, MembershipAndOrderRedirectBackToTheCategory) {
  AddCategory("c1", "Helados");
  AddCategory("c2", "Tortas");
  // An inactive category, to check that products cannot be added to it.
  AddCategory("off", "Vieja", /*active=*/false);
  AddProduct("p1", "c1", "S1");
  AddProduct("p2", "c1", "S2");

  // The refusal is a redirect like the success, with the reason in msg, and the product stays in
  // c1.
  server::Response inactive = Post("/admin/categories/off/products/add", "product_id=p1");
  EXPECT_EQ(inactive.status, 303);
  EXPECT_EQ(inactive.Header("Location"),
            "/admin?section=categories&category_id=off&msg=Error%3A+la+categoria+no+esta+activa");
  EXPECT_EQ(Text("SELECT category_id FROM products WHERE id = 'p1'"), "c1");

  // A product belongs to one category, so adding it to c2 takes it out of c1.
  server::Response added = Post("/admin/categories/c2/products/add", "product_id=p1");
  EXPECT_EQ(added.Header("Location"),
            "/admin?section=categories&category_id=c2&msg=Producto+agregado+a+la+categor%C3%ADa");
  EXPECT_EQ(Text("SELECT category_id FROM products WHERE id = 'p1'"), "c2");
  // The order in category was 0: it takes the general order.
  EXPECT_EQ(Int("SELECT category_sort_order FROM products WHERE id = 'p1'"), 7);

  // A negative position is valid and is stored as it is.
  server::Response ordered =
      Post("/admin/categories/c2/products/p1/order", "category_sort_order=-3");
  EXPECT_EQ(ordered.Header("Location"),
            "/admin?section=categories&category_id=c2&msg=Orden+actualizado");
  EXPECT_EQ(Int("SELECT category_sort_order FROM products WHERE id = 'p1'"), -3);
  // p1 is in c2 by now, so an order sent through c1 is refused.
  server::Response wrong = Post("/admin/categories/c1/products/p1/order", "category_sort_order=1");
  EXPECT_EQ(wrong.Header("Location"),
            "/admin?section=categories&category_id=c1&msg=Error%3A+el+producto+no+pertenece+a+la+"
            "categoria+seleccionada");

  // Removing twice creates the fallback category once.
  for (const char* p : {"p1", "p2"}) {
    // Each product has to be removed from the category it is in: p1 was moved to c2, and p2 never
    // left c1.
    const std::string from = std::string(p) == "p1" ? "c2" : "c1";
    server::Response removed = Post("/admin/categories/" + from + "/products/" + p + "/remove");
    EXPECT_EQ(removed.Header("Location"), "/admin?section=categories&category_id=" + from +
                                              "&msg=Producto+quitado+de+la+categor%C3%ADa");
  }
  EXPECT_EQ(Int("SELECT COUNT(*) FROM categories WHERE name = 'Sin categoria'"), 1);
  // Both products now share one category, the fallback that the first removal created and the
  // second used again.
  EXPECT_EQ(Int("SELECT COUNT(DISTINCT category_id) FROM products"), 1);

  // The addresses that change membership or order answer to POST only.
  for (const char* target :
       {"/admin/categories/c1/products/add", "/admin/categories/c1/products/p1/order",
        "/admin/categories/c1/products/p1/remove"}) {
    EXPECT_EQ(Get(target).status, 405) << target;
  }
}

TEST_F(ProductScreens, AnErrorTextWithAmpersandAndHashArrivesWhole) {
  AddCategory("c1", "Helados");
  AddCategory("c2", "Tortas");
  AddProduct("p1", "c1", "S1");
  // The message holds the two characters that would cut a query string short: & starts another
  // parameter and # starts the fragment.
  FailWrites("products", "UPDATE", "a & b #3");
  server::Response failed = Post("/admin/categories/c2/products/add", "product_id=p1");
  // In the Location they are escaped as %26 and %23, so the "%233" at the end is a # followed by
  // the digit 3.
  EXPECT_EQ(failed.Header("Location"),
            "/admin?section=categories&category_id=c2&msg=Error%3A+a+%26+b+%233");
  // The page shows the whole text once the browser follows it.
  server::Response shown = Get(failed.Header("Location"));
  // On the page the & is escaped once more, this time for HTML.
  EXPECT_NE(shown.body.find("Error: a &amp; b #3"), std::string::npos);
}

// Reads the model behind the page, where order and counts can be checked without searching the
// HTML. The product p3 sits in an inactive category, to see where it still counts.
TEST_F(ProductScreens, CategoriesSectionListsTheSelectedCategorysProductsInOrder) {
  AddCategory("c1", "Helados");
  AddCategory("off", "Vieja", /*active=*/false);
  AddProduct("p1", "c1", "S1");
  AddProduct("p2", "c1", "S2");
  AddProduct("p3", "off", "S3");
  Exec(mt_,
       "UPDATE products SET name = 'beta' WHERE id = 'p1'; "
       "UPDATE products SET name = 'Alfa' WHERE id = 'p2'");
  server::Request r = server::NewRequest("GET", "/admin?section=categories&category_id=c1");
  view::Model page = console_->SectionModel(r, "categories", nullptr, "");
  const view::Model& body = page["Body"];
  ASSERT_EQ(body["CategoryProducts"].size(), 2u);
  // p1 is "beta" and p2 is "Alfa", so the list follows the names here and not the order in which
  // the products were added.
  EXPECT_EQ(body["CategoryProducts"][0]["Name"], "Alfa");
  // The candidates are products outside the selected category. Here that is p3 alone, so being in
  // an inactive category does not hide it.
  EXPECT_EQ(body["CategoryProductCandidates"].size(), 1u);
  // Products are counted for inactive categories too.
  EXPECT_EQ(body["CategoryProductCounts"]["off"], 1);
  EXPECT_EQ(body["SelectedCategory"]["Name"], "Helados");

  // An inactive category cannot be selected even when its id is in the address; the page says so.
  server::Response inactive = Get("/admin?section=categories&category_id=off");
  EXPECT_NE(inactive.body.find("Categoría no encontrada o inactiva."), std::string::npos);
}

}  // namespace
}  // namespace pos::handler::admin_catalog::testing
