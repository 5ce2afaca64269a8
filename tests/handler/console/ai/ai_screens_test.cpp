/*
 * Drives the model test screen and the data question screen through a router, with a fake model
 * service that answers from a queue and records what it was sent. Build wires a store, console,
 * screens and router around the current ai_, so a changed setting counts only after another Build.
 * Replies are queued before the post that consumes them, and the recorded requests then show what
 * went out, or that nothing did. The endpoint rules are checked directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "aimodel/model_api.h"
#include "fakes/fake_model_service.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/ai/ai_screens.h"
#include "server/router.h"
#include "service/aiquery/ai_query_service.h"

namespace pos::handler::admin_ai {
namespace {

// The fake service and the settings share this key, so one constant serves both to check the
// header that was sent and to search the pages for a leak.
constexpr char kStoredKey[] = "sk-guardada-9f3a7c";

bool Contains(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}

class AIScreensTest : public ::testing::Test {
 protected:
  // The service starts before its BaseURL is read into the settings.
  void SetUp() override {
    ASSERT_TRUE(model_.Start());
    // The extra slash makes the configured endpoint differ in spelling from the BaseURL the tests
    // post, so the stored key is found only if both are normalised before they are compared.
    ai_ = {true, "anthropic_foundry", model_.BaseURL() + "/", "claude-x", kStoredKey, 512};
    Build(std::make_shared<aimodel::ModelAPIService>(ai_), nullptr);
  }

  // Replaces the whole set, and the store gets a copy of ai_ as it is now. A null model or query
  // stands for a service that was not set up. A failed ASSERT in here leaves Build alone; a test
  // that called it goes on.
  void Build(std::shared_ptr<const aimodel::ModelAPIService> model,
             std::shared_ptr<const service::AIQueryService> query) {
    config::Config cfg;
    cfg.ai_model = ai_;
    auto store = std::make_shared<config::ConfigStore>(cfg, "setup.json");
    console_ =
        std::make_unique<admin::AdminHandler>(admin::AdminHandlerDeps{store, config::TemaConfig{}});
    screens_ = std::make_unique<AIScreens>(AIScreensDeps{store, model, query, nullptr});
    mux_ = std::make_unique<server::Router>();
    // The screens are installed on the console before the console registers its own routes on the
    // same router.
    ASSERT_TRUE(screens_->Install(*console_, *mux_));
    ASSERT_TRUE(console_->RegisterRoutes(*mux_));
  }

  server::Response Test(std::string_view form) {
    return mux_->Serve(server::NewFormRequest("POST", "/admin/ai-models/test", form));
  }
  view::Model FormOf(std::string_view section, server::Request r) {
    // The view the page was drawn from, as the renderer received it.
    return console_->SectionModel(r, section, nullptr, "")["Body"]["Form"];
  }

  // Members are destroyed in reverse order: the router goes first, then the screens and the
  // console, and the fake service outlives them.
  fakes::FakeModelService model_{kStoredKey};
  config::AIModelConfig ai_;
  std::unique_ptr<admin::AdminHandler> console_;
  std::unique_ptr<AIScreens> screens_;
  std::unique_ptr<server::Router> mux_;
};

// HasAPIKey lets the form say that a key exists without carrying it. The body is also searched for
// a piece from the middle of the key, which catches a key shown in part.
TEST_F(AIScreensTest, TheSectionStartsFromTheSettingsWithoutTheKey) {
  view::Model form = FormOf("ai_models", server::NewRequest("GET", "/admin?section=ai_models"));
  EXPECT_EQ(form["Provider"], "anthropic_foundry");
  EXPECT_EQ(form["MaxTokens"], 512);
  EXPECT_EQ(form["Prompt"], "What is the capital of France?");
  EXPECT_TRUE(form["Enabled"].get<bool>());
  EXPECT_TRUE(form["HasAPIKey"].get<bool>());
  server::Response page = mux_->Serve(server::NewRequest("GET", "/admin?section=ai_models"));
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Contains(page.body, "•••••• (dejar vacío para conservar)"));
  EXPECT_FALSE(Contains(page.body, kStoredKey));
  EXPECT_FALSE(Contains(page.body, "9f3a"));
  EXPECT_FALSE(Contains(page.body, "Resultado prueba"));
}

// Only the endpoint and the deployment are filled in. The provider, key, budget and prompt are
// blank and come from the settings or the defaults.
TEST_F(AIScreensTest, ABlankTestUsesTheConfiguredProviderKeyAndDefaults) {
  model_.QueueText("París");
  server::Response page = Test("provider=&endpoint=" + server::QueryEscape(model_.BaseURL()) +
                               "&deployment=claude-x&api_key=&max_tokens=&prompt=");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Contains(page.body, "Resultado prueba"));
  EXPECT_TRUE(Contains(page.body, "París"));
  EXPECT_TRUE(Contains(page.body, "Tiempo total: "));
  EXPECT_FALSE(Contains(page.body, kStoredKey));
  auto seen = model_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // The key field was blank, so this header shows the stored key went to its own endpoint.
  EXPECT_EQ(seen[0].Header("api-key"), kStoredKey);
  EXPECT_EQ(seen[0].Header("anthropic-version"), "2023-06-01");
  auto body = nlohmann::json::parse(seen[0].body);
  EXPECT_EQ(body["max_tokens"], 512);
  EXPECT_EQ(body["model"], "claude-x");
  EXPECT_EQ(body["messages"][0]["content"], "What is the capital of France?");

  // A budget that does not read asks nothing; without a configured budget the test asks for
  // 256 tokens.
  ai_.max_tokens = 0;
  // The store holds its own copy of the settings, so the zero budget needs a new Build to be seen.
  Build(std::make_shared<aimodel::ModelAPIService>(ai_), nullptr);
  // The refused post consumes nothing, which leaves this reply for the post after it.
  model_.QueueText("ok");
  // The fake keeps its requests across Build, so the first post is still counted; the refusal is
  // compared with this count and not with zero.
  const size_t asked = model_.Requests().size();
  server::Response refused = Test("endpoint=" + server::QueryEscape(model_.BaseURL()) +
                                  "&deployment=claude-x&max_tokens=-4");
  EXPECT_TRUE(Contains(refused.body, "«Max tokens»")) << refused.body;
  EXPECT_EQ(model_.Requests().size(), asked);
  Test("endpoint=" + server::QueryEscape(model_.BaseURL()) + "&deployment=claude-x&max_tokens=");
  EXPECT_EQ(nlohmann::json::parse(model_.Requests().back().body)["max_tokens"], 256);
}

TEST_F(AIScreensTest, RefusalsComeWithoutACall) {
  // A second service at another address, to tell where a request and its key end up.
  fakes::FakeModelService elsewhere;
  ASSERT_TRUE(elsewhere.Start());
  struct Case {
    std::string form;
    std::string error;
  } cases[] = {
      {"provider=openai&endpoint=" + server::QueryEscape(model_.BaseURL()) + "&deployment=x",
       "provider no soportado en esta versión"},
      // The stored key stays with the endpoint it was configured for.
      {"endpoint=" + server::QueryEscape(elsewhere.BaseURL()) + "&deployment=x", "api_key vacío"},
      {"endpoint=http%3A%2F%2Fmodelos.example.com&deployment=x&api_key=typed-key-123",
       "el endpoint debe usar https"},
  };
  // A refusal is still a page with status 200, with the reason in its text. Neither the stored key
  // nor the typed one may be echoed there.
  for (const Case& c : cases) {
    server::Response page = Test(c.form);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(Contains(page.body, "Error: " + c.error)) << c.form;
    EXPECT_FALSE(Contains(page.body, kStoredKey));
    EXPECT_FALSE(Contains(page.body, "typed-key-123"));
  }
  EXPECT_TRUE(model_.Requests().empty());
  EXPECT_TRUE(elsewhere.Requests().empty());
  // Calls the handler without the router. Since the provider is refused before any call, the time
  // shown is exactly 0 ms.
  server::Request r = server::NewFormRequest("POST", "/admin/ai-models/test", cases[0].form);
  server::Response w;
  screens_->ModelTest(r, w);
  EXPECT_TRUE(Contains(w.body, "Tiempo total: 0 ms"));

  // A key typed for another endpoint goes there, and not the stored one.
  elsewhere.QueueText("hola");
  server::Response typed = Test("endpoint=" + server::QueryEscape(elsewhere.BaseURL()) +
                                "&deployment=x&api_key=typed-key-123");
  EXPECT_TRUE(Contains(typed.body, "hola"));
  // Stops the test here if nothing arrived, because the next line reads the first request.
  ASSERT_EQ(elsewhere.Requests().size(), 1u);
  EXPECT_EQ(elsewhere.Requests()[0].Header("api-key"), "typed-key-123");
  EXPECT_FALSE(Contains(typed.body, "typed-key-123"));

  // A gateway failure reaches the page as the client words it.
  model_.Queue({503, "sin cupo"});
  server::Response failed =
      Test("endpoint=" + server::QueryEscape(model_.BaseURL()) + "&deployment=claude-x");
  EXPECT_TRUE(Contains(failed.body, "Error: modelo status 503: sin cupo"));

  EXPECT_EQ(mux_->Serve(server::NewRequest("GET", "/admin/ai-models/test")).status, 405);
}

TEST(EndpointAllowedTest, OnlyHttpsOrThisMachine) {
  for (const char* ok : {"https://x.example.com", "HTTPS://x", "http://127.0.0.1:9000/",
                         "http://localhost/v1", "http://[::1]:80", "http://127.1.2.3"}) {
    EXPECT_TRUE(EndpointAllowed(ok)) << ok;
  }
  for (const char* bad : {"http://example.com", "http://127.0.0.1.evil.com",
                          "http://localhost@evil.com", "ftp://x", "", "http://127.0.0.1x"}) {
    EXPECT_FALSE(EndpointAllowed(bad)) << bad;
  }
  EXPECT_EQ(NormalizedEndpoint("  https://a/b// "), "https://a/b");
}

// The read-only data the question service runs its query on, answering fixed rows.
class FixedData : public domain::QueryableData {
 public:
  // Returns the SQL it was given, so the page shows the statement the service really passed on.
  // The angle brackets in the row test escaping, and the truncated flag brings out the note beside
  // the row count.
  Result<domain::QueryResult> RunReadOnlyQuery(const CancelToken&, std::string_view sql) override {
    domain::QueryResult q;
    q.sql = std::string(sql);
    q.columns = {"producto", "total"};
    q.rows = {{"Helado <doble>", "12"}};
    q.row_count = 1;
    q.truncated = true;
    return q;
  }
  Result<std::string> QueryableSchema(const CancelToken&) override { return std::string("t(a)"); }
};

TEST_F(AIScreensTest, DataQuestionsShowTheirRowsAndSQLEvenWithoutAnAnswer) {
  // Without a question service the route still answers, with an error on the page.
  Build(nullptr, nullptr);
  auto none = mux_->Serve(server::NewFormRequest("POST", "/admin/ai-query", "question=hola"));
  EXPECT_TRUE(Contains(none.body, "Error: servicio IA no inicializado"));

  auto model = std::make_shared<aimodel::ModelAPIService>(ai_);
  Build(model, std::make_shared<service::AIQueryService>(model, std::make_shared<FixedData>()));
  // The plus sign decodes to a single space, which counts as no question, so the model is not
  // asked.
  auto empty = mux_->Serve(server::NewFormRequest("POST", "/admin/ai-query", "question=+"));
  EXPECT_TRUE(Contains(empty.body, "Error: escriba una pregunta"));
  EXPECT_TRUE(model_.Requests().empty());

  // A question takes two model calls, answered in queue order: the first returns the SQL and the
  // second should word the answer. Failing only the second leaves rows and SQL to show.
  model_.QueueText("SELECT producto, total FROM ventas");
  model_.Queue({500, "caído"});
  auto page = mux_->Serve(
      server::NewFormRequest("POST", "/admin/ai-query", "question=%C2%BFQu%C3%A9+se+vende%3F"));
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Contains(page.body, "SQL generado"));
  EXPECT_TRUE(Contains(page.body, "SELECT producto, total FROM ventas"));
  EXPECT_TRUE(Contains(page.body, "Helado &lt;doble&gt;"));
  EXPECT_TRUE(Contains(page.body, "1 fila(s) (resultado truncado al máximo permitido)"));
  // The answer heading is left out when the second call fails, while the checks above still find
  // the SQL and the rows.
  EXPECT_FALSE(Contains(page.body, "<h3>Respuesta</h3>"));
}

}  // namespace
}  // namespace pos::handler::admin_ai
