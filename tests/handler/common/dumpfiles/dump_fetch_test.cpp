// Downloading a dump by address against a fake server on the loopback.
#include "handler/common/dumpfiles/dump_fetch.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_http_server.h"

namespace pos::handler::dumpfiles {
namespace {

using namespace std::chrono_literals;

TEST(FetchDumpURLTest, RefusesAddressesBeforeAnyRequest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ftp://host/x.json", "la URL debe comenzar con http:// o https://"},
      {"file:///etc/passwd", "la URL debe comenzar con http:// o https://"},
      {"host/x.json", "la URL debe comenzar con http:// o https://"},
      {"http:///x.json", "la URL debe incluir host"},
      {"http://user:clave@127.0.0.1:1/x.json", "la URL no debe incluir usuario ni clave"},
      {"http://host:99x/", "URL inválida: puerto no válido \"99x\""},
      {"http://ho st/", "URL inválida: carácter no permitido"},
  };
  for (const auto& [url, want] : cases) {
    auto got = FetchDumpURL(url);
    ASSERT_FALSE(got) << url;
    EXPECT_EQ(got.error().Message(), want) << url;
  }
}

class FetchAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.Get("/dump.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"meta\":{}}", "application/json");
    });
    fake_.Get("/missing.json",
              [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    fake_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "file:///etc/passwd");
    });
    fake_.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/loop");
    });
    fake_.Get("/hop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "dump.json");
    });
    fake_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // The status comes at once; the body never finishes in time.
      res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
        sink.write("{", 1);
        std::this_thread::sleep_for(300ms);
        return true;
      });
    });
    ASSERT_TRUE(fake_.Start());
  }
  fakes::FakeHttpServer fake_;
};

TEST_F(FetchAgainstFake, ReturnsTheBodyOfA2xxAnswerWhateverTheSchemeCase) {
  auto got = FetchDumpURL("  HTTP://127.0.0.1:" + std::to_string(fake_.Port()) + "/dump.json ");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "{\"meta\":{}}");
  ASSERT_EQ(fake_.RequestsTo("/dump.json").size(), 1u);
  EXPECT_FALSE(fake_.RequestsTo("/dump.json")[0].HasHeader("Cookie"));
  EXPECT_FALSE(fake_.RequestsTo("/dump.json")[0].HasHeader("Authorization"));
}

TEST_F(FetchAgainstFake, AnswersAndRedirectsThatAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/missing.json", "El servidor respondió 404 (no encontrado)"},
      {"/to-file",
       "El servidor redirigió a una dirección no permitida: la URL debe comenzar con http:// o "
       "https://"},
      {"/loop", "El servidor redirigió demasiadas veces"},
  };
  for (const auto& [path, want] : cases) {
    auto got = FetchDumpURL(fake_.BaseURL() + path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().Message(), want) << path;
  }
  // Ten redirects are followed, the eleventh is not.
  EXPECT_EQ(fake_.RequestsTo("/loop").size(), 11u);
  auto hop = FetchDumpURL(fake_.BaseURL() + "/hop");
  ASSERT_TRUE(hop) << hop.error().Message();
}

TEST_F(FetchAgainstFake, TheLimitCoversTheWholeBody) {
  FetchOptions options;
  options.limit = 1s;
  const auto start = std::chrono::steady_clock::now();
  auto got = FetchDumpURL(fake_.BaseURL() + "/slow", options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "El servidor no respondió a tiempo");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(FetchAgainstFake, BodiesOverTheCapFail) {
  FetchOptions options;
  options.max_body_bytes = 4;
  auto got = FetchDumpURL(fake_.BaseURL() + "/dump.json", options);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("el archivo supera"));
}

TEST(FetchKeyTest, TheKeyGoesOnlyToItsOwnOrigin) {
  fakes::FakeHttpServer other;
  other.Get("/catalog/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  ASSERT_TRUE(other.Start());
  fakes::FakeHttpServer centre;
  centre.Get("/catalog/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", other.BaseURL() + "/catalog/latest.json");
  });
  centre.Get("/direct.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  ASSERT_TRUE(centre.Start());

  FetchOptions options;
  options.api_key = "clave-central";
  options.key_origin = URLOrigin(centre.BaseURL() + "/api/");
  ASSERT_TRUE(FetchDumpURL(centre.BaseURL() + "/direct.json", options));
  ASSERT_TRUE(FetchDumpURL(centre.BaseURL() + "/catalog/latest.json", options));
  EXPECT_EQ(centre.RequestsTo("/direct.json").at(0).Header("X-API-Key"), "clave-central");
  EXPECT_EQ(centre.RequestsTo("/catalog/latest.json").at(0).Header("X-API-Key"), "clave-central");
  ASSERT_EQ(other.RequestsTo("/catalog/latest.json").size(), 1u);
  EXPECT_FALSE(other.RequestsTo("/catalog/latest.json")[0].HasHeader("X-API-Key"));
}

TEST(URLOriginTest, DefaultPortsAndCaseAreNormalised) {
  EXPECT_EQ(URLOrigin("HTTPS://Central.Example/api"), "https://central.example:443");
  EXPECT_EQ(URLOrigin("http://central.example:80/"), "http://central.example:80");
  EXPECT_EQ(URLOrigin("http://[::1]:9000"), "http://[::1]:9000");
  EXPECT_EQ(URLOrigin("ftp://x"), "");
}

}  // namespace
}  // namespace pos::handler::dumpfiles
