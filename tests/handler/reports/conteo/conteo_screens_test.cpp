// The count screens through their routes: every status and Location, the draft save's JSON,
// the pages' content, and e-mailing a count to a fake e-mail service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/fake_email_service.h"
#include "handler/reports/conteo/conteo_handler.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/inventory_count_repository.h"
#include "repository/sqlite/mt_fixture.h"
#include "repository/sqlite/product_repository.h"
#include "server/router.h"

namespace pos::handler {
namespace {

// Given both to the fake e-mail service and to the configuration, so the key sent is the one the
// fake was built with.
constexpr char kKey[] = "clave-correo";

// The pos-session cookie holds the user name itself.
class UserCookieSessions : public server::SessionSource {
 public:
  // A missing cookie and an empty one both count as no session. Any other value is accepted as a
  // user with the cajero role, so a test picks its user just by naming it.
  Result<server::Session> SessionFromRequest(const server::Request& r) const override {
    auto c = r.Cookie("pos-session");
    if (!c || c->empty()) return Fail("http: named cookie not present");
    return server::Session{*c, domain::Role("cajero"), Time::Now()};
  }
};

// Sends requests through a router in process, over the fixture's SQLite database and a fake e-mail
// service. Tests prepare state by calling counts_ directly and act through Call; both reach the
// same database, so what a route stored can be read back through the service or with plain SQL.
class ConteoScreensTest : public sqlite::testing::MtFixture {
 protected:
  void SetUp() override {
    MtFixture::SetUp();
    ASSERT_TRUE(mail_.Start());
    // The category comes before the products that name it. The angle brackets in the first
    // product's name are there so the sheet and the e-mail can be checked for escaping.
    ASSERT_TRUE(sqlite::CategoryRepository(db_).Create(MakeCategory("c1", "General")));
    sqlite::ProductRepository products(db_);
    ASSERT_TRUE(products.Create(MakeProduct("p1", "c1", "Cono <grande>")));
    ASSERT_TRUE(products.Create(MakeProduct("p2", "c1", "Barquillo")));

    service::InventoryCountServiceDeps sdeps;
    sdeps.counts = std::make_shared<sqlite::InventoryCountRepository>(db_);
    sdeps.products = std::make_shared<sqlite::ProductRepository>(db_);
    counts_ = std::make_shared<service::InventoryCountService>(std::move(sdeps));
    auto tpl = counts_->CreateTemplate("Bodega", "semanal");
    ASSERT_TRUE(tpl);
    tpl_ = tpl->id;
    ASSERT_TRUE(counts_->AddTemplateItem(tpl_, "p1"));
    ASSERT_TRUE(counts_->AddTemplateItem(tpl_, "p2"));
    // A template without items, for the branches that refuse to count nothing.
    auto empty = counts_->CreateTemplate("Vacía", "");
    ASSERT_TRUE(empty);
    empty_ = empty->id;

    // Several values are chosen for later checks: the address has mixed case to test the
    // comparison of recipients, the branch has a name to show instead of its id, and the terminal
    // has an id alone.
    config::Config c;
    c.company.name = "Heladería";
    c.company.local_code = "L1";
    c.company.email = "Dueno@Tienda.cl";
    c.branch.id = "branch-1";
    c.branch.name = "Centro";
    c.terminal.id = "T1";
    c.notify.api_key = kKey;
    c.notify.sender_email = "caja@tienda.cl";
    cfg_ = std::make_shared<config::ConfigStore>(c, dir_->File("setup.json"));
    Build(true);
  }

  // May be called again within a test: it replaces the handler and the router but keeps the counts
  // service, the configuration and the database, so ids made earlier stay valid. Without mail,
  // notify is left unset and the screens must cope with having no e-mail service.
  void Build(bool with_mail) {
    ConteoHandlerDeps deps;
    deps.cfg = cfg_;
    deps.counts = counts_;
    deps.sessions = std::make_shared<UserCookieSessions>();
    if (with_mail) {
      // The local copy lets the lambda share ownership of the store instead of holding the
      // fixture, and the configuration is read when the lambda is called, not when it is made.
      auto cfg = cfg_;
      deps.notify = std::make_shared<notify::NotifyService>([cfg] { return cfg->Current(); },
                                                            mail_.BaseURL());
    }
    handler_ = std::make_unique<ConteoHandler>(std::move(deps));
    mux_ = std::make_unique<server::Router>();
    ASSERT_TRUE(handler_->RegisterRoutes(*mux_));
  }

