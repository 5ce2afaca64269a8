#include "platform/httpclient/url.h"

#include <gtest/gtest.h>

namespace pos::httpclient {
namespace {

TEST(ParseURLTest, SchemeAuthorityAndWhatIsRefused) {
  struct Case {
    const char* url;
    const char* want;  // "scheme|host|port|userinfo", or the error
  };
  const Case cases[] = {
      {"HTTPS://Central.Example/api", "https|central.example||0"},
      {"http://127.0.0.1:8080/x?y#z", "http|127.0.0.1|8080|0"},
      {"http://[::1]:9000", "http|[::1]|9000|0"},
      {"http://user:clave@host/", "http|host||1"},
      // The last '@' ends the user part, whatever a backslash before it may mean elsewhere.
      {"http://127.0.0.1\\@evil.example/", "http|evil.example||1"},
      {"host/x.json", "|||0"},
      {"file:///etc/passwd", "file|||0"},
      {"mailto:a@b", "mailto|||0"},
      {":x", "URL inválida: falta el esquema"},
      {"1http://x", "URL inválida: esquema no válido"},
      {"http://[::1/", "URL inválida: dirección IPv6 sin cerrar"},
      {"http://[::1]x/", "URL inválida: puerto no válido"},
      {"http://host:99x/", "URL inválida: puerto no válido \"99x\""},
      {"http://host:123456/", "URL inválida: puerto no válido \"123456\""},
      {"http://[fe80::1%25eth0]/", "URL inválida: host no válido"},
      {"http://ho st/", "URL inválida: carácter no permitido"},
      {"http://host/\r\nX: y", "URL inválida: carácter no permitido"},
  };
  for (const Case& c : cases) {
    auto got = ParseURL(c.url);
    const std::string text = got ? got->scheme + "|" + got->host + "|" + got->port + "|" +
                                       (got->has_userinfo ? "1" : "0")
                                 : got.error().Message();
    EXPECT_EQ(text, c.want) << c.url;
  }
  auto central = ParseURL("https://Central.Example/api");
  ASSERT_TRUE(central);
  EXPECT_EQ(central->Origin(), "https://central.example:443");
  EXPECT_EQ(central->Base(), "https://central.example");
}

TEST(IsLoopbackHostTest, OnlyThisMachine) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"localhost", true},       {"[::1]", true},           {"127.0.0.1", true},
      {"127.10.0.1", true},      {"128.0.0.1", false},      {"127.0.0.256", false},
      {"127.0.0", false},        {"127.0.0.1.evil", false}, {"127.0.0.1.2", false},
      {"localhost.evil", false}, {"[::2]", false},          {"", false},
      {"127.0.0.-1", false},     {"127..0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(ResolveReferenceTest, ReadsLocationsAgainstTheAnsweringAddress) {
  struct Case {
    const char* base;
    const char* location;
    const char* want;
  };
  const Case cases[] = {
      {"https://a.example/x/m.json", "https://b.example/p", "https://b.example/p"},
      {"https://a.example/x/m.json", "//cdn.example/p", "https://cdn.example/p"},
      {"https://a.example/x/m.json?q=1", "/root.bin", "https://a.example/root.bin"},
      {"https://a.example/x/m.json?q=1", "pos.bin", "https://a.example/x/pos.bin"},
      {"https://a.example", "pos.bin", "https://a.example/pos.bin"},
      {"https://a.example/x/m.json?q=1", "?q=2", "https://a.example/x/m.json?q=2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveReference(c.base, c.location), c.want) << c.base << " + " << c.location;
  }
}

}  // namespace
}  // namespace pos::httpclient
