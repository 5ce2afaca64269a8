// Count templates through the console's routes: the redirects with their messages, the
// positions of new products, retiring a template, and both sections as the page shows them.
#include "handler/console/conteo/count_template_screens.h"

#include <gtest/gtest.h>

#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/inventory_count_repository.h"
#include "repository/sqlite/mt_fixture.h"
#include "repository/sqlite/product_repository.h"
#include "server/router.h"

namespace pos::handler::admin {
namespace {

// Runs the template screens over real SQLite repositories with one category and the products p1 to
// p4. Requests go through the router, so paths and methods are tested along with the handlers. The
// service in counts_ is the one the screens use, which lets a test read or prepare data without a
// request and still see what the screens see.
class CountTemplateScreensTest : public sqlite::testing::MtFixture {
 protected:
  void SetUp() override {
    MtFixture::SetUp();
    ASSERT_TRUE(sqlite::CategoryRepository(db_).Create(MakeCategory("c1", "General")));
    sqlite::ProductRepository products(db_);
    for (const char* id : {"p1", "p2", "p3", "p4"}) {
      ASSERT_TRUE(products.Create(MakeProduct(id, "c1", std::string("Producto ") + id)));
    }
    service::InventoryCountServiceDeps deps;
    deps.counts = std::make_shared<sqlite::InventoryCountRepository>(db_);
    deps.products = std::make_shared<sqlite::ProductRepository>(db_);
    counts_ = std::make_shared<service::InventoryCountService>(std::move(deps));
    config::Config cfg;
    // The configuration store gets a setup.json inside the directory of the test, apart from the
    // one other tests use.
    console_ = std::make_unique<AdminHandler>(
        AdminHandlerDeps{std::make_shared<config::ConfigStore>(cfg, dir_->File("setup.json")),
                         config::TemaConfig{}});
    screens_ = std::make_unique<CountTemplateScreens>(*console_, counts_);
    // Screens and console register on the same router: the actions redirect to /admin?section=...,
    // and the tests then ask that same router for the page.
    ASSERT_TRUE(screens_->Install(mux_));
    ASSERT_TRUE(console_->RegisterRoutes(mux_));
  }

  server::Response Post(const std::string& target, const std::string& body = "") {
    return mux_.Serve(server::NewFormRequest("POST", target, body));
  }
  server::Response Get(const std::string& target) {
    return mux_.Serve(server::NewRequest("GET", target));
  }
  // Creates a template through its route and returns the id, which is read from the redirect. The
  // name enters the form body as it is, so a "&", "+" or "%" in it would be read as form syntax.
  std::string Created(const std::string& name) {
    server::Response w = Post("/admin/conteo/templates/create", "name=" + name + "&description=");
    EXPECT_EQ(w.status, 303);
    const std::string prefix = "/admin?section=conteo_plantilla_edit&template_id=";
    std::string loc = w.Header("Location");
    EXPECT_TRUE(loc.starts_with(prefix)) << loc;
    EXPECT_TRUE(loc.ends_with("&msg=Plantilla+creada")) << loc;
    // An id is 36 characters long, the length of a UUID in text; cutting there leaves off the
    // "&msg=" that follows it.
    return loc.substr(prefix.size(), 36);
  }
  // msg has to be given already escaped, because it is compared with the raw Location header.
  std::string EditTarget(const std::string& id, const std::string& msg) {
    return "/admin?section=conteo_plantilla_edit&template_id=" + id + "&msg=" + msg;
  }
  // Returns the positions in the order the service lists the items. The expected vectors therefore
  // check the sorting as well as the values. A failed read is reported and gives an empty vector.
  std::vector<int64_t> Positions(const std::string& id) {
    std::vector<int64_t> out;
    auto items = counts_->ListTemplateItems(id);
    EXPECT_TRUE(items);
    for (const auto& i : items.value_or(std::vector<domain::CountTemplateItem>{}))
      out.push_back(i.position);
    return out;
  }