  // The body is used for POST alone, as an encoded form. An empty user sends no cookie at all,
  // which is how a test asks without a session.
  server::Response Call(const std::string& method, const std::string& target,
                        const std::string& body = "", const std::string& user = "ana") {
    server::Request r = method == "POST" ? server::NewFormRequest(method, target, body)
                                         : server::NewRequest(method, target);
    if (!user.empty()) r.headers.emplace("Cookie", "pos-session=" + user);
    return mux_->Serve(std::move(r));
  }
  // With exceptions turned off, text that is not JSON gives a discarded value. That compares
  // unequal to any expected object, so a wrong answer shows up as a failed check instead of a
  // thrown error.
  static nlohmann::json Body(const server::Response& w) {
    return nlohmann::json::parse(w.body, nullptr, false);
  }
  bool Has(const server::Response& w, std::string_view part) {
    return w.body.find(part) != std::string::npos;
  }

  // Members are destroyed in reverse order: the router goes before the handler that registered its
  // routes, and the fake e-mail service outlives both.
  fakes::FakeEmailService mail_{kKey};
  std::shared_ptr<service::InventoryCountService> counts_;
  std::shared_ptr<config::ConfigStore> cfg_;
  std::unique_ptr<ConteoHandler> handler_;
  std::unique_ptr<server::Router> mux_;
  std::string tpl_, empty_;
};

TEST_F(ConteoScreensTest, WithoutASessionPagesGoToLoginAndTheDraftSaveAnswers401) {
  for (const char* target : {"/conteo", "/conteo/historial", "/conteo/historial/ver?id=x"}) {
    server::Response w = Call("GET", target, "", "");
    EXPECT_EQ(w.status, 302) << target;
    EXPECT_EQ(w.Header("Location"), "/login") << target;
  }
  // The id x names no template and no count, so a login redirect here also shows that the session
  // is checked before the id is looked up.
  for (const char* target :
       {"/conteo/save", "/conteo/borrador/descartar", "/conteo/historial/email"}) {
    server::Response w = Call("POST", target, "template_id=x&id=x", "");
    EXPECT_EQ(w.status, 302) << target;
    EXPECT_EQ(w.Header("Location"), "/login") << target;
  }
  // The draft save speaks JSON, so even with a real template the missing session is told as a
  // status and an error text, not as a redirect to a page.
  server::Response draft = Call("POST", "/conteo/borrador", "template_id=" + tpl_, "");
  EXPECT_EQ(draft.status, 401);
  EXPECT_EQ(Body(draft), (nlohmann::json{{"ok", false}, {"error", "sesión expirada"}}));
}

// These calls carry a session, so the refusal is about the method alone. The three form actions
// answer in plain text, the draft save in JSON as it does for its other errors.
TEST_F(ConteoScreensTest, ActionsAnswerOnlyPost) {
  for (const char* target :
       {"/conteo/save", "/conteo/borrador/descartar", "/conteo/historial/email"}) {
    server::Response w = Call("GET", target);
    EXPECT_EQ(w.status, 405) << target;
    EXPECT_EQ(w.Header("Allow"), "POST");
    EXPECT_EQ(w.body, "Metodo no permitido\n");
  }
  server::Response draft = Call("GET", "/conteo/borrador");
  EXPECT_EQ(draft.status, 405);
  EXPECT_EQ(Body(draft)["error"], "método no permitido");
}

TEST_F(ConteoScreensTest, SheetPickerLoadErrorAndDraftPrefill) {
  // The parameter decodes to two spaces, which count as no template: the picker is shown without a
  // form and without an error.
  server::Response picker = Call("GET", "/conteo?template=%20%20");
  EXPECT_EQ(picker.status, 200);
  EXPECT_TRUE(Has(picker, "— Seleccionar —"));
  EXPECT_FALSE(Has(picker, "count-form"));

  server::Response missing = Call("GET", "/conteo?template=nope");
  EXPECT_TRUE(Has(missing, "plantilla no disponible"));

  // Saved by beto but opened below by ana: a draft belongs to the template and the terminal, not
  // to the user. The T1 here must match the configured terminal or the sheet would not find it.
  ASSERT_TRUE(counts_->SaveDraft(tpl_, "beto", {"L1", "branch-1", "T1"}, {{"p1", 0}, {"p2", 2.5}}));
  server::Response sheet = Call("GET", "/conteo?template=" + tpl_ + "&msg=Hola");
  EXPECT_EQ(sheet.status, 200);
  EXPECT_TRUE(Has(sheet, "Borrador en curso."));
  EXPECT_TRUE(Has(sheet, " · beto"));
  EXPECT_TRUE(Has(sheet, "name=\"qty_p2\" value=\"2,5\""));
  EXPECT_TRUE(Has(sheet, "name=\"qty_p1\" value=\"\""));  // 0 stays empty and uncounted
  // Of the two products p2 has 2.5 and p1 has 0, hence 1 of 2.
  EXPECT_TRUE(Has(sheet, "<span id=\"counted-rows\">1</span> de <span id=\"total-rows\">2</span>"));
  EXPECT_TRUE(Has(sheet, "Cono &lt;grande&gt;"));
  // The notice comes from msg=Hola in the address, shown in the style for success.
  EXPECT_TRUE(Has(sheet, "alert-ok"));

  server::Response empty = Call("GET", "/conteo?template=" + empty_);
  EXPECT_TRUE(Has(empty, "Esta plantilla no tiene productos asignados."));
}

// Finishing a count always answers with a redirect here, and the outcome travels in the msg
// parameter. A refusal leads back to the same sheet when a template was given, and to the bare
// picker when none was.
TEST_F(ConteoScreensTest, FinishRedirects) {
  struct Case {
    std::string body;
    std::string location;
  };
  const std::string sheet = "/conteo?template=" + tpl_ + "&msg=Error:+";
  // The expected targets are in query form, with + for spaces. A rejected value is escaped again:
  // 1%2C2%2C3 is read as 1,2,3 and goes back as 1%2C2%2C3. The last id decodes to a&b plus a
  // carriage return and a line feed; put in raw, the & would start another parameter and the line
  // break would end the header.
  const Case cases[] = {
      {"qty_p1=3", "/conteo?msg=Error:+plantilla+no+especificada"},
      {"template_id=" + tpl_ + "&qty_p1=5.6",
       sheet + "use+coma+como+separador+decimal+(ej.+3,2),+no+punto"},
      {"template_id=" + tpl_ + "&qty_p1=1%2C2%2C3", sheet + "cantidad+invalida+'1%2C2%2C3'"},
      {"template_id=" + tpl_ + "&qty_p1=abc", sheet + "cantidad+invalida+'abc'"},
      {"template_id=" + tpl_ + "&qty_p1=-1", sheet + "cantidad+invalida+'-1'"},
      {"template_id=" + empty_,
       "/conteo?template=" + empty_ + "&msg=Error:+la+plantilla+no+tiene+productos+para+contar"},
      // An id is escaped where it is put into the target.
      {"template_id=a%26b%0D%0A",
       "/conteo?template=a%26b%0D%0A&msg=Error:+plantilla+no+disponible"},
  };
  for (const auto& c : cases) {
    server::Response w = Call("POST", "/conteo/save", c.body);
    EXPECT_EQ(w.status, 303) << c.body;
    EXPECT_EQ(w.Header("Location"), c.location) << c.body;
  }
  // None of the refusals above may leave a count behind, not even a partial one.
  EXPECT_EQ(Count("SELECT count(*) FROM inventory_counts"), 0);

  // The first field decodes to ",5", which is 0.5; the second is empty, which a finished count
  // stores as 0.
  server::Response done =
      Call("POST", "/conteo/save", "template_id=" + tpl_ + "&qty_p1=%2C5&qty_p2=");
  EXPECT_EQ(done.status, 303);
  EXPECT_EQ(done.Header("Location"), "/conteo?msg=Conteo+guardado+correctamente");
  // The form held no more than the template and the quantities: the user comes from the cookie,
  // the local code and the terminal from the configuration.
  EXPECT_EQ(Text("SELECT status || ' ' || user_name || ' ' || local_code || ' ' || terminal_id "
                 "FROM inventory_counts"),
            "completed ana L1 T1");
  // The inner select puts the rows in position order before they are joined, so the text lists p1
  // and then p2, the order in which they were added to the template.
  EXPECT_EQ(Text("SELECT group_concat(counted_qty, '/') FROM (SELECT counted_qty FROM "
                 "inventory_count_items ORDER BY position)"),
            "0.5/0.0");

  // Built by hand because Call has no way to mark a form as unreadable. The cookie is added too,
  // so that a missing session is not what gets answered.
  server::Request broken = server::NewRequest("POST", "/conteo/save");
  broken.form_unreadable = true;
  broken.headers.emplace("Cookie", "pos-session=ana");
  server::Response unreadable = mux_->Serve(std::move(broken));
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_EQ(unreadable.body, "formulario ilegible\n");
}

TEST_F(ConteoScreensTest, DraftSaveAnswers) {
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // The same refusals as when finishing, but with a status, accented text and no echo of the
  // rejected value. In the first row + decodes to one space, which counts as blank.
  const Case cases[] = {
      {"template_id=+&qty_p1=1", 400, "plantilla no especificada"},
      {"template_id=" + tpl_ + "&qty_p1=5.6", 400,
       "use coma como separador decimal (ej. 3,2), no punto"},
      {"template_id=" + tpl_ + "&qty_p1=1%2C2%2C3", 400, "cantidad inválida"},
      {"template_id=" + tpl_ + "&qty_p1=abc", 400, "cantidad inválida"},
      {"template_id=" + tpl_ + "&qty_p1=-1", 400, "cantidad inválida"},
      // The template changed under the sheet: the sheet's to say, no failure of the server.
      {"template_id=" + empty_, 409, "la plantilla no tiene productos para contar"},
  };
  for (const auto& c : cases) {
    server::Response w = Call("POST", "/conteo/borrador", c.body);
    EXPECT_EQ(w.status, c.status) << c.body;
    EXPECT_EQ(Body(w), (nlohmann::json{{"ok", false}, {"error", c.error}})) << c.body;
  }
  // The id is sent with a space on both sides; the lookup below uses the bare id, so it finds the
  // draft only if the handler trimmed it.
  server::Response ok = Call("POST", "/conteo/borrador", "template_id=+" + tpl_ + "+&qty_p2=4");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.Header("Content-Type"), "application/json");
  auto body = Body(ok);
  EXPECT_EQ(body["ok"], true);
  // The fixture sets no clock, so the shape alone is checked: eight characters with a colon at
  // index 2, such as 18:05:09.
  EXPECT_TRUE(std::string(body["savedAt"]).size() == 8 &&
              body["savedAt"].get<std::string>()[2] == ':')
      << ok.body;
  auto info = counts_->GetDraftInfo(tpl_, "T1");
  ASSERT_TRUE(info && info->exists);
  EXPECT_EQ(info->user_name, "ana");
  EXPECT_DOUBLE_EQ(info->quantities["p2"], 4);
}

TEST_F(ConteoScreensTest, DiscardHistoryAndDetail) {
  // A blank id has nothing to discard: the redirect carries no message, neither of success nor of
  // error.
  server::Response blank = Call("POST", "/conteo/borrador/descartar", "template_id=+");
  EXPECT_EQ(blank.Header("Location"), "/conteo");
  ASSERT_TRUE(counts_->SaveDraft(tpl_, "ana", {"L1", "branch-1", "T1"}, {{"p1", 1}}));
  server::Response history = Call("GET", "/conteo/historial");
  EXPECT_EQ(history.status, 200);
  EXPECT_TRUE(Has(history, "📝 Borrador"));
  EXPECT_TRUE(Has(history, "Continuar →"));

  server::Response gone = Call("POST", "/conteo/borrador/descartar", "template_id=" + tpl_);
  EXPECT_EQ(gone.status, 303);
  EXPECT_EQ(gone.Header("Location"), "/conteo?msg=Borrador+descartado");
  // A draft that is not there is a normal answer with exists false, not a failed result.
  EXPECT_FALSE(counts_->GetDraftInfo(tpl_, "T1")->exists);
  EXPECT_TRUE(Has(Call("GET", "/conteo/historial"), "Aún no hay conteos registrados."));

  // A blank id goes back to the list, while an id that is given but unknown is a 404.
  server::Response no_id = Call("GET", "/conteo/historial/ver?id=+");
  EXPECT_EQ(no_id.status, 303);
  EXPECT_EQ(no_id.Header("Location"), "/conteo/historial");
  server::Response unknown = Call("GET", "/conteo/historial/ver?id=nope");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "conteo no encontrado: conteo no encontrado\n");

