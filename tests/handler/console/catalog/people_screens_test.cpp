// Cashiers, customers and payment methods through the console's routes.
#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "domain/payment_catalog.h"
#include "handler/console/catalog/catalog_fixture.h"

namespace pos::handler::admin_catalog::testing {
namespace {

using PeopleScreens = CatalogScreensTest;

TEST_F(PeopleScreens, CashierPinIsHashedAndAnEmptyPinOnEditKeepsIt) {
  // The plus signs decode to spaces around the PIN. The role "root" is not accepted as typed, and
  // the row is stored with the role cajero.
  server::Response created = Post("/admin/cashiers/create", "name=Ana&pin=+4821+&role=root");
  ASSERT_EQ(created.status, 303) << created.body;
  EXPECT_EQ(created.Header("Location"), "/admin?section=cashiers&msg=Usuario+creado");
  const std::string id = Text("SELECT id FROM cashiers WHERE name = 'Ana'");
  const std::string hash = Text("SELECT pin FROM cashiers WHERE id = ?", id);
  EXPECT_TRUE(crypto::BcryptVerify(hash, "4821"));  // trimmed before hashing
  EXPECT_EQ(Text("SELECT role FROM cashiers WHERE id = ?", id), "cajero");
  // The form sends no branch; B1 is the one set in the fixture's configuration.
  EXPECT_EQ(Text("SELECT branch_id FROM cashiers WHERE id = ?", id), "B1");

  server::Response edit = Get("/admin/cashiers/edit/" + id);
  EXPECT_NE(edit.body.find("Editar Usuario: Ana"), std::string::npos);
  EXPECT_NE(edit.body.find("Clave / PIN (dejar vacío para mantener)"), std::string::npos);
  // Neither the edit page nor the list may print the stored hash.
  EXPECT_EQ(edit.body.find(hash), std::string::npos);
  EXPECT_EQ(Get("/admin?section=cashiers").body.find(hash), std::string::npos);

  server::Response kept =
      Post("/admin/cashiers/edit/" + id, "name=Ana+Paz&pin=&role=admin&is_active=on");
  EXPECT_EQ(kept.Header("Location"), "/admin?section=cashiers&msg=Usuario+actualizado");
  // Bcrypt salts each hash, so hashing the same PIN again would give another text. An equal text
  // means the column was kept as it was.
  EXPECT_EQ(Text("SELECT pin FROM cashiers WHERE id = ?", id), hash);
  EXPECT_EQ(Text("SELECT role || ' ' || name FROM cashiers WHERE id = ?", id), "admin Ana Paz");

  // A PIN kept in plain text by an older version is hashed on the next save.
  Exec(mt_, "UPDATE cashiers SET pin = '9999' WHERE name = 'Ana Paz'");
  // The pin field is missing altogether here, which also means "keep"; the save still replaces the
  // plain value with its hash.
  ASSERT_EQ(Post("/admin/cashiers/edit/" + id, "name=Ana+Paz&role=admin&is_active=on").status, 303);
  EXPECT_TRUE(crypto::BcryptVerify(Text("SELECT pin FROM cashiers WHERE id = ?", id), "9999"));

  server::Response retired = Post("/admin/cashiers/delete/" + id);
  EXPECT_EQ(retired.Header("Location"), "/admin?section=cashiers&msg=Cajero+eliminado");
  // Deleting a cashier only clears is_active, so the row can still be read by id.
  EXPECT_EQ(Int("SELECT is_active FROM cashiers WHERE id = ?", id), 0);
  EXPECT_EQ(Get("/admin/cashiers/delete/" + id).status, 405);
  EXPECT_EQ(Get("/admin/cashiers/edit/nope").body, "cajero no encontrado\n");
}

TEST_F(PeopleScreens, CashierWithoutPinIsRefusedOnTheSection) {
  // Three plus signs are three spaces, which are trimmed to an empty PIN. On creation that is
  // refused, while on edit it keeps the old one.
  server::Response refused = Post("/admin/cashiers/create", "name=Beto&pin=+++&role=cajero");
  EXPECT_EQ(refused.status, 200);
  EXPECT_NE(refused.body.find("Error: la clave es obligatoria"), std::string::npos);
  // The form comes back with the typed name, so the user need not enter it again.
  EXPECT_NE(refused.body.find("value=\"Beto\""), std::string::npos);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM cashiers WHERE name = 'Beto'"), 0);
}

TEST_F(PeopleScreens, CustomerCreateEditDelete) {
  server::Response created = Post(
      "/admin/customers/create", "name=Clara&tax_id=12.345.678-9&email=c%40x.cl&phone=9&is_vip=on");
  EXPECT_EQ(created.Header("Location"), "/admin?section=customers&msg=Cliente+creado");
  const std::string id = Text("SELECT id FROM customers WHERE name = 'Clara'");
  EXPECT_EQ(Int("SELECT is_vip FROM customers WHERE id = ?", id), 1);
  EXPECT_NE(Get("/admin/customers/edit/" + id).body.find("Editar Cliente: Clara"),
            std::string::npos);
  // An unticked box is not sent by a form, so leaving out is_vip turns it off: the stored value
  // goes from 1 to 0.
  server::Response saved =
      Post("/admin/customers/edit/" + id, "name=Clara+R&tax_id=&email=&phone=");
  EXPECT_EQ(saved.Header("Location"), "/admin?section=customers&msg=Cliente+actualizado");
  EXPECT_EQ(Text("SELECT name || '|' || is_vip FROM customers WHERE id = ?", id), "Clara R|0");
  EXPECT_EQ(Get("/admin/customers/edit/nope").body, "cliente no encontrado\n");
  // A post with no form at all is refused, so it cannot be taken for a form with every field
  // cleared.
  EXPECT_EQ(Post("/admin/customers/edit/" + id).status, 400);

  // The trigger makes the delete fail inside the database, to show that its message reaches the
  // response. It is dropped afterwards so that the same request can succeed.
  FailWrites("customers", "DELETE", "bloqueado");
  EXPECT_EQ(Post("/admin/customers/delete/" + id).body, "Error: bloqueado\n");
  Exec(mt_, "DROP TRIGGER fail_customers_DELETE");
  server::Response deleted = Post("/admin/customers/delete/" + id);
  EXPECT_EQ(deleted.Header("Location"), "/admin?section=customers&msg=Cliente+eliminado");
  // A customer's row is really removed, whereas a cashier's stays behind as inactive.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM customers WHERE id = ?", id), 0);
}

TEST_F(PeopleScreens, PaymentMethodFormIsNormalisedAndTheCatalogueReloaded) {
  // The code is trimmed and put in lower case, but the label is only trimmed. The blank color gets
  // a default, "MercadoPago" is stored as mpago, and the method starts active although the form
  // does not say so.
  server::Response created =
      Post("/admin/payment-methods/create",
           "code=+Transferencia+&label=+Transferencia+&icon=T&color=&terminal=MercadoPago"
           "&sort_order=50&quick_access=on");
  EXPECT_EQ(created.Header("Location"), "/admin?section=payment_methods&msg=Medio+de+pago+creado");
  const std::string id = Text("SELECT id FROM payment_methods WHERE code = 'transferencia'");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Text("SELECT label || '|' || color || '|' || terminal || '|' || is_active FROM "
                 "payment_methods WHERE id = ?",
                 id),
            "Transferencia|#3B82F6|mpago|1");
  // The lookup is given no database, so it can find the new code only if the in-memory catalogue
  // was loaded again after the save.
  EXPECT_EQ(domain::LookupPaymentMethod("transferencia").label, "Transferencia");

