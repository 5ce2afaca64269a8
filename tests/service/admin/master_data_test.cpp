// Master data through the administration service: each operation's result and its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"

#include "crypto/crypto.h"
#include "domain/errors.h"
#include "domain/payment_catalog.h"
#include "service/admin/admin_fixture.h"

namespace pos::service::testing {
namespace {

using money::Amount;

// Turns success into an empty string, so comparing with an expected message also fails when the
// operation wrongly succeeds.
std::string ErrorOf(const Status& st) {
  return st ? "" : st.error().Message();
}

TEST_F(AdminTest, CreateProductWritesTheStockRowAndTheInitialMovementOnlyWhenPositive) {
  AddCategory("cat", "Bebidas");
  struct Case {
    int64_t quantity;
    int64_t movements;
  };
  // Zero gives a stock row but no movement, 5 an ordinary one, and 1,000,000,000 is the largest
  // quantity accepted; one more is refused further down.
  for (const Case c : {Case{0, 0}, Case{5, 1}, Case{1'000'000'000, 1}}) {
    domain::Product p;
    p.category_id = "cat";
    p.sku = "SKU" + std::to_string(c.quantity);
    p.name = "Agua";
    p.price = Amount(100000);
    POS_ASSERT_OK(admin_->CreateProduct(p, c.quantity));
    // CreateProduct fills in the caller's object: an identifier of 36 characters, the length of a
    // UUID in text form, and the defaults for the colour and type left empty here.
    EXPECT_EQ(p.id.size(), 36u);
    EXPECT_EQ(p.color, "#10B981");
    EXPECT_EQ(p.type, "simple");
    auto stock = Must(admin_->GetStock(p.id));
    EXPECT_EQ(stock.stock_fisico, c.quantity);
    EXPECT_EQ(stock.stock_logico, c.quantity);
    auto history = Must(admin_->GetStockHistory(p.id));
    // Has to stop the test on a mismatch, since history[0] is read next.
    ASSERT_EQ(static_cast<int64_t>(history.size()), c.movements) << c.quantity;
    if (c.movements == 1) {
      const domain::StockHistory& h = history[0];
      EXPECT_EQ(h.type, "initial");
      EXPECT_EQ(h.quantity, c.quantity);
      // The first movement goes from 0 to the full quantity, so for 5 units the previous stock is
      // 0 and both the current and the resulting stock are 5.
      EXPECT_EQ(h.stock_anterior, 0);
      EXPECT_EQ(h.stock_actual, c.quantity);
      EXPECT_EQ(h.stock_posterior, c.quantity);
      EXPECT_EQ(h.stock_id, stock.id);
      EXPECT_EQ(h.reference_type, "");
      EXPECT_EQ(h.notes, "Stock inicial");
    }
  }
  // Stock no restore would take back is refused, and no product is made.
  for (const auto& [quantity, message] : std::vector<std::pair<int64_t, std::string>>{
           {-3, "Stock inicial: la cantidad no puede ser negativa"},
           {1'000'000'001, "Stock inicial: la cantidad está fuera de rango (máximo 1.000.000.000)"},
       }) {
    domain::Product p;
    p.category_id = "cat";
    p.sku = "MAL" + std::to_string(quantity);
    p.name = "Agua";
    EXPECT_EQ(ErrorOf(admin_->CreateProduct(p, quantity)), message);
    // A refused product is handed back without an identifier, so a caller can't take it for a
    // stored one.
    EXPECT_TRUE(p.id.empty());
  }
  // A colour and type given by the caller stay.
  domain::Product own;
  own.category_id = "cat";
  own.sku = "OWN";
  own.name = "Copa";
  own.color = "#000000";
  own.type = "composite";
  POS_ASSERT_OK(admin_->CreateProduct(own, 0));
  // Read from the row: a product as read carries its category's colour.
  EXPECT_EQ(Must(mt_.WithConn([&](db::Conn& c) {
              return c.QueryText("SELECT color || '/' || type FROM products WHERE id = ?", own.id);
            })),
            "#000000/composite");
}

TEST_F(AdminTest, HardDeleteRemovesEverythingOfANeverMovedProductInOneTransaction) {
  AddCategory("cat", "Cafés");
  domain::Product p;
  p.category_id = "cat";
  p.sku = "CAFE";
  p.name = "Café";
  // The quantity of 0 matters: a positive one would write an initial movement, and a product with
  // stock history can't be deleted.
  POS_ASSERT_OK(admin_->CreateProduct(p, 0));
  // Hangs rows on the product at two depths: the option belongs to the group, not to the product,
  // so deleting by product id alone would miss it. The script takes no bound values, so the id is
  // joined into the text.
  Exec(mt_, "INSERT INTO modifier_groups (id, product_id, name) VALUES ('g1', '" + p.id +
                "', 'Tamaño');"
                "INSERT INTO modifier_options (id, modifier_group_id, name) VALUES ('o1', 'g1', "
                "'Grande');"
                "INSERT INTO addons (id, product_id, name, price) VALUES ('a1', '" +
                p.id + "', 'Crema', 0);");
  Exec(mt_, "INSERT INTO recipe_items (id, product_id, name, quantity) VALUES ('r1', '" + p.id +
                "', 'Leche', 1)");
  POS_ASSERT_OK(admin_->HardDeleteProduct(p.id));
  // Most of these counts cover whole tables, so they hold only while the seed puts no rows in
  // them.
  for (const char* sql :
       {"SELECT COUNT(*) FROM products WHERE sku = 'CAFE'", "SELECT COUNT(*) FROM stock",
        "SELECT COUNT(*) FROM modifier_groups", "SELECT COUNT(*) FROM modifier_options",
        "SELECT COUNT(*) FROM addons", "SELECT COUNT(*) FROM recipe_items"}) {
    EXPECT_EQ(Count(mt_, sql), 0) << sql;
  }

  // A row elsewhere that still refers to the product makes the last statement fail: nothing
  // of the product is removed, not even its stock row.
  domain::Product held;
  held.category_id = "cat";
  held.sku = "HELD";
  held.name = "Retenido";
  POS_ASSERT_OK(admin_->CreateProduct(held, 0));
  // The template item is neither a sale nor a stock movement, so the earlier checks let the
  // deletion through to the database, which refuses it.
  Exec(mt_,
       "INSERT INTO count_templates (id, name) VALUES ('t1', 'Conteo');"
       "INSERT INTO count_template_items (id, template_id, product_id) VALUES ('i1', 't1', '" +
           held.id + "');");
  auto st = admin_->HardDeleteProduct(held.id);
  ASSERT_FALSE(st);
  EXPECT_EQ(ErrorOf(st),
            "no se puede eliminar: el producto está en una plantilla de conteo u otro registro");
  // The stock row is what proves the rollback: the product row alone would survive even if the
  // statements before the failing one had been kept.
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM stock WHERE product_id = '" + held.id + "'"), 1);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products WHERE id = '" + held.id + "'"), 1);
}

TEST_F(AdminTest, HardDeleteRefusals) {
  AddCategory("cat", "Helados");
  domain::Product stocked;
  stocked.category_id = "cat";
  stocked.sku = "STOCK";
  stocked.name = "Con stock";
  // Four units leave an initial movement, which is the stock history that later bars the deletion.
  POS_ASSERT_OK(admin_->CreateProduct(stocked, 4));
  // Inserted directly, so it has no stock history and the sale below is the one reason to refuse
  // it.
  AddProduct("sold", "cat", "SOLD");
  // The sale sits in the other database file, and SQLite foreign keys don't reach across files, so
  // the service has to look for sales itself.
  Exec(tx_,
       "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('s1', 'T1', 'c1');"
       "INSERT INTO sales (id, shift_id, cashier_id, terminal_id, folio_number) "
       "VALUES ('v1', 's1', 'c1', 'T1', 1);"
       "INSERT INTO sale_items (id, sale_id, product_id, product_name, unit_price, subtotal, "
       "total) VALUES ('l1', 'v1', 'sold', 'x', 0, 0, 0);");
  // Taken after the setup and compared once after all the refusals, so a partial deletion in one
  // of them shows up.
  const std::string before = db::testing::Snapshot(*Must(mt_.Acquire()));

  struct Case {
    const char* name;
    std::string id;
    bool with_db;
    const char* want;
  };
  const Case cases[] = {
      {"blank id", "   ", true, "producto requerido"},
      {"unknown id", "nope", true, "producto no encontrado"},
      {"sold", "sold", true, "no se puede eliminar: el producto tiene ventas registradas"},
      {"stock history", stocked.id, true,
       "no se puede eliminar: el producto tiene historial de stock"},
      {"no database", "sold", false, "database not configured"},
  };
  for (const Case& c : cases) {
    AdminService* svc = admin_.get();
    // Owns the service without a database for the length of one case, as svc is a plain pointer.
    std::shared_ptr<AdminService> bare;
    if (!c.with_db) {
      AdminRepositories none;
      bare = std::make_shared<AdminService>(none);
      svc = bare.get();
    }
    EXPECT_EQ(ErrorOf(svc->HardDeleteProduct(c.id)), c.want) << c.name;
  }
  // Must stay ahead of the deletion below, which does change the database.
  EXPECT_EQ(db::testing::Snapshot(*Must(mt_.Acquire())), before);

  // Without the transaction handle the sales check is skipped.
  auto master_only = NewService(/*with_tx=*/false);
  // The same product was refused above because of its sale. This service works on the same master
  // database, so the row is really removed.
  POS_ASSERT_OK(master_only->HardDeleteProduct("sold"));
}

TEST_F(AdminTest, ERPCopyUpdatesByCodeOrCreatesInTheImportCategory) {
  AddCategory("cat", "Bebidas");
  AddProduct("p1", "cat", "OLD-SKU", "7801");
  // Retired and with a cost, so the update can be seen to bring the product back while leaving the
  // cost alone.
  Exec(mt_, "UPDATE products SET is_active = 0, cost = 4200 WHERE id = 'p1'");

  // The code matches the barcode 7801, not the SKU, which is still OLD-SKU. Code and name arrive
  // with blanks and are stored trimmed, and the SKU is replaced by the code.
  auto updated = Must(admin_->CreateSAPProduct("  7801 ", " Jugo Naranja ", Amount(129000)));
  EXPECT_EQ(updated.id, "p1");
  auto p1 = Must(admin_->GetProduct("p1"));
  EXPECT_EQ(p1.sku, "7801");
  EXPECT_EQ(p1.barcode, "7801");
  EXPECT_EQ(p1.name, "Jugo Naranja");
  EXPECT_EQ(p1.price, Amount(129000));
  EXPECT_EQ(p1.cost, Amount(4200));
  EXPECT_TRUE(p1.is_active);
  // An update leaves the product in its own category; the import category is for new products.
  EXPECT_EQ(p1.category_id, "cat");

  auto created = Must(admin_->CreateSAPProduct("A-100", "Galletas", Amount(99000)));
  auto cats = Must(admin_->ListCategories());
  auto import = std::find_if(cats.begin(), cats.end(),
                             [](const domain::Category& c) { return c.name == "Importados"; });
  // Stops the test when the category is missing, since the lines below dereference the iterator.
  ASSERT_NE(import, cats.end());
  EXPECT_EQ(import->sort_order, 999);
  EXPECT_EQ(import->color, "#6366F1");
  EXPECT_EQ(import->icon, "\xF0\x9F\x93\xA6");
  EXPECT_EQ(created.category_id, import->id);
  EXPECT_EQ(created.sku, "A-100");
  EXPECT_EQ(created.barcode, "A-100");
  EXPECT_EQ(created.type, "simple");
  // A stock record with an identifier shows that the copy also made the stock row of the new
  // product.
  EXPECT_EQ(Must(admin_->GetStock(created.id)).id.empty(), false);

  // The import category is found again, not made twice.
  Must(admin_->CreateSAPProduct("A-101", "Queque", Amount(1)));
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM categories WHERE name = 'Importados'"), 1);

  // One side at a time is blank, a space for the code and a tab for the name, so each is checked
  // on its own.
  for (auto [code, name] : {std::pair{" ", "x"}, std::pair{"x", "\t"}}) {
    auto r = admin_->CreateSAPProduct(code, name, Amount(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "codigo y nombre son obligatorios");
  }
  AdminRepositories none;
  auto r = AdminService(none).CreateSAPProduct("x", "y", Amount(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "database not configured");
}

TEST_F(AdminTest, CategoryMembership) {
  AddCategory("cat", "Bebidas");
  AddCategory("other", "Postres");
  AddCategory("off", "Antigua", /*active=*/false);
  AddProduct("p1", "cat", "P1");  // general sort order 7, order in category 0

  struct Case {
    const char* name;
    std::function<Status()> run;
    const char* want;
  };
  // The lambdas run later, in the loop, against the same database. None may move p1, or the cases
  // after it would start from another category.
  const Case refusals[] = {
      {"remove blank", [&] { return admin_->RemoveProductFromCategory(" ", ""); },
       "producto requerido"},
      {"remove other category", [&] { return admin_->RemoveProductFromCategory("p1", "other"); },
       "el producto no pertenece a la categoria seleccionada"},
      {"assign blank product", [&] { return admin_->AssignProductToCategory("", "cat"); },
       "producto requerido"},
      {"assign blank category", [&] { return admin_->AssignProductToCategory("p1", "  "); },
       "categoria requerida"},
      {"assign inactive", [&] { return admin_->AssignProductToCategory("p1", "off"); },
       "la categoria no esta activa"},
      {"order blank", [&] { return admin_->UpdateProductCategorySortOrder("", "", 1); },
       "producto requerido"},
      {"order other category",
       [&] { return admin_->UpdateProductCategorySortOrder("p1", "other", 1); },
       "el producto no pertenece a la categoria seleccionada"},
      // Records that are not stored are named, not answered with the no-row error's words.
      {"assign missing category", [&] { return admin_->AssignProductToCategory("p1", "missing"); },
       "La categoría \"missing\" no existe"},
      {"assign missing product", [&] { return admin_->AssignProductToCategory("p9", "cat"); },
       "El producto \"p9\" no existe"},
      {"remove missing product", [&] { return admin_->RemoveProductFromCategory("p9", ""); },
       "El producto \"p9\" no existe"},
      {"order missing product", [&] { return admin_->UpdateProductCategorySortOrder("p9", "", 1); },
       "El producto \"p9\" no existe"},
      {"stock of a missing product",
       [&] {
         // A stock adjustment is no category operation, but it must name a missing product in the
         // same words.
         return admin_->AdjustStock("p9", 5, std::string(domain::kStockMovementAdjustment), "");
       },
       "El producto \"p9\" no existe"},
  };
  for (const Case& c : refusals) EXPECT_EQ(ErrorOf(c.run()), c.want) << c.name;
  // After all the refusals p1 is still where it started.
  EXPECT_EQ(Must(admin_->GetProduct("p1")).category_id, "cat");

  // Assigning takes the general sort order when the order in the category is 0.
  POS_ASSERT_OK(admin_->AssignProductToCategory("p1", "other"));
  auto p = Must(admin_->GetProduct("p1"));
  EXPECT_EQ(p.category_id, "other");
  // The order within the category was 0, so the general 7 from AddProduct took its place.
  EXPECT_EQ(p.category_sort_order, 7);
  // A negative order is a real value, not an unset one. The next assignment must carry -2 over to
  // the other category instead of falling back to 7.
  POS_ASSERT_OK(admin_->UpdateProductCategorySortOrder("p1", "other", -2));
  POS_ASSERT_OK(admin_->AssignProductToCategory("p1", "cat"));
  EXPECT_EQ(Must(admin_->GetProduct("p1")).category_sort_order, -2);

  // The fallback category is made once with its fixed values, then found again.
  POS_ASSERT_OK(admin_->RemoveProductFromCategory("p1", "cat"));
  p = Must(admin_->GetProduct("p1"));
  auto fallback = Must(admin_->GetCategory(p.category_id));
  EXPECT_EQ(fallback.name, "Sin categoria");
  EXPECT_EQ(fallback.sort_order, 9999);
  EXPECT_EQ(fallback.color, "#64748B");
  // An empty category skips the membership check. The product is already in the fallback category,
  // so the second removal must find that one and leave the count at 1.
  POS_ASSERT_OK(admin_->RemoveProductFromCategory("p1", ""));
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM categories WHERE name = 'Sin categoria'"), 1);
}

TEST_F(AdminTest, AnExistingFallbackCategoryIsRecognisedWithCaseAccentAndBlanks) {
  AddCategory("cat", "Bebidas");
  // Written by SQL so that the capitals, the accent and the outer blanks are stored exactly as
  // given.
  AddCategory("fb", "  SIN CATEGORÍA ");
  AddProduct("p1", "cat", "P1");
  POS_ASSERT_OK(admin_->RemoveProductFromCategory("p1", ""));
  EXPECT_EQ(Must(admin_->GetProduct("p1")).category_id, "fb");
  // The two categories added here are the whole table; a third would mean a new fallback had been
  // made.
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM categories"), 2);
}

TEST_F(AdminTest, CategoryCreationDefaults) {
  domain::Category c;
  c.name = "Nueva";
  // Creation overrides this: a new category comes out active whatever the caller set.
  c.is_active = false;
  POS_ASSERT_OK(admin_->CreateCategory(c));
  auto stored = Must(admin_->GetCategory(c.id));
  EXPECT_TRUE(stored.is_active);
  EXPECT_EQ(stored.color, "#3B82F6");
}

TEST_F(AdminTest, CashierRoleAndPinRules) {
  // Made once, so the cases that hand over a ready hash can check that this very text is stored.
  // Hashing the same pin again would give another text, because bcrypt salts each hash.
  const std::string hash = Must(crypto::BcryptHash("4321"));
  struct Case {
    const char* name;
    std::string role, pin;
    const char* want_role;
    std::string want_pin;  // empty: a fresh hash of `verifies`
    // Null marks the case whose pin is checked against its own full text instead.
    const char* verifies;
  };
  // Roles other than the exact "admin" in these cases become "cajero". A pin is kept as it is only
  // when, once trimmed, it is a complete bcrypt hash; otherwise it is hashed, even if it starts
  // like one.
  const Case cases[] = {
      {"admin kept", "admin", "1234", "admin", "", "1234"},
      {"root is a cashier", "root", "1234", "cajero", "", "1234"},
      {"capital Admin is a cashier", "Admin", "1234", "cajero", "", "1234"},
      {"empty role", "", "1234", "cajero", "", "1234"},
      {"blanks around the pin", "cajero", "  5678\t", "cajero", "", "5678"},
      {"well-formed hash kept", "cajero", hash, "cajero", hash, "4321"},
      {"hash with blanks kept trimmed", "cajero", " " + hash + " ", "cajero", hash, "4321"},
      {"prefix only is a pin", "cajero", "$2b$10$abc", "cajero", "", "$2b$10$abc"},
      {"hash with a bad character", "cajero", hash.substr(0, 59) + "!", "cajero", "", nullptr},
  };
  for (const Case& c : cases) {
    domain::Cashier cashier;
    cashier.branch_id = "B1";
    // The case name doubles as the cashier's name, so the cases need different names: two users
    // can't share one.
    cashier.name = c.name;
    cashier.role = c.role;
    cashier.pin = c.pin;
    POS_ASSERT_OK(admin_->CreateCashier(cashier));
    auto stored = Must(admin_->GetCashier(cashier.id));
    EXPECT_EQ(stored.role, c.want_role) << c.name;
    EXPECT_TRUE(stored.is_active) << c.name;
    // Holds for all the cases: whether the pin was hashed or kept, what is stored is a full hash.
    EXPECT_TRUE(IsWellFormedBcryptHash(stored.pin)) << c.name << ": " << stored.pin;
    if (!c.want_pin.empty()) {
      EXPECT_EQ(stored.pin, c.want_pin) << c.name;
    }
    if (c.verifies) {
      EXPECT_TRUE(crypto::BcryptVerify(stored.pin, c.verifies)) << c.name;
    } else {
      // A bcrypt hash has 60 characters, and this one has its last replaced by "!", which bcrypt's
      // alphabet lacks. With the right length but a wrong character it has to be taken as a pin
      // and hashed, not stored as given.
      EXPECT_NE(stored.pin, text::Trim(c.pin)) << c.name;
      EXPECT_TRUE(crypto::BcryptVerify(stored.pin, c.pin)) << c.name;
    }
  }

  domain::Cashier empty;
  empty.branch_id = "B1";
  empty.name = "Sin clave";
  // Blanks are trimmed before the check, so this counts as no pin at all.
  empty.pin = "   ";
  EXPECT_EQ(ErrorOf(admin_->CreateCashier(empty)), "la clave es obligatoria");

  // An edit that hands back the stored hash keeps it; a promotion to root stays a cashier.
  domain::Cashier ana;
  ana.branch_id = "B1";
  ana.name = "Ana";
  ana.role = "admin";
  ana.pin = "1111";
  POS_ASSERT_OK(admin_->CreateCashier(ana));
  const std::string stored_hash = Must(admin_->GetCashier(ana.id)).pin;
  // Read back from storage, so its pin holds the hash. Hashing it a second time would lock Ana out
  // with her own pin.
  domain::Cashier edit = Must(admin_->GetCashier(ana.id));
  edit.role = "root";
  POS_ASSERT_OK(admin_->UpdateCashier(edit));
  auto after = Must(admin_->GetCashier(ana.id));
  EXPECT_EQ(after.role, "cajero");
  EXPECT_EQ(after.pin, stored_hash);
  // An empty pin in an edit is refused; it doesn't mean "keep the old one".
  edit.pin = "";
  auto blank = admin_->UpdateCashier(edit);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Message(), "la clave es obligatoria");
  // Marks the error as a refusal by the rules, which callers can tell from a database failure.
  EXPECT_TRUE(blank.error().Is(domain::ErrRefused()));

  // One name per user, whatever its case and the blanks at its ends, retired users included;
  // her own name, written otherwise, is hers.
  domain::Cashier twin;
  twin.branch_id = "B1";
  twin.name = " ANA\t";
  twin.pin = "2222";
  auto taken = admin_->CreateCashier(twin);
  ASSERT_FALSE(taken);
  // The message gives the name as stored, "Ana", not the " ANA" that was typed.
  EXPECT_EQ(taken.error().Message(), "Ya existe un usuario con el nombre Ana");
  EXPECT_TRUE(taken.error().Is(domain::ErrRefused()));
  twin.name = "Beatriz";
  POS_ASSERT_OK(admin_->CreateCashier(twin));
  domain::Cashier rename = Must(admin_->GetCashier(twin.id));
  // The rule holds for edits as well as for new users, and "ana" differs from "Ana" in case alone.
  rename.name = "ana";
  EXPECT_EQ(ErrorOf(admin_->UpdateCashier(rename)), "Ya existe un usuario con el nombre Ana");
  // Deleting retires the user without removing the row: she can still be read below, and her name
  // stays taken.
  POS_ASSERT_OK(admin_->DeleteCashier(ana.id));
  EXPECT_EQ(ErrorOf(admin_->UpdateCashier(rename)), "Ya existe un usuario con el nombre Ana");
  // Read again, which also drops the empty pin and the "root" role left in this object by the
  // steps above.
  edit = Must(admin_->GetCashier(ana.id));
  // The name check must leave out the user being edited, or she would collide with herself. The
  // new spelling is stored trimmed.
  edit.name = "  ana ";
  POS_ASSERT_OK(admin_->UpdateCashier(edit));
  EXPECT_EQ(Must(admin_->GetCashier(ana.id)).name, "ana");
  edit.name = " ";
  EXPECT_EQ(ErrorOf(admin_->UpdateCashier(edit)), "El nombre no puede estar vacío");
}

TEST_F(AdminTest, PaymentMethodWritesAreInTheCatalogueAtOnce) {
  // Lookups go through free functions and not through the service, so the catalogue outlives a
  // single fixture. Loading it first brings it in line with this test's database.
  POS_ASSERT_OK(admin_->ReloadPaymentCatalog());
  domain::PaymentMethodInfo gift;
  gift.id = "pm-gift";
  gift.method = "gift_card";
  gift.label = "Tarjeta regalo";
  gift.is_active = true;
  gift.sort_order = 9;
  POS_ASSERT_OK(admin_->CreatePaymentMethod(gift));
  // An identifier given by the caller is kept; the method made further down without one gets a
  // generated one.
  EXPECT_EQ(gift.id, "pm-gift");
  EXPECT_EQ(Must(admin_->GetPaymentMethod("pm-gift")).color, "#3B82F6");
  EXPECT_EQ(domain::LookupPaymentMethod("gift_card").label, "Tarjeta regalo");
  EXPECT_TRUE(domain::LookupPaymentMethod("gift_card").is_active);

  gift.label = "Gift";
  gift.is_active = false;
  // The lookups that follow see the change without another reload, so the write itself has to
  // refresh the catalogue.
  POS_ASSERT_OK(admin_->UpdatePaymentMethod(gift));
  EXPECT_EQ(domain::LookupPaymentMethod("gift_card").label, "Gift");
  EXPECT_FALSE(domain::LookupPaymentMethod("gift_card").is_active);

  POS_ASSERT_OK(admin_->DeletePaymentMethod("pm-gift"));
  // Out of the catalogue; a form drawn before still names it by its label.
  EXPECT_FALSE(domain::LookupPaymentMethod("gift_card").is_active);
  EXPECT_EQ(domain::LookupPaymentMethod("gift_card").label, "Gift");
  // The deleted method can still be looked up by code but must not appear in the list of methods.
  for (const auto& m : domain::PaymentMethods()) EXPECT_NE(m.method, "gift_card");

  domain::PaymentMethodInfo fresh;
  fresh.method = "vale";
  fresh.label = "Vale";
  POS_ASSERT_OK(admin_->CreatePaymentMethod(fresh));
  EXPECT_EQ(fresh.id.size(), 36u);

  // A refused write leaves the catalogue as it was.
  domain::PaymentMethodInfo duplicate = fresh;
  duplicate.id = "other";
  duplicate.label = "Otro vale";
  auto refused = admin_->CreatePaymentMethod(duplicate);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "Ya existe un medio de pago con el código vale");
  EXPECT_TRUE(refused.error().Is(domain::ErrRefused()));
  EXPECT_EQ(domain::LookupPaymentMethod("vale").label, "Vale");
  // An edit to a code another method has is refused the same way.
  domain::PaymentMethodInfo other = fresh;
  other.id = "pm-vale-2";
  other.method = "vale_2";
  POS_ASSERT_OK(admin_->CreatePaymentMethod(other));
  // Changes only the object in memory; the refused update must leave "vale_2" in the database.
  other.method = "vale";
  auto edited = admin_->UpdatePaymentMethod(other);
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error().Message(), "Ya existe un medio de pago con el código vale");
  EXPECT_TRUE(edited.error().Is(domain::ErrRefused()));
  EXPECT_EQ(Must(admin_->GetPaymentMethod("pm-vale-2")).method, "vale_2");
  // A taken identifier is no taken code: the database's refusal stands as it is.
  domain::PaymentMethodInfo same_id = other;
  same_id.method = "vale_3";
  auto id_taken = admin_->CreatePaymentMethod(same_id);
  ASSERT_FALSE(id_taken);
  EXPECT_FALSE(id_taken.error().Is(domain::ErrRefused()));
}

TEST_F(AdminTest, PromotionsCreateAndDeactivateAll) {
  // With nothing to switch off the call succeeds and answers 0.
  EXPECT_EQ(Must(admin_->DeactivateAllPromotions()), 0);
  for (const char* name : {"A", "B", "C"}) {
    domain::Promotion p;
    p.name = name;
    p.type = "percentage";
    p.value = 10;
    // A and B are active and C is not, so the count of 2 below shows that the answer is the number
    // of promotions changed, not the number stored.
    p.is_active = std::string(name) != "C";
    POS_ASSERT_OK(admin_->CreatePromotion(p));
    EXPECT_EQ(p.id.size(), 36u);
  }
  EXPECT_EQ(Must(admin_->DeactivateAllPromotions()), 2);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM promotions WHERE is_active = 1"), 0);
  // The second run finds none active, so repeating the call is harmless and answers 0.
  EXPECT_EQ(Must(admin_->DeactivateAllPromotions()), 0);
  AdminRepositories none;
  auto r = AdminService(none).DeactivateAllPromotions();
  ASSERT_FALSE(r);
  // This operation words a missing database differently from the product operations, which answer
  // "database not configured".
  EXPECT_EQ(r.error().Message(), "base de datos no disponible");
}

TEST_F(AdminTest, CustomersGetAnIdAndTimes) {
  domain::Customer c;
  c.name = "Cliente";
  c.tax_id = "11.111.111-1";
  POS_ASSERT_OK(admin_->CreateCustomer(c));
  // Create writes the new identifier into the caller's object, which is what lets the customer be
  // read back here.
  EXPECT_EQ(Must(admin_->GetCustomer(c.id)).tax_id, "11.111.111-1");
  EXPECT_FALSE(c.created_at.IsZero());
  POS_ASSERT_OK(admin_->DeleteCustomer(c.id));
  // A deleted customer can't be read any more, unlike a deleted cashier, who stays readable.
  EXPECT_FALSE(admin_->GetCustomer(c.id));
}

}  // namespace
}  // namespace pos::service::testing