  // The empty local code is deliberate: the detail page has to show a dash in its place.
  auto done = counts_->SaveCount(tpl_, "ana", {"", "branch-1", "T1"}, {{"p1", 3.25}});
  ASSERT_TRUE(done);
  server::Response detail = Call("GET", "/conteo/historial/ver?id=" + done->id);
  EXPECT_EQ(detail.status, 200);
  EXPECT_TRUE(Has(detail, "<dt>Estado</dt><dd>Completado</dd>"));
  EXPECT_TRUE(Has(detail, "<dt>Local</dt><dd>—</dd>"));
  // The branch by its name; the terminal has none stored, so its id.
  EXPECT_TRUE(Has(detail, "<dt>Sucursal</dt><dd>Centro</dd>"));
  EXPECT_TRUE(Has(detail, "<dt>Terminal</dt><dd>T1</dd>"));
  // The detail page writes the quantity with a point, unlike the sheet, whose fields use a comma.
  EXPECT_TRUE(Has(detail, "3.25"));
  // The recipient field is filled in beforehand with the company's configured address.
  EXPECT_TRUE(Has(detail, "value=\"Dueno@Tienda.cl\""));
  EXPECT_TRUE(Has(Call("GET", "/conteo/historial"), "Ver / Enviar →"));
}