  // No is_active is posted, so the edit switches the method off, and "visa" is not a known
  // terminal, so that column is stored empty. Together they read as "Transf||0".
  server::Response saved = Post("/admin/payment-methods/edit/" + id,
                                "code=transferencia&label=Transf&terminal=visa&sort_order=2");
  EXPECT_EQ(saved.Header("Location"),
            "/admin?section=payment_methods&msg=Medio+de+pago+actualizado");
  EXPECT_EQ(Text("SELECT label || '|' || terminal || '|' || is_active FROM payment_methods "
                 "WHERE id = ?",
                 id),
            "Transf||0");
  // The inactive method can still be looked up, now with its new state, which shows that an edit
  // reloads the catalogue too.
  EXPECT_FALSE(domain::LookupPaymentMethod("transferencia").is_active);
  EXPECT_EQ(Get("/admin/payment-methods/edit/nope").body, "medio de pago no encontrado\n");

  server::Response deleted = Post("/admin/payment-methods/delete/" + id);
  EXPECT_EQ(deleted.Header("Location"),
            "/admin?section=payment_methods&msg=Medio+de+pago+eliminado");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM payment_methods WHERE id = ?", id), 0);
}

// Blanks and letter case are ignored, and both the long and the short spelling lead to the short
// one. An unknown terminal becomes an empty text and not an error.
TEST(ParsePaymentTerminalFormValue, Table) {
  const std::pair<const char*, const char*> cases[] = {{"transbank", "transbank"},
                                                       {" MercadoPago ", "mpago"},
                                                       {"mpago", "mpago"},
                                                       {"MPAGO_QR", "mpago_qr"},
                                                       {"mercadopago_qr", "mpago_qr"},
                                                       {"visa", ""},
                                                       {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(ParsePaymentTerminalFormValue(in), out) << in;
}

}  // namespace
}  // namespace pos::handler::admin_catalog::testing
