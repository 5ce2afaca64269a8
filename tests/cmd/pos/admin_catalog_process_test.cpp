// The catalogue screens of the console through the real executable: the administrator signs
// in, creates a category and a product with a price and opening stock, adjusts the stock, adds a
// cashier who then signs in with the new PIN and sees the product on the selling screen; a
// cashier without the administrator capability is kept out of the console.
#include <gtest/gtest.h>

#include <csignal>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

class AdminCatalogProcess : public WorkingFolder {
 protected:
  std::string SignIn(const std::string& user, const std::string& password) {
    Answer login = Send(port_, "POST", "/login", "username=" + user + "&password=" + password);
    if (login.status != 302) return "";
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  }
};

TEST_F(AdminCatalogProcess, AdministratorBuildsTheCatalogueAndANewCashierSells) {
  WriteSetup(R"(, "auth": {"root_password_hash": "clave-jefa"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = SignIn("root", "clave-jefa");
  ASSERT_FALSE(root.empty()) << p.Err();

  Answer category = Send(port_, "POST", "/admin/categories/create",
                         "name=Paletas+%26+Conos&role=&color=%23ff0000&icon=&sort_order=1", root);
  ASSERT_EQ(category.status, 303) << category.body;
  EXPECT_NE(category.head.find("Location: /admin?section=categories&msg=Categor%C3%ADa+creada\r\n"),
            std::string::npos)
      << category.head;
  const std::string category_id =
      Texts("pos-mt.db", "SELECT id FROM categories WHERE name = 'Paletas & Conos'").at(0);

  Answer product = Send(port_, "POST", "/admin/products/create",
                        "name=Paleta+Frutilla&sku=PAL-FR&category_id=" + category_id +
                            "&type=simple&price=1490&cost=500&tax_rate=1900&stock=7&is_active=on",
                        root);
  ASSERT_EQ(product.status, 303) << product.body;
  EXPECT_NE(product.head.find("Location: /admin?section=products&msg=Producto+creado\r\n"),
            std::string::npos);
  const std::string product_id =
      Texts("pos-mt.db", "SELECT id FROM products WHERE sku = 'PAL-FR'").at(0);
  EXPECT_EQ(Count("pos-mt.db", "SELECT price FROM products WHERE sku = 'PAL-FR'"), 149000);

  Answer adjusted =
      Send(port_, "POST", "/admin/stock/adjust",
           "product_id=" + product_id + "&quantity=-2&type=adjustment&notes=merma", root);
  EXPECT_EQ(adjusted.status, 303);
  EXPECT_EQ(
      Count("pos-mt.db", "SELECT stock_fisico FROM stock WHERE product_id = '" + product_id + "'"),
      5);
  Answer movements = Send(port_, "GET", "/admin/stock/movements/" + product_id, "", root);
  EXPECT_EQ(movements.status, 200);
  EXPECT_NE(movements.body.find("merma"), std::string::npos);
  EXPECT_NE(movements.body.find("Stock inicial"), std::string::npos);

  // Read-only pages stay GET; the actions are POST only.
  EXPECT_EQ(Send(port_, "GET", "/admin/products/delete/" + product_id, "", root).status, 405);
  EXPECT_EQ(Send(port_, "GET", "/admin?section=products", "", root).status, 200);

  Answer cashier =
      Send(port_, "POST", "/admin/cashiers/create", "name=Marta&pin=8642&role=cajero", root);
  ASSERT_EQ(cashier.status, 303) << cashier.body;
  const std::string stored_pin =
      Texts("pos-mt.db", "SELECT pin FROM cashiers WHERE name = 'Marta'").at(0);
  EXPECT_TRUE(stored_pin.starts_with("$2b$")) << stored_pin;
  Answer list = Send(port_, "GET", "/admin?section=cashiers", "", root);
  EXPECT_EQ(list.body.find(stored_pin), std::string::npos);

  const std::string marta = SignIn("Marta", "8642");
  ASSERT_FALSE(marta.empty());
  EXPECT_TRUE(SignIn("Marta", "0000").empty());
  Answer shift = Send(
      port_, "POST", "/shift/open",
      "cashier_id=" + Texts("pos-mt.db", "SELECT id FROM cashiers WHERE name = 'Marta'").at(0) +
          "&opening_cash=0",
      marta);
  EXPECT_EQ(shift.status, 200) << shift.body;
  Answer products = Send(port_, "GET", "/pos/products?category_id=" + category_id, "", marta);
  EXPECT_NE(products.body.find("Paleta Frutilla"), std::string::npos) << products.body;
  // A cashier has no administrator capability.
  Answer refused = Send(port_, "POST", "/admin/products/delete/" + product_id, "", marta);
  EXPECT_NE(refused.status, 303);
  EXPECT_EQ(Count("pos-mt.db", "SELECT is_active FROM products WHERE id = '" + product_id + "'"),
            1);

  EXPECT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace pos::process
