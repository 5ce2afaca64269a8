#include "platform/update/url_policy.h"

#include <gtest/gtest.h>

namespace pos::update {
namespace {

TEST(CheckURLTest, HttpsAnywhereAndPlainHttpOnlyToLoopback) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example.com/manifest.json", true},
      {"HTTPS://updates.example.com/m.json", true},
      {"http://127.0.0.1:8080/manifest.json", true},
      {"http://127.10.0.1/m.json", true},
      {"http://localhost:9000/m.json", true},
      {"http://[::1]:9000/m.json", true},
      {"http://updates.example.com/manifest.json", false},
      {"http://10.0.0.5/m.json", false},
      // A user part naming the loopback while the host is elsewhere.
      {"http://127.0.0.1@evil.example.com/m.json", false},
      {"http://127.0.0.1:80@evil.example.com/m.json", false},
      {"http://127.0.0.1.evil.example.com/m.json", false},
      {"http://127.0.0.1\\@evil.example.com/m.json", false},
      {"http://128.0.0.1/m.json", false},
      {"http://127.0.0.256/m.json", false},
      {"ftp://updates.example.com/m.json", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {" https://updates.example.com/m.json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto st = CheckURL(c.url);
    EXPECT_EQ(st.has_value(), c.allowed) << c.url;
    // A refusal must quote the address as given. For the empty address this holds trivially, since
    // find("") matches at position 0.
    if (!st) {
      EXPECT_NE(st.error().Message().find(c.url), std::string::npos) << c.url;
    }
  }
}

}  // namespace
}  // namespace pos::update
