// The model client against a gateway on 127.0.0.1: the exact request, the retry with a bearer
// token, and every way a reply can fail.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "aimodel/model_api.h"
#include "fakes/fake_model_service.h"

namespace pos::aimodel {
namespace {

using fakes::FakeModelService;

// The blanks around the deployment are deliberate: the exact body below expects the name without
// them. A max_tokens of 0 stands for no configured budget.
config::AIModelConfig Settings(const std::string& endpoint, int64_t max_tokens = 0) {
  config::AIModelConfig c;
  c.enabled = true;
  c.provider = "anthropic_foundry";
  c.endpoint = endpoint;
  c.deployment = " claude-x ";
  c.api_key = "sk-secret";
  c.max_tokens = max_tokens;
  return c;
}

class ModelAPITest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake_.Start()); }
  // Builds a new client for each call and adds two slashes to the endpoint, so each test that asks
  // through here also depends on their being dropped. `budget` belongs to the single call,
  // `configured` to the settings.
  Result<std::string> Ask(std::string_view prompt, int64_t budget = 0, int64_t configured = 0) {
    ModelAPIService client(Settings(fake_.BaseURL() + "//", configured),
                           std::chrono::milliseconds(5000));
    return client.AskWithTokens(CancelToken::Never(), prompt, budget);
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns a string. The value is streamed only when the expectation fails, which
  // is when there is one.
  std::string ErrorOf(Result<std::string> r) {
    EXPECT_FALSE(r.has_value()) << *r;
    return r ? "" : r.error().Message();
  }
  FakeModelService fake_{"sk-secret"};
};

TEST_F(ModelAPITest, RequestHeadersAndExactBody) {
  fake_.QueueText("  hola  ");
  // Blank space is trimmed from both ends of the prompt and of the answer, while the quotes and
  // angle brackets inside the prompt must survive as JSON escapes.
  EXPECT_EQ(*Ask("\n\n  ¿cuánto <vendimos> & \"hoy\"?\n\n", 400), "hola");
  auto seen = fake_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/messages");  // trailing slashes of the endpoint dropped
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].Header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(seen[0].Header("x-api-key"), "sk-secret");
  EXPECT_EQ(seen[0].Header("api-key"), "sk-secret");
  EXPECT_EQ(seen[0].Header("Ocp-Apim-Subscription-Key"), "sk-secret");
  EXPECT_FALSE(seen[0].HasHeader("Authorization"));
  // Compared byte by byte, so the alphabetical order of the keys and the escaping of <, > and &
  // are part of what is checked.
  EXPECT_EQ(seen[0].body,
            "{\"max_tokens\":400,\"messages\":[{\"content\":\"¿cuánto \\u003cvendimos\\u003e "
            "\\u0026 \\\"hoy\\\"?\",\"role\":\"user\"}],\"model\":\"claude-x\"}");
}

// The provider's own API reads the key from x-api-key, the gateways from their own header: one
// request answers each of them without the bearer retry.
TEST(ModelAPIKeyHeaders, EachPeerFindsTheKeyInTheFirstRequest) {
  for (const char* header : {"x-api-key", "api-key", "Ocp-Apim-Subscription-Key"}) {
    FakeModelService peer("sk-secret");
    peer.TakeKeyFrom(header);
    ASSERT_TRUE(peer.Start());
    peer.QueueText("hola");
    ModelAPIService client(Settings(peer.BaseURL()));
    auto r = client.AskDefault(CancelToken::Never(), "p");
    ASSERT_TRUE(r) << header << ": " << r.error().Message();
    EXPECT_EQ(*r, "hola") << header;
    // A second request would mean that the first one lacked the key in this peer's header.
    EXPECT_EQ(peer.Requests().size(), 1u) << header;
  }
}

TEST_F(ModelAPITest, Budgets) {
  struct Case {
    int64_t given, configured;
    const char* sent;
  };
  // The call's own budget wins over the configured one, and 256 applies when both are 0: 500
  // against 1024 sends 500.
  for (Case c : {Case{0, 0, "256"}, Case{0, 1024, "1024"}, Case{500, 1024, "500"}}) {
    ASSERT_TRUE(Ask("p", c.given, c.configured));
    // The comma closes the number, so a budget of 2560 would not pass for 256.
    EXPECT_NE(fake_.Requests().back().body.find(std::string("\"max_tokens\":") + c.sent + ","),
              std::string::npos)
        << c.given << "/" << c.configured;
  }
  // Here the endpoint, model and key are passed as arguments, and a negative budget counts as
  // none: -5 is sent as 256.
  ModelAPIService client(Settings(fake_.BaseURL()));
  ASSERT_TRUE(
      client.AskAnthropicFoundry(CancelToken::Never(), fake_.BaseURL(), "m", "sk-secret", "p", -5));
  EXPECT_TRUE(fake_.Requests().back().body.starts_with("{\"max_tokens\":256,"));
}

TEST_F(ModelAPITest, BearerRetryAfter401) {
  fake_.RequireBearer(true);
  fake_.QueueText("respuesta");
  EXPECT_EQ(*Ask("p"), "respuesta");
  auto seen = fake_.Requests();
  // The first request is refused and the second carries the key as a bearer token alone, with the
  // same body. The queued text is still there for the second, so the refusal does not use it up.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Header("Authorization"), "Bearer sk-secret");
  EXPECT_FALSE(seen[1].HasHeader("api-key"));
  EXPECT_FALSE(seen[1].HasHeader("x-api-key"));
  EXPECT_FALSE(seen[1].HasHeader("Ocp-Apim-Subscription-Key"));
  EXPECT_EQ(seen[1].body, seen[0].body);

  // This peer expects another key, so the bearer attempt fails as well: the client stops after two
  // requests and reports the last status with its body.
  FakeModelService refusing("other-key");
  refusing.RequireBearer(true);
  ASSERT_TRUE(refusing.Start());
  ModelAPIService client(Settings(refusing.BaseURL()));
  auto r = client.AskDefault(CancelToken::Never(), "p");
  EXPECT_EQ(r.error().Message(),
            "modelo status 401: "
            R"({"error":{"type":"authentication_error","message":"invalid key"}})");
  EXPECT_EQ(refusing.Requests().size(), 2u);
}