  std::shared_ptr<service::InventoryCountService> counts_;
  std::unique_ptr<AdminHandler> console_;
  std::unique_ptr<CountTemplateScreens> screens_;
  server::Router mux_;
};

TEST_F(CountTemplateScreensTest, CreateAndEditRedirects) {
  server::Response empty = Post("/admin/conteo/templates/create", "name=&description=x");
  EXPECT_EQ(empty.status, 303);
  EXPECT_EQ(
      empty.Header("Location"),
      "/admin?section=conteo_plantillas&msg=Error%3A+el+nombre+de+la+plantilla+es+obligatorio");
  EXPECT_EQ(Count("SELECT count(*) FROM count_templates"), 0);

  std::string id = Created("Total");
  server::Response saved = Post("/admin/conteo/templates/edit/" + id,
                                "name=Parcial&description=lunes");  // no is_active: retired
  EXPECT_EQ(saved.Header("Location"), EditTarget(id, "Plantilla+actualizada"));
  auto t = counts_->GetTemplate(id).value();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Parcial");
  EXPECT_FALSE(t->is_active);
  // A refused edit returns to the edit section of the same template, not to the list as a refused
  // creation does. That holds for an unknown id too, which is carried back as it came.
  server::Response bad = Post("/admin/conteo/templates/edit/" + id, "name=&is_active=on");
  EXPECT_EQ(bad.Header("Location"),
            EditTarget(id, "Error%3A+el+nombre+de+la+plantilla+es+obligatorio"));
  server::Response missing = Post("/admin/conteo/templates/edit/nope", "name=A");
  EXPECT_EQ(missing.Header("Location"), EditTarget("nope", "Error%3A+plantilla+no+encontrada"));
}

TEST_F(CountTemplateScreensTest, ActionsThatChangeDataArePostOnly) {
  std::string id = Created("Total");
  // The edit path is not in this list because it also answers GET with the page; it is tried with
  // PUT below, where Allow names GET, HEAD and POST.
  for (std::string target :
       {std::string("/admin/conteo/templates/create"), "/admin/conteo/templates/delete/" + id,
        "/admin/conteo/templates/" + id + "/items/add",
        "/admin/conteo/templates/" + id + "/items/x/remove",
        "/admin/conteo/templates/" + id + "/items/x/order"}) {
    server::Response w = Get(target);
    EXPECT_EQ(w.status, 405) << target;
    EXPECT_EQ(w.Header("Allow"), "POST") << target;
  }
  // The loop sent a GET to the delete path of this template, so finding it still active shows that
  // the refused request had no effect.
  EXPECT_TRUE(counts_->GetTemplate(id).value()->is_active);
  server::Response put =
      mux_.Serve(server::NewRequest("PUT", "/admin/conteo/templates/edit/" + id));
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.Header("Allow"), "GET, HEAD, POST");
}

TEST_F(CountTemplateScreensTest, ItemsPositionsAndRetiring) {
  std::string id = Created("Total");
  const std::string items = "/admin/conteo/templates/" + id + "/items/";
  EXPECT_EQ(Post(items + "add", "product_id=p1").Header("Location"),
            EditTarget(id, "Producto+agregado"));
  // A product can be in a template once. This refusal adds no row, so the list further down still
  // counts three items.
  EXPECT_EQ(Post(items + "add", "product_id=p1").Header("Location"),
            EditTarget(id, "Error%3A+el+producto+ya+est%C3%A1+en+la+plantilla"));
  EXPECT_EQ(Post(items + "add", "product_id=").Header("Location"),
            EditTarget(id, "Error%3A+debe+seleccionar+un+producto"));
  ASSERT_EQ(Post(items + "add", "product_id=p2").status, 303);
  ASSERT_EQ(Post(items + "add", "product_id=p3").status, 303);

  // Positions 0, 4 and 2: the next product goes to 5.
  auto list = counts_->ListTemplateItems(id).value();
  ASSERT_EQ(list.size(), 3u);
  // list[1] is p2, moved from 1 to 4, and list[2] is p3, which is given the 2 it already had. A
  // new product takes the highest position plus one, 4 + 1 = 5. Counting the items would give 3
  // and put p4 ahead of p2.
  EXPECT_EQ(Post(items + list[1].id + "/order", "position=4").Header("Location"),
            EditTarget(id, "Orden+actualizado"));
  ASSERT_EQ(Post(items + list[2].id + "/order", "position=2").status, 303);
  ASSERT_EQ(Post(items + "add", "product_id=p4").status, 303);
  EXPECT_EQ(Positions(id), (std::vector<int64_t>{0, 2, 4, 5}));
  // −3 is no order: refused, nothing moves.
  list = counts_->ListTemplateItems(id).value();
  // The last item is p4 at position 5. A refused order also answers 303, so the status alone
  // cannot tell; the unchanged positions do.
  ASSERT_EQ(Post(items + list.back().id + "/order", "position=-3").status, 303);
  EXPECT_EQ(Positions(id), (std::vector<int64_t>{0, 2, 4, 5}));
  // Zero is the lowest order accepted, and positions need not be unique: p4 joins p1 at 0 and the
  // others are not shifted.
  ASSERT_EQ(Post(items + list.back().id + "/order", "position=0").status, 303);
  EXPECT_EQ(Positions(id), (std::vector<int64_t>{0, 0, 2, 4}));

  // The list was read before the last move, but its item ids still hold, since changing the order
  // keeps them.
  EXPECT_EQ(Post(items + list[0].id + "/remove").Header("Location"),
            EditTarget(id, "Producto+quitado"));
  EXPECT_EQ(Positions(id).size(), 3u);

  // Deleting retires the template: it stays in the list marked "Inactiva", while its items are
  // gone.
  server::Response retired = Post("/admin/conteo/templates/delete/" + id);
  EXPECT_EQ(retired.Header("Location"), "/admin?section=conteo_plantillas&msg=Plantilla+eliminada");
  server::Response page = Get("/admin?section=conteo_plantillas");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Inactiva"), std::string::npos);
  EXPECT_TRUE(counts_->ListTemplateItems(id).value().empty());
}

TEST_F(CountTemplateScreensTest, SectionsAsThePageShowsThem) {
  server::Response none = Get("/admin?section=conteo_plantillas");
  EXPECT_NE(none.body.find("No hay plantillas. Crea la primera arriba."), std::string::npos);

  std::string id = Created("Bodega <fría>");
  // The product is added through the service, past the routes; the edit page below must show it
  // all the same.
  ASSERT_TRUE(counts_->AddTemplateItem(id, "p1"));
  server::Response list = Get("/admin?section=conteo_plantillas&msg=Error%3A+a+%26+b");
  // The name holds "<" and ">" and must come out escaped in both places where the list prints it,
  // the row and the question asked before deleting.
  EXPECT_NE(list.body.find("Bodega &lt;fría&gt;"), std::string::npos);
  EXPECT_NE(list.body.find("Activa"), std::string::npos);
  EXPECT_NE(list.body.find("¿Eliminar la plantilla Bodega &lt;fría&gt;?"), std::string::npos);
  EXPECT_NE(list.body.find("Error: a &amp; b"), std::string::npos);  // the whole error text

  server::Response edit = Get("/admin/conteo/templates/edit/" + id + "?template_id=" + id);
  EXPECT_EQ(edit.status, 200);
  EXPECT_NE(edit.body.find("Plantilla: Bodega &lt;fría&gt;"), std::string::npos);
  EXPECT_NE(edit.body.find("Producto p1"), std::string::npos);
  // The notice for a template without products must be gone once it has one.
  EXPECT_EQ(edit.body.find("Aún no hay productos"), std::string::npos);
  server::Response missing = Get("/admin?section=conteo_plantilla_edit&template_id=nope");
  EXPECT_NE(missing.body.find("Plantilla no encontrada"), std::string::npos);
}

}  // namespace
}  // namespace pos::handler::admin
