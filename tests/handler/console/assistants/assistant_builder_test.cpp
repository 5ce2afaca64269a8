// The assistant routes of the console on real databases and a real asistente.json.
#include "handler/console/assistants/assistant_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "handler/console/admin/admin_handler.h"
#include "server/router.h"
#include "service/admin/admin_fixture.h"

namespace pos::handler::admin {
namespace {

// Assistants live both in the store's current set and in the file at path_, and the tests compare
// the two. Redirects are checked by their Location and are not followed.
class AssistantBuilderTest : public service::testing::AdminTest {
 protected:
  void SetUp() override {
    // The base comes first: the temporary folder, the admin service and the two Add helpers used
    // below belong to it.
    AdminTest::SetUp();
    AddCategory("cat-1", "Helados");
    AddProduct("prod-1", "cat-1", "VASO-1");
    path_ = dir_.File("asistente.json");
    store_ = std::make_shared<config::AssistantsStore>(config::AssistantsConfig{}, path_);
    console_ = std::make_unique<AdminHandler>(AdminHandlerDeps{
        std::make_shared<config::ConfigStore>(config::Config{}, dir_.File("setup.json")),
        config::TemaConfig{}});
    builder_ = std::make_unique<AssistantBuilder>(*console_, store_, admin_);
    ASSERT_TRUE(builder_->Register(*console_, mux_));
  }
  server::Response Post(std::string_view target, std::string_view body = "") {
    return mux_.Serve(server::NewFormRequest("POST", target, body));
  }

  std::string path_;
  std::shared_ptr<config::AssistantsStore> store_;
  std::unique_ptr<AdminHandler> console_;
  std::unique_ptr<AssistantBuilder> builder_;
  server::Router mux_;
};

TEST_F(AssistantBuilderTest, CreatesWithTheDefaultStepAndFreeIds) {
  server::Response first = Post("/admin/assistants/create", "name=Vaso+Normal");
  EXPECT_EQ(first.status, 303);
  EXPECT_EQ(first.Header("Location"), "/admin/assistants/edit/vaso-normal");
  // The same name again does not fail or overwrite; the id gets the first free number, starting at
  // 2.
  EXPECT_EQ(Post("/admin/assistants/create", "name=Vaso+Normal").Header("Location"),
            "/admin/assistants/edit/vaso-normal-2");
  const auto& d = store_->Current()->assistants.front();
  EXPECT_FALSE(d.enabled);
  // The typed name, in lower case, becomes the keyword that triggers the new assistant, which
  // starts out disabled.
  EXPECT_EQ(d.trigger.category_match, std::vector<std::string>{"vaso normal"});
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0].key, "paso-1");
  EXPECT_EQ(d.steps[0].stock_role, "base");
  EXPECT_TRUE(d.steps[0].required);
  // Saved to the file as well.
  EXPECT_EQ(config::LoadAssistants(path_).assistants.size(), 2u);

  // The name is read from the service, so the check below does not depend on how the fixture names
  // its products.
  auto product = admin_->GetProduct("prod-1");
  ASSERT_TRUE(product);
  // No name is posted: it is taken from the chosen product, and the trigger is that product's id.
  server::Response master = Post("/admin/assistants/create", "master_product_id=prod-1");
  EXPECT_EQ(master.status, 303);
  const auto& m = store_->Current()->assistants.back();
  EXPECT_EQ(m.name, product->name);
  EXPECT_EQ(m.trigger.product_ids, std::vector<std::string>{"prod-1"});

  // %20 is a lone space, which counts as no name. The refusal is a page with status 200, not a
  // redirect.
  server::Response none = Post("/admin/assistants/create", "name=%20");
  EXPECT_EQ(none.status, 200);
  EXPECT_NE(none.body.find("Error: indica un nombre o selecciona el producto master"),
            std::string::npos);
  EXPECT_EQ(mux_.Serve(server::NewRequest("GET", "/admin/assistants/create")).status, 405);
}