TEST_F(ModelAPITest, ReplyFaults) {
  const std::string long_body(1000, 'x');
  struct Case {
    FakeModelService::Reply reply;
    std::string want;
  };
  // A 200 can still be a failure: an error object wins over the status, and blank texts or blocks
  // of another type count as an empty answer. Bodies of other statuses are quoted up to 400
  // characters, so the 1000 x's come back as 400 and an ellipsis.
  const Case cases[] = {
      {{200, R"({"error":{"type":"overloaded","message":"sobrecargado"}})"}, "sobrecargado"},
      {{200, R"({"error":{"type":"x","message":""}})"},
       "error no especificado en respuesta del modelo"},
      {{200, FakeModelService::TextBody({"  ", "\n"})}, "respuesta vacía del modelo"},
      {{200, R"({"content":[{"type":"tool_use","text":"no"}]})"}, "respuesta vacía del modelo"},
      {{200, R"({"content":[]})"}, "respuesta vacía del modelo"},
      {{500, long_body}, "modelo status 500: " + std::string(400, 'x') + "..."},
      {{429, "lento"}, "modelo status 429: lento"},
  };
  for (const auto& c : cases) {
    fake_.Queue(c.reply);
    EXPECT_EQ(ErrorOf(Ask("p")), c.want) << c.reply.body.substr(0, 60);
  }
  fake_.Queue({200, "<html>not json</html>"});
  EXPECT_TRUE(ErrorOf(Ask("p")).starts_with("parseando respuesta del modelo: ")) << "not JSON";
  // The depth limit must stop this reply with an error before 100,000 nested lists are built.
  fake_.Queue({200, R"({"content":)" + std::string(100000, '[') + std::string(100000, ']') +
                        R"(,"id":"x"})"});
  EXPECT_EQ(ErrorOf(Ask("p")), "parseando respuesta del modelo: JSON anidado a más de 64 niveles");
  // A block without a type still counts as text and the image is skipped. Trimming applies to the
  // joined answer, not to each block, or the space after "uno" would be lost.
  fake_.Queue({200, R"({"content":[{"type":"text","text":"uno "},{"type":"image"},)"
                    R"({"text":"dos"}]})"});
  EXPECT_EQ(*Ask("p"), "uno dos");
}

TEST_F(ModelAPITest, SlowReplyEndsAtTheLimit) {
  // The reply is held for 3000 ms against a limit of 200 ms. Returning in under 2500 ms shows that
  // the client gave up by itself, with slack for a slow machine.
  fake_.Queue({200, FakeModelService::TextBody({"tarde"}), std::chrono::milliseconds(3000)});
  ModelAPIService client(Settings(fake_.BaseURL()), std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  auto r = client.AskDefault(CancelToken::Never(), "p");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("llamando endpoint de modelo: "))
      << r.error().Message();
  // The message of a failed call may reach logs or a screen, so it must not contain the key.
  EXPECT_EQ(r.error().Message().find("sk-secret"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST(ModelAPISettingsTest, EnabledProviderAndBlankFields) {
  config::AIModelConfig c = Settings("http://127.0.0.1:9");
  EXPECT_TRUE(ModelAPIService(c).Enabled());
  // Walks pointers to members to blank one field at a time; spaces alone count as not configured.
  for (auto blank : {&config::AIModelConfig::endpoint, &config::AIModelConfig::deployment,
                     &config::AIModelConfig::api_key}) {
    config::AIModelConfig b = c;
    b.*blank = "  ";
    ModelAPIService client(b);
    EXPECT_FALSE(client.Enabled());
    EXPECT_EQ(client.AskDefault(CancelToken::Never(), "p").error().Message(),
              "api de modelos IA no configurada");
  }
  // The provider is matched exactly, with neither case nor blanks forgiven, and the error repeats
  // it as written.
  for (const char* provider : {"Anthropic_Foundry", " anthropic_foundry", "openai"}) {
    config::AIModelConfig p = c;
    p.provider = provider;
    EXPECT_EQ(ModelAPIService(p).AskDefault(CancelToken::Never(), "p").error().Message(),
              std::string("provider no soportado: ") + provider);
  }
  ModelAPIService client(c);
  const CancelToken& never = CancelToken::Never();
  // Each call leaves one argument blank and gets the error for that one. The others only need to
  // be non-blank: "e" is no usable address, yet it is never reported.
  EXPECT_EQ(client.AskAnthropicFoundry(never, " ", "m", "k", "p", 1).error().Message(),
            "endpoint vacío");
  EXPECT_EQ(client.AskAnthropicFoundry(never, "e", "", "k", "p", 1).error().Message(),
            "deployment/model vacío");
  EXPECT_EQ(client.AskAnthropicFoundry(never, "e", "m", "\t", "p", 1).error().Message(),
            "api_key vacío");
  EXPECT_EQ(client.AskAnthropicFoundry(never, "e", "m", "k", "\n", 1).error().Message(),
            "prompt vacío");
  EXPECT_EQ(client.Config().api_key, "sk-secret");
}

}  // namespace
}  // namespace pos::aimodel
