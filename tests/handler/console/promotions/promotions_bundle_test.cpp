/*
 * Checks the JSON export and import of promotions by sending requests to the console routes and
 * comparing the responses and the stored rows. The inherited till produces the file, and a second
 * till with its own databases and other ids receives it, so a scope can only survive if it travels
 * by SKU and category name and is looked up again on arrival. OpenSecondTill has to run before
 * ImportThere, because it fills the service and the router that the import goes through. The slug
 * helper is tested directly, with no till.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "handler/console/promotions/promotion_fixture.h"
#include "handler/console/promotions/promotions_bundle.h"
#include "platform/db/migrate.h"

namespace pos::handler::admin_promotions::testing {
namespace {

using db::testing::Must;

// A promotion using every field, limited to two products (one by SKU, one without) and to an
// active and an inactive category.
domain::Promotion Full() {
  domain::Promotion p;
  // The angle brackets, the ampersand and the accented letter give the export test something to
  // escape in the JSON and to drop from the file name.
  p.name = "Martes <2x1> & más";
  p.type = "buy_x_get_y";
  p.value = 50;
  p.buy_quantity = 1;
  p.get_quantity = 1;
  p.promo_code = "VECINO";
  p.payment_method = "debit";
  p.days_of_week = "2,4";
  p.time_start = "17:00";
  p.time_end = "19:30";
  p.min_amount = money::Amount(500000);
  p.max_discount = money::Amount(150000);
  p.product_ids = "p-sku,p-nosku";
  p.category_ids = "cat-helados,cat-off";
  p.is_active = true;
  p.priority = 7;
  p.stackable = true;
  p.apply_mode = "manual";
  p.exclude_addons = true;
  p.applies_to = "items";
  p.usage_limit = 30;
  p.usage_limit_per_customer = 2;
  p.require_vip = true;
  p.exclude_with = "promo-x";
  // The limits are the first and the last second of a local day, which is what a date without a
  // time has to turn back into after an import.
  p.valid_from = *Time::FromLocalCivil(Civil{2026, 3, 2, 0, 0, 0, 0});
  p.valid_until = *Time::FromLocalCivil(Civil{2026, 3, 31, 23, 59, 59, 0});
  return p;
}

class PromotionsFileTest : public PromotionScreensTest {
 protected:
  // The base fixture must come first because the inserts below use its database. Promotions are
  // cleared so that an export without an id holds just what the test created.
  void SetUp() override {
    PromotionScreensTest::SetUp();
    AddCategory("cat-helados", "Helados");
    AddCategory("cat-off", "Temporada", false);
    AddProduct("p-sku", "cat-helados", "HEL-01", "7800001");
    // The empty SKU forces the export to fall back on the product id.
    AddProduct("p-nosku", "cat-helados", "");
    ASSERT_TRUE(admin_->DeactivateAllPromotions());
    Exec(mt_, "DELETE FROM promotions");
  }

  // A second till with the same catalogue under other ids, its console on `other_mux`.
  void OpenSecondTill() {
    other_mt_ = Must(db::OpenMtDB(other_dir_.File("pos-mt.db")));
    other_tx_ = Must(db::OpenTxDB(other_dir_.File("pos-tx.db")));
    // The tables must exist before the seeding and the inserts below.
    ASSERT_TRUE(db::MigrateMt(other_mt_));
    ASSERT_TRUE(db::MigrateTx(other_tx_));
    ASSERT_TRUE(service::testing::SeedFixtureData(other_mt_));
    ASSERT_TRUE(other_mt_.Exec("DELETE FROM promotions"));
    // The capitals and the trailing space are deliberate: "Helados" from the file finds this row
    // only if letter case and outer spaces are ignored.
    ASSERT_TRUE(
        other_mt_.Exec("INSERT INTO categories (id, name, sort_order, is_active) VALUES ('c9', "
                       "'HELADOS ', 1, 1)"));
    // Active here but switched off on the first till, so the match goes by name whatever the state
    // on the exporting side.
    ASSERT_TRUE(
        other_mt_.Exec("INSERT INTO categories (id, name, sort_order, is_active) VALUES ('c8', "
                       "'Temporada', 1, 1)"));
    ASSERT_TRUE(
        other_mt_.Exec("INSERT INTO products (id, category_id, sku, name, price, "
                       "is_active) VALUES ('q1', 'c9', 'hel-01', 'Helado', 100, 1)"));
    other_admin_ =
        service::testing::NewAdminServiceOn(other_mt_, other_tx_, other_dir_.File("bk"), nullptr);
    other_screens_ = std::make_unique<PromotionScreens>(
        PromotionScreensDeps{other_admin_, nullptr, nullptr, nullptr, nullptr});
    ASSERT_TRUE(other_screens_->Install(*console_other_(), other_mux_));
  }
  // Each call builds a new handler and destroys the previous one. The returned pointer does not
  // own it and stays valid only while other_console_ holds that handler.
  admin::AdminHandler* console_other_() {
    config::Config cfg;
    other_console_ = std::make_unique<admin::AdminHandler>(admin::AdminHandlerDeps{
        std::make_shared<config::ConfigStore>(cfg, "setup.json"), config::TemaConfig{}});
    return other_console_.get();
  }
  // The JSON is percent-encoded because a raw "&" or "+" in it would be read as form syntax and
  // cut or change the text.
  server::Response ImportThere(std::string_view json) {
    return other_mux_.Serve(server::NewFormRequest("POST", "/admin/promotions/import",
                                                   "import_json=" + server::QueryEscape(json)));
  }
  // The screens and the service go before the databases they were built on are closed, and the
  // base fixture goes last. This also runs for tests that never opened the second till, when the
  // pointers are still null.
  void TearDown() override {
    other_screens_.reset();
    other_admin_.reset();
    other_mt_.Close();
    other_tx_.Close();
    PromotionScreensTest::TearDown();
  }

  // Declared before the databases so that it is destroyed after them, as members are destroyed in
  // reverse order.
  db::testing::TempDir other_dir_;
  db::MtDB other_mt_;
  db::TxDB other_tx_;
  std::shared_ptr<service::AdminService> other_admin_;
  std::unique_ptr<admin::AdminHandler> other_console_;
  std::unique_ptr<PromotionScreens> other_screens_;
  server::Router other_mux_;
};

TEST_F(PromotionsFileTest, ExportWritesTheScopeByCodeAndName) {
  domain::Promotion p = Full();
  ASSERT_TRUE(admin_->CreatePromotion(p));
  // Full sets no id, so this address relies on CreatePromotion writing the new one back into p.
  server::Response w = Get("/admin/promotions/export?id=" + p.id);
  ASSERT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "application/json; charset=utf-8");
  // Traced from "Martes <2x1> & más": letters become lower case, spaces become hyphens, and "<",
  // ">", "&" and "á" are dropped. The two spaces around "&" leave the double hyphen, and "más"
  // ends as "ms".
  EXPECT_EQ(w.Header("Content-Disposition"), R"(attachment; filename="promo-martes-2x1--ms.json")");
  EXPECT_NE(w.body.back(), '\n');
  // Searched in the raw body, since parsing would turn the escapes back into plain characters and
  // hide them.
  EXPECT_NE(w.body.find(R"("name": "Martes \u003c2x1\u003e \u0026 más")"), std::string::npos);
  // The ordered type keeps the keys as the file has them; the plain json type sorts them, which
  // would defeat the first and last key checks below.
  auto file = nlohmann::ordered_json::parse(w.body);
  EXPECT_EQ(file["version"], 1);
  const auto& e = file["promotions"][0];
  EXPECT_EQ(e["product_skus"], nlohmann::json::array({"HEL-01", "p-nosku"}));
  // The category switched off here still names the scope.
  EXPECT_EQ(e["category_names"], nlohmann::json::array({"Helados", "Temporada"}));
  EXPECT_EQ(e["valid_from"], "2026-03-02");
  EXPECT_EQ(e["valid_until"], "2026-03-31");
  // These values belong to the till that made the promotion, so they must not travel.
  EXPECT_FALSE(e.contains("id") || e.contains("usage_count") || e.contains("created_at"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : e.items()) keys.push_back(k);
  EXPECT_EQ(keys.front(), "name");
  EXPECT_EQ(keys.back(), "valid_until");

  EXPECT_EQ(Get("/admin/promotions/export?id=nope").status, 404);
  Exec(mt_, "DELETE FROM promotions");
  // Without an id the export covers all promotions and takes a fixed file name. With none stored,
  // the list reads back as null and not as an empty array.
  server::Response none = Get("/admin/promotions/export");
  EXPECT_EQ(none.Header("Content-Disposition"), R"(attachment; filename="promociones.json")");
  EXPECT_TRUE(nlohmann::json::parse(none.body)["promotions"].is_null());
}

// Compares field by field, so a new promotion field needs a value in Full and a line here, or its
// loss in the file would go unnoticed.
TEST_F(PromotionsFileTest, ARoundTripKeepsEveryFieldAndScopeAndTwiceMakesTwo) {
  domain::Promotion p = Full();
  ASSERT_TRUE(admin_->CreatePromotion(p));
  const std::string file = Get("/admin/promotions/export").body;
  OpenSecondTill();
  EXPECT_EQ(SectionMessage(ImportThere(file)), "Promociones importadas: 1");
  auto there = other_admin_->ListPromotions();
  ASSERT_TRUE(there);
  ASSERT_EQ(there->size(), 1u);
  const domain::Promotion& q = there->front();
  EXPECT_NE(q.id, p.id);
  EXPECT_EQ(q.name, p.name);
  EXPECT_EQ(q.type, p.type);
  EXPECT_EQ(q.value, p.value);
  EXPECT_EQ(q.buy_quantity, p.buy_quantity);
  EXPECT_EQ(q.get_quantity, p.get_quantity);
  EXPECT_EQ(q.promo_code, p.promo_code);
  EXPECT_EQ(q.payment_method, p.payment_method);
  EXPECT_EQ(q.days_of_week, p.days_of_week);
  EXPECT_EQ(q.time_start, p.time_start);
  EXPECT_EQ(q.time_end, p.time_end);
  EXPECT_EQ(q.min_amount, p.min_amount);
  EXPECT_EQ(q.max_discount, p.max_discount);
  // The SKU found in another letter case; the product without one keeps its id as text.
  EXPECT_EQ(q.product_ids, "q1,p-nosku");
  // The ids follow the order of the names in the file: "Helados" gives c9, then "Temporada" gives
  // c8.
  EXPECT_EQ(q.category_ids, "c9,c8");
  EXPECT_EQ(q.is_active, p.is_active);
  EXPECT_EQ(q.priority, p.priority);
  EXPECT_EQ(q.stackable, p.stackable);
  EXPECT_EQ(q.apply_mode, p.apply_mode);
  EXPECT_EQ(q.exclude_addons, p.exclude_addons);
  EXPECT_EQ(q.applies_to, p.applies_to);
  EXPECT_EQ(q.usage_limit, p.usage_limit);
  EXPECT_EQ(q.usage_limit_per_customer, p.usage_limit_per_customer);
  EXPECT_EQ(q.require_vip, p.require_vip);
  EXPECT_EQ(q.exclude_with, p.exclude_with);
  // The file holds only days, so equality here means the import restored 00:00:00 for the start
  // and 23:59:59 for the end.
  EXPECT_EQ(q.valid_from, p.valid_from);
  EXPECT_EQ(q.valid_until, p.valid_until);

  // Importing adds and never merges by name: the same file again leaves two promotions.
  EXPECT_EQ(SectionMessage(ImportThere(file)), "Promociones importadas: 1");
  EXPECT_EQ(other_admin_->ListPromotions()->size(), 2u);
}

TEST_F(PromotionsFileTest, AScopeWhoseCategoriesAreMissingArrivesSwitchedOff) {
  OpenSecondTill();
  const std::string file = R"([
    {"name": "Solo Cafés", "type": "percentage", "value": 10, "is_active": true,
     "category_names": ["Cafés"]},
    {"name": "Cafés y un helado", "type": "percentage", "value": 10, "is_active": true,
     "category_names": ["Cafés"], "product_skus": ["HEL-01"]},
    {"name": "Todo", "type": "percentage", "value": 5, "is_active": true}
  ])";
  EXPECT_EQ(SectionMessage(ImportThere(file)),
            "Promociones importadas: 3 (1 inactivas: categoría no encontrada)");
  auto there = other_admin_->ListPromotions();
  ASSERT_TRUE(there);
  for (const domain::Promotion& q : *there) {
    SCOPED_TRACE(q.name);
    EXPECT_EQ(q.is_active, q.name != "Solo Cafés");
    // All three end without categories, so the active flag is the only thing that tells a lost
    // scope from one that was never set.
    EXPECT_EQ(q.category_ids, "");
  }
}

TEST_F(PromotionsFileTest, UnreadableFilesAreNamedForWhatTheyAre) {
  OpenSecondTill();
  // Shared by the cases whose JSON is well formed but holds no promotions.
  const std::string invalid =
      "Error: JSON inválido. Usá el archivo exportado con 'Exportar JSON' de esta misma sección.";
  // The cases run in order on one till. Positions in the messages count from 1 and include skipped
  // entries: a blank name in first place is passed over, yet "Sin tipo" is still reported as
  // promotion 2. When both the end date and the type are bad, the date is the one reported.
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"   ", "Error: JSON vacío"},
      {"  <!DOCTYPE html><html></html>",
       "Error: el archivo es HTML, no JSON. Volvé a exportar desde 'Exportar JSON' (reiniciá el "
       "POS si seguís en una versión vieja) e importá ese archivo aquí."},
      {"{nope",
       "Error: JSON inválido: línea 1, columna 3: valor no reconocido (se esperaba un objeto, una "
       "lista, un texto, un número, true, false o null). Usá el archivo exportado con 'Exportar "
       "JSON' de esta misma sección."},
      {R"({"version": 1, "promotions": []})", invalid},
      {R"({"name": "x", "type": "percentage", "value": "diez"})",
       "Error: promoción 1 («x»), campo «value»: se esperaba un número; no se importó ninguna"},
      {"[]", invalid},
      {R"({"name": "x", "type": "percentage", "value": 18446744073709551615})",
       "Error: promoción 1 («x»), campo «value»: el número está fuera de rango; no se importó "
       "ninguna"},
      {R"({"name": "x", "type": "percentage", "product_skus": "HEL-01"})",
       "Error: promoción 1 («x»), campo «product_skus»: se esperaba una lista; no se importó "
       "ninguna"},
      {R"([{"name": "  ", "type": "percentage"}])", "Error: no se importó ninguna promoción"},
      {R"([{"name": "  ", "type": "percentage"}, {"name": "Sin tipo"}])",
       "Error: promoción 2 («Sin tipo»), campo «type»: el tipo de promoción «» no existe; no se "
       "importó ninguna"},
      // A day that does not exist is no "no limit", and a type no engine prices is no promotion.
      {R"({"NAME": "Una sola", "Type": "cualquier cosa", "valid_until": "2026-02-30"})",
       "Error: promoción 1 («Una sola»), campo «valid_until»: la fecha de fin «2026-02-30» no "
       "existe; no se importó ninguna"},
      {R"({"NAME": "Una sola", "Type": "cualquier cosa"})",
       "Error: promoción 1 («Una sola»), campo «type»: el tipo de promoción «cualquier cosa» no "
       "existe; no se importó ninguna"},
      {R"({"NAME": "Una sola", "Type": "percentage", "valid_until": "2028-02-29"})",
       "Promociones importadas: 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SectionMessage(ImportThere(c.body)), c.message) << c.body;
  }
  // Only the last case may store anything, so a single row proves that each refusal before it
  // wrote nothing. Its keys "NAME" and "Type" also show that key case is ignored.
  auto one = other_admin_->ListPromotions();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->front().type, "percentage");
  // 2028 is a leap year, so this day exists, unlike the refused 2026-02-30.
  EXPECT_EQ(pos::FormatDate(one->front().valid_until), "2028-02-29");

  // Only POST imports.
  EXPECT_EQ(other_mux_.Serve(server::NewRequest("GET", "/admin/promotions/import")).status, 405);
}

TEST_F(PromotionsFileTest, AnUploadedFileComesBeforeTheTextField) {
  OpenSecondTill();
  server::Request r = server::NewRequest("POST", "/admin/promotions/import");
  // Both sources are filled with different names, so the stored name tells which one was read.
  r.files.push_back({"import_file",
                     "promociones.json",
                     "application/json",
                     R"({"promotions": [{"name": "Subida", "type": "customer", "value": 3}]})",
                     {}});
  r.form.emplace("import_json", R"({"name": "Texto", "type": "customer"})");
  server::Response w = other_mux_.Serve(r);
  EXPECT_EQ(SectionMessage(w), "Promociones importadas: 1");
  EXPECT_EQ(other_admin_->ListPromotions()->front().name, "Subida");
}

TEST(FilenameSlugTest, KeepsPlainLettersAndDigits) {
  EXPECT_EQ(FilenameSlug("2x1 Helados!"), "2x1-helados");
  // Accented letters are dropped, not replaced by their plain form.
  EXPECT_EQ(FilenameSlug("Promoción Día"), "promocin-da");
  // Nothing usable remains, so a fixed word stands in and the file name is never empty.
  EXPECT_EQ(FilenameSlug("¡¿?!"), "promocion");
  EXPECT_EQ(FilenameSlug("Helado  doble"), "helado--doble");
  // Tabs and underscores vanish without leaving a hyphen, and hyphens at either end are trimmed,
  // whereas the inner double space above keeps both of its hyphens.
  EXPECT_EQ(FilenameSlug(" -_a\tb_- "), "ab");
}

}  // namespace
}  // namespace pos::handler::admin_promotions::testing