TEST_F(AssistantBuilderTest, EditSavesOnlyOnPostAndTogglesAndDeletesArePostOnly) {
  Post("/admin/assistants/create", "name=Cono");
  server::Response page = mux_.Serve(server::NewRequest("GET", "/admin/assistants/edit/cono"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("id=\"assistant-edit-json\""), std::string::npos);
  // An unknown id is a 404 on the edit page and on toggle, whereas delete accepts it.
  EXPECT_EQ(mux_.Serve(server::NewRequest("GET", "/admin/assistants/edit/nope")).status, 404);
  EXPECT_EQ(
      mux_.Serve(server::NewFormRequest("PUT", "/admin/assistants/edit/cono", "name=")).status,
      405);

  // Base bars that do not read refuse the save naming the field; nothing changes.
  server::Response refused =
      Post("/admin/assistants/edit/cono", "name=Cono+doble&enabled=on&base_bar_units=x");
  EXPECT_EQ(refused.status, 200);
  // The message quotes what was typed, with its quotation marks escaped for HTML.
  EXPECT_NE(refused.body.find("Error: Número inválido: &quot;x&quot; en «Barras base»"),
            std::string::npos)
      << refused.body;
  // The name in the same post was valid, yet it was not applied: one bad field holds back the
  // whole form.
  EXPECT_EQ(store_->Current()->assistants.front().name, "Cono");

  // Product ids may come as repeated fields and as comma lists. "p1, p2" and "p3,," join into p1,
  // p2, p3 once blanks are trimmed and empty pieces dropped. Empty base bars count as 0, unlike
  // the unreadable "x" above.
  server::Response saved =
      Post("/admin/assistants/edit/cono",
           "name=Cono+doble&enabled=on&base_bar_units=&trigger_product_ids=p1,%20p2"
           "&trigger_product_ids=p3,,&step_count=1&step_0_title=Sabor");
  EXPECT_EQ(saved.status, 303);
  EXPECT_EQ(saved.Header("Location"), "/admin?section=assistants&msg=Asistente+guardado");
  const auto& d = store_->Current()->assistants.front();
  // Renaming keeps the id, so the edit address stays the same.
  EXPECT_EQ(d.id, "cono");
  EXPECT_EQ(d.name, "Cono doble");
  EXPECT_TRUE(d.enabled);
  EXPECT_EQ(d.base_bar_units, 0);
  EXPECT_EQ(d.trigger.product_ids, (std::vector<std::string>{"p1", "p2", "p3"}));

  EXPECT_EQ(mux_.Serve(server::NewRequest("GET", "/admin/assistants/toggle/cono")).status, 405);
  EXPECT_EQ(mux_.Serve(server::NewRequest("GET", "/admin/assistants/delete/cono")).status, 405);
  // The save above turned the assistant on, so one toggle brings it back to off.
  EXPECT_EQ(Post("/admin/assistants/toggle/cono").Header("Location"),
            "/admin?section=assistants&msg=Estado+actualizado");
  EXPECT_FALSE(store_->Current()->assistants.front().enabled);
  EXPECT_EQ(Post("/admin/assistants/toggle/nope").status, 404);
  // Deleting an id that does not exist gives the usual success redirect, and the size check shows
  // that nothing was removed.
  EXPECT_EQ(Post("/admin/assistants/delete/nope").Header("Location"),
            "/admin?section=assistants&msg=Asistente+eliminado");
  EXPECT_EQ(store_->Current()->assistants.size(), 1u);
  Post("/admin/assistants/delete/cono");
  EXPECT_TRUE(store_->Current()->assistants.empty());
  // Reading the file again shows that the deletion was saved and did not stay in memory only.
  EXPECT_TRUE(config::LoadAssistants(path_).assistants.empty());
}

TEST_F(AssistantBuilderTest, AFailedSaveChangesNothingLive) {
  Post("/admin/assistants/create", "name=Cono");
  // The file's folder becomes a file: every later save fails.
  std::filesystem::remove(path_);
  // A directory now stands at path_ itself, so the store cannot write its file there.
  std::filesystem::create_directory(path_);
  server::Response toggle = Post("/admin/assistants/toggle/cono");
  EXPECT_EQ(toggle.status, 500);
  EXPECT_NE(toggle.body.find("Error guardando: "), std::string::npos);
  // A new assistant starts disabled and a toggle would have enabled it, so false means the live
  // set was left as it was.
  EXPECT_FALSE(store_->Current()->assistants.front().enabled);
  server::Response create = Post("/admin/assistants/create", "name=Otro");
  EXPECT_NE(create.body.find("Error guardando: "), std::string::npos);
  // Still only "Cono": the assistant that could not be saved was not added to the live set.
  EXPECT_EQ(store_->Current()->assistants.size(), 1u);
}

TEST_F(AssistantBuilderTest, ScriptDataCannotBreakOutOfItsBlock) {
  Post("/admin/assistants/create", "name=x");
  // The name decodes to a closing script tag followed by a new script block. The id stays x, so
  // the same address shows the result.
  Post("/admin/assistants/edit/x", "name=%3C%2Fscript%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E");
  server::Response page = mux_.Serve(server::NewRequest("GET", "/admin/assistants/edit/x"));
  EXPECT_EQ(page.body.find("<script>alert(1)"), std::string::npos);
  // The angle brackets are written as JSON escapes. A script reads the same name back, but the
  // HTML parser finds no closing tag inside the data.
  EXPECT_NE(page.body.find("\\u003c/script\\u003e"), std::string::npos);
}

}  // namespace
}  // namespace pos::handler::admin
