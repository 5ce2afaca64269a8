/*
 * Drives the promotion area of the console with the requests a browser would send, then checks
 * both the answer and what was stored. Most requests pass through the router of the fixture, and a
 * few calls reach a handler or the JSON helper directly. The database starts with promotions of
 * its own, so the tests look up a promotion by name or id, or work from counts taken beforehand.
 * For AI drafts a local fake of the model service gives queued answers, and the screens are
 * rebuilt to use it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "aimodel/model_api.h"
#include "base/text.h"
#include "fakes/fake_model_service.h"
#include "handler/console/promotions/promotion_fixture.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/product_repository.h"
#include "service/promoai/promotion_ai.h"

namespace pos::handler::admin_promotions::testing {
namespace {

// Compares bytes, so an expected text must be written with the escaping the page uses.
bool Contains(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}

TEST_F(PromotionScreensTest, CreateGivesOneYearOfValidityAndLandsWhereAsked) {
  const Time before = Time::Now();
  server::Response plain = Post("/admin/promotions/create",
                                "name=Martes+2x1&type=buy_x_get_y&value=100&buy_quantity=1"
                                "&get_quantity=1&min_amount=5000&is_active=on");
  EXPECT_EQ(SectionMessage(plain), "Promoción creada");
  auto all = admin_->ListPromotions();
  ASSERT_TRUE(all);
  // The list also holds the promotions the database came with, hence the search by name.
  const auto stored = std::ranges::find(*all, std::string("Martes 2x1"), &domain::Promotion::name);
  ASSERT_NE(stored, all->end());
  // The start is cut to whole seconds because the stored time may lose its fraction: a request
  // sent at 10:00:00.7 could read back as 10:00:00, which is earlier than "before".
  EXPECT_GE(stored->valid_from, before.Truncate(Duration::Seconds(1)));
  EXPECT_LE(stored->valid_from, Time::Now());
  // One year means a calendar year in local time: the year goes up by one while month and hour
  // stay the same. The day is not compared.
  const Civil from = stored->valid_from.Local().ToCivil();
  const Civil until = stored->valid_until.Local().ToCivil();
  EXPECT_EQ(until.year, from.year + 1);
  EXPECT_EQ(until.month, from.month);
  EXPECT_EQ(until.hour, from.hour);
  // Amounts arrive in pesos and are kept in cents: 5000 becomes 500000.
  EXPECT_EQ(stored->min_amount.Value(), 500000);
  EXPECT_TRUE(stored->is_active);

  server::Response edit =
      Post("/admin/promotions/create", "name=Para+ajustar&type=percentage&value=5&then_edit=1");
  ASSERT_EQ(edit.status, 303);
  const std::string location = edit.Header("Location");
  ASSERT_TRUE(location.starts_with("/admin/promotions/edit/")) << location;
  // The path without its query is kept to check the form below: it must post to the promotion
  // itself, without carrying the message along.
  const std::string path = location.substr(0, location.find('?'));
  EXPECT_EQ(server::Unescape(location.substr(location.find("msg=") + 4), true).value_or(""),
            "Promoción creada: ajusta alcance y condiciones");
  // The builder page of the new promotion shows the message it was sent with.
  server::Response page = Get(location);
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Contains(page.body, "Builder de promoción: Para ajustar"));
  EXPECT_TRUE(Contains(page.body, "Promoción creada: ajusta alcance y condiciones"));
  EXPECT_TRUE(Contains(page.body, R"(<form method="post" action=")" + path));

  // Only "1" asks for the builder.
  server::Response other =
      Post("/admin/promotions/create", "name=Otra&type=percentage&value=5&then_edit=on");
  EXPECT_EQ(SectionMessage(other), "Promoción creada");
}

TEST_F(PromotionScreensTest, EditOverwritesEveryFieldAndEmptyDatesClearTheBounds) {
  domain::Promotion p = AddPromotion("Base");
  // Both bounds are filled and saved first; otherwise the empty dates of the form would have
  // nothing to clear.
  p.valid_from = Time::Now();
  p.valid_until = Time::Now().Add(Duration::Hours(48));
  ASSERT_TRUE(admin_->UpdatePromotion(p));
  // The form stands for the whole promotion. A box left out means false, as is_active does here,
  // and a field sent empty is cleared. Values are also normalised: "MANUAL" is stored as "manual".
  server::Response saved =
      Post("/admin/promotions/edit/" + p.id,
           "name=Editada&type=payment_method&value=7&payment_method=debit&days_of_week=2,4"
           "&time_start=17:00&time_end=19:00&min_amount=1.200&max_discount=3000&product_ids=a,b"
           "&category_ids=c1&priority=4&stackable=on&apply_mode=MANUAL&exclude_addons=on"
           "&applies_to=cart&usage_limit=9&usage_limit_per_customer=2&require_vip=on"
           "&exclude_with=x1&valid_from=&valid_until=");
  EXPECT_EQ(SectionMessage(saved), "Promoción actualizada");
  auto back = admin_->GetPromotion(p.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Editada");
  EXPECT_EQ(back->type, "payment_method");
  EXPECT_EQ(back->payment_method, "debit");
  EXPECT_EQ(back->days_of_week, "2,4");
  EXPECT_EQ(back->min_amount.Value(), 120000);  // "." between thousands
  EXPECT_EQ(back->max_discount.Value(), 300000);
  EXPECT_EQ(back->product_ids, "a,b");
  EXPECT_EQ(back->apply_mode, "manual");
  EXPECT_EQ(back->applies_to, "cart");
  EXPECT_FALSE(back->is_active);  // an unticked box switches it off
  EXPECT_TRUE(back->stackable && back->exclude_addons && back->require_vip);
  EXPECT_EQ(back->usage_limit_per_customer, 2);
  EXPECT_TRUE(back->valid_from.IsZero());
  EXPECT_TRUE(back->valid_until.IsZero());

  // Showing and saving an unknown promotion give the same 404, so a POST to an id that does not
  // exist creates nothing under it and does not redirect.
  for (const char* method : {"GET", "POST"}) {
    server::Response missing =
        mux_->Serve(server::NewFormRequest(method, "/admin/promotions/edit/nope", "name=x"));
    EXPECT_EQ(missing.status, 404) << method;
    EXPECT_TRUE(Contains(missing.body, "promoción no encontrada"));
  }
}

TEST_F(PromotionScreensTest, BulkActionsAndDeleteReportWhatTheyDid) {
  // Promotions that came with the database are switched off through the service, so the three
  // added as active are the ones the button finds. This call goes past the screens and does not
  // raise changed_calls_, which is why one request later it is exactly 1.
  ASSERT_TRUE(admin_->DeactivateAllPromotions());
  const size_t seeded = admin_->ListPromotions()->size();
  for (const char* name : {"A", "B", "C"}) AddPromotion(name, true);
  for (const char* name : {"D", "E"}) AddPromotion(name, false);
  server::Response off = Post("/admin/promotions/deactivate-all");
  EXPECT_EQ(SectionMessage(off), "Promociones desactivadas: 3");
  EXPECT_EQ(changed_calls_, 1);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM promotions WHERE is_active = 1"), 0);

  server::Response reset = Post("/admin/promotions/reset-defaults");
  const std::string message = SectionMessage(reset);
  // The reset deletes inactive promotions too, so the number is the seeded ones plus the five
  // added here. The 14 templates then make up the whole table.
  EXPECT_EQ(message, "Promociones recreadas: " + std::to_string(seeded + 5) +
                         " eliminadas, 14 plantillas típicas creadas (inactivas)");
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM promotions"), 14);

  const std::string id = admin_->ListPromotions()->front().id;
  EXPECT_EQ(Get("/admin/promotions/delete/" + id).status, 405);  // never by a link
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM promotions"), 14);
  EXPECT_EQ(SectionMessage(Post("/admin/promotions/delete/" + id)), "Promoción eliminada");
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM promotions"), 13);

  // Called past the router, the handlers themselves refuse anything but POST.
  server::Request get = server::NewRequest("GET", "/admin/promotions/deactivate-all");
  server::Response refused;
  // The handler is called without the router, whose own method check would otherwise answer first.
  screens_->DeactivateAll(get, refused);
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(refused.Header("Allow"), "POST");
  EXPECT_TRUE(Contains(refused.body, "Metodo no permitido"));
}

TEST_F(PromotionScreensTest, TheAIDraftAnswersEachOutcomeWithItsMessage) {
  // Not configured: nothing is called.
  EXPECT_EQ(SectionMessage(Post("/admin/promotions/ai-create", "ai_prompt=2x1")),
            "Error: IA no está habilitada; configurá ai_model en setup.json");

  fakes::FakeModelService model("clave-modelo");
  ASSERT_TRUE(model.Start());
  // The configuration points at the address of the fake and carries the key the fake was created
  // with.
  config::AIModelConfig ai{true,       "anthropic_foundry", model.BaseURL(),
                           "claude-x", "clave-modelo",      400};
  // The screens receive their drafter when they are built, so switching the AI on means building
  // them again. The data in the database stays.
  Rebuild(
      std::make_shared<service::PromotionAI>(ai, std::make_shared<aimodel::ModelAPIService>(ai),
                                             std::make_shared<sqlite::ProductRepository>(mt_),
                                             std::make_shared<sqlite::CategoryRepository>(mt_)));
  EXPECT_TRUE(Contains(Get("/admin?section=promotions").body, "Generar con IA"));

  // "+++" decodes to three spaces, which count as an empty prompt. The refusal comes before the
  // model is called, as the empty list of prompts shows.
  EXPECT_EQ(SectionMessage(Post("/admin/promotions/ai-create", "ai_prompt=+++")),
            "Error: prompt vacío");
  EXPECT_TRUE(model.Prompts().empty());

  // The model fails here with a 500, and the message starts with "Error IA: ". A draft that
  // arrives but cannot be stored gets "Error guardando: " instead, as the end of the test shows.
  model.Queue({500, R"({"error":"caído"})"});
  const std::string failed = SectionMessage(Post("/admin/promotions/ai-create", "ai_prompt=2x1"));
  EXPECT_TRUE(failed.starts_with("Error IA: ")) << failed;

  const std::string draft =
      R"({"name":"2x1 helados","type":"buy_x_get_y","value":100,"buy_quantity":1,"get_quantity":1})";
  model.QueueText(draft);
  server::Response made = Post("/admin/promotions/ai-create", "ai_prompt=2x1+helados");
  ASSERT_EQ(made.status, 303);
  const std::string location = made.Header("Location");
  EXPECT_TRUE(location.starts_with("/admin/promotions/edit/")) << location;
  EXPECT_TRUE(
      location.ends_with("?msg=Promoci%C3%B3n+generada+por+IA+%28rev%C3%ADsala+antes+de+"
                         "activar%29"))
      << location;
  // A draft is stored inactive, so it waits for someone to look at it before it can apply.
  EXPECT_EQ(Count(mt_,
                  "SELECT COUNT(*) FROM promotions WHERE name = '2x1 helados' AND "
                  "is_active = 0"),
            1);

  // With the table gone the model still answers but the save fails. This step has to be last,
  // since nothing after it could read or store a promotion.
  Exec(mt_, "DROP TABLE promotions");
  model.QueueText(draft);
  const std::string unsaved =
      SectionMessage(Post("/admin/promotions/ai-create", "ai_prompt=2x1+helados"));
  EXPECT_TRUE(unsaved.starts_with("Error guardando: ")) << unsaved;
}

TEST_F(PromotionScreensTest, ProductSearchStopsAtOneHundredAndReadsBarcodes) {
  AddCategory("cat-h", "Helados");
  // 250 products are well past the limit of 100, and hel-000 is then made inactive, leaving 249
  // candidates. The search is written "HEL" while the ids are in lower case, so it must ignore
  // case.
  for (int i = 0; i < 250; i++) {
    AddProduct(fmt::format("hel-{:03}", i), "cat-h", fmt::format("H{:03}", i));
  }
  AddProduct("agua", "cat-h", "AG-1", "7801234567890");
  Exec(mt_, "UPDATE products SET is_active = 0 WHERE id = 'hel-000'");

  server::Response capped =
      Get("/admin/promotions/products/search?q=HEL&product_ids=hel-001,hel-002");
  EXPECT_EQ(capped.status, 200);
  size_t rows = 0;
  // Counts the rows by an attribute each one carries. The step at the end of the loop moves past
  // the start of the last match; without it find would return the same place forever.
  for (size_t at = 0; (at = capped.body.find("data-promo-product", at)) != std::string::npos;
       at++) {
    rows++;
  }
  EXPECT_EQ(rows, 100u);
  EXPECT_TRUE(Contains(capped.body, "Mostrando primeros 100 productos."));
  EXPECT_FALSE(Contains(capped.body, "hel-000"));  // inactive
  // The ids sent in product_ids come back ticked, so a selection already made survives a new
  // search.
  EXPECT_TRUE(Contains(capped.body, R"(value="hel-001" data-promo-product checked)"));

  // "4567" is found inside the barcode 7801234567890 and in no other product, so a part of the
  // code is enough. The count is in the singular and the notice about the limit is absent.
  server::Response barcode = Get("/admin/promotions/products/search?q=4567");
  EXPECT_TRUE(Contains(barcode.body, "1 producto"));
  EXPECT_TRUE(Contains(barcode.body, "Producto agua"));
  EXPECT_FALSE(Contains(barcode.body, "Mostrando primeros"));

  EXPECT_TRUE(Contains(Get("/admin/promotions/products/search?q=zzz").body, "Sin resultados."));
  EXPECT_TRUE(Contains(Get("/admin/promotions/products/search?q=zzz&scope_category_id=cat-h").body,
                       "Sin resultados."));
  // With a category and no search text an empty result is told by its count, "0 productos".
  server::Response by_category =
      Get("/admin/promotions/products/search?scope_category_id=nothing-here");
  EXPECT_TRUE(Contains(by_category.body, "0 productos"));
}

TEST_F(PromotionScreensTest, ScopePreviewCountsActiveMatchesOutOfEveryProduct) {
  // The totals in the messages count the whole table, so it is emptied first to make them exactly
  // 4.
  Exec(mt_, "DELETE FROM products");
  AddCategory("cat-a", "A");
  AddCategory("cat-b", "B");
  AddProduct("p1", "cat-a", "SKU-1");
  AddProduct("p2", "cat-a", "SKU-2");
  AddProduct("p3", "cat-b", "SKU-3");
  AddProduct("p4", "cat-b", "SKU-4");
  Exec(mt_, "UPDATE products SET is_active = 0 WHERE id = 'p4'");

  // p4 is inactive: it counts in the total of 4 but not among the matches. A product is named by
  // id or by SKU, so "p1,SKU-4" finds p1 and p4 and reports 1. The two categories hold four
  // products and report 3. With nothing selected the message gives the full total, p4 included.
  struct Case {
    std::string form;
    std::string expect;
  } cases[] = {
      {"", "Aplica a todos los productos (4)."},
      {"product_ids=SKU-3", "Aplica a <strong>1</strong> de 4 productos."},
      {"product_ids=p1,SKU-4&category_ids=", "Aplica a <strong>1</strong> de 4 productos."},
      {"category_ids=cat-a,cat-b", "Aplica a <strong>3</strong> de 4 productos."},
      {"product_ids=nada", "Ningún producto coincide con la selección actual."},
  };
  for (const Case& c : cases) {
    server::Response w = Post("/admin/promotions/scope/preview", c.form);
    EXPECT_EQ(w.status, 200);
    EXPECT_TRUE(Contains(w.body, c.expect)) << c.form << "\n" << w.body;
  }
}

TEST_F(PromotionScreensTest, TheBuilderListsEveryOtherPromotion) {
  // The second argument is the promotion being edited, which is left out of its own list. An empty
  // list and a list with nothing but that promotion both give "[]".
  EXPECT_EQ(PromotionsListJSON({}, "x"), "[]");
  domain::Promotion only;
  only.id = "p-1";
  only.name = "Sola";
  EXPECT_EQ(PromotionsListJSON({only}, "p-1"), "[]");
  domain::Promotion other = only;
  other.id = "p-2";
  other.name = "<Otra> & más";
  other.type = "customer";
  EXPECT_EQ(PromotionsListJSON({only, other}, "p-1"),
            R"([{"id":"p-2","name":"\u003cOtra\u003e \u0026 más","type":"customer"}])");

  // On the page the lists stand in data blocks that JSON.parse reads back as they were.
  domain::Promotion edited = AddPromotion("</script><b>x</b>");
  server::Response page = Get("/admin/promotions/edit/" + edited.id);
  const std::string open = R"(<script type="application/json" id="promo-data">)";
  const size_t at = page.body.find(open);
  ASSERT_NE(at, std::string::npos);
  // The block is cut at the first closing tag after its start, as a browser would do. If the name
  // were not escaped, the cut would fall inside it and the parse would fail.
  const size_t end = page.body.find("</script>", at + open.size());
  auto data = nlohmann::json::parse(page.body.substr(at + open.size(), end - at - open.size()));
  EXPECT_EQ(data["name"], "</script><b>x</b>");
  EXPECT_EQ(data["id"], edited.id);
}

}  // namespace
}  // namespace pos::handler::admin_promotions::testing