TEST_F(ConteoScreensTest, EmailRedirectsAndTheMessageSent) {
  auto done = counts_->SaveCount(tpl_, "ana", {"L1", "branch-1", "T1"}, {{"p1", 2}});
  ASSERT_TRUE(done);
  // Once the count is known, success and failure alike return to its detail page; this is the part
  // their targets share. Without a known count there is no such page, so the first two answers go
  // to the history list.
  const std::string detail = "/conteo/historial/ver?id=" + done->id + "&msg=";

  server::Response no_id = Call("POST", "/conteo/historial/email", "id=");
  EXPECT_EQ(no_id.Header("Location"), "/conteo/historial");
  server::Response unknown = Call("POST", "/conteo/historial/email", "id=nope");
  EXPECT_EQ(unknown.Header("Location"), "/conteo/historial?msg=Error:+conteo+no+encontrado");

  // The configured address in other letter case is not added a second time.
  server::Response sent =
      Call("POST", "/conteo/historial/email", "id=" + done->id + "&recipient=+dueno%40tienda.CL+");
  EXPECT_EQ(sent.status, 303);
  EXPECT_EQ(sent.Header("Location"), detail + "Correo+enviado+correctamente");
  ASSERT_EQ(mail_.Sent().size(), 1u);
  auto message = nlohmann::json::parse(mail_.Sent()[0].body);
  EXPECT_EQ(message["to"], nlohmann::json::array({"Dueno@Tienda.cl"}));
  // The subject gives the branch by its id, where the detail page shows its name, Centro.
  EXPECT_EQ(message["subject"], "[QueltPOS] Inventario Bodega —  / branch-1 / T1");
  EXPECT_NE(message["html"].get<std::string>().find("Cono &lt;grande&gt;"), std::string::npos);

  // From here the fake answers with an error status. The target is compared up to "Error:+" and no
  // further, so the wording after it is free to change.
  mail_.FailWith(422);
  server::Response refused = Call("POST", "/conteo/historial/email", "id=" + done->id);
  EXPECT_TRUE(refused.Header("Location").starts_with(detail + "Error:+"))
      << refused.Header("Location");

  // The count saved above survives the rebuild, so this request gets as far as finding no e-mail
  // service.
  Build(false);
  server::Response no_mail = Call("POST", "/conteo/historial/email", "id=" + done->id);
  EXPECT_EQ(no_mail.Header("Location"), detail + "Error:+servicio+de+correo+no+disponible");
}

}  // namespace
}  // namespace pos::handler
