// The push's URL rule and the start-up check for keys sent in the clear.
#include <gtest/gtest.h>

#include "sync/endpoint.h"

namespace pos::sync {
namespace {

// SyncEndpoint is expected to drop a run of closing slashes before it looks for a path, so a bare
// host with none, one or three slashes gives the same URL. An endpoint of nothing but slashes
// counts as not set and gives an empty text.
TEST(SyncEndpoint, AppendsTheRouteUnlessThePathIsNamed) {
  struct Case {
    const char* endpoint;
    const char* want;
  };
  // A path after an http or https host is kept as written, as "/recibir" shows. Without a scheme
  // the route is still appended: "central.example.cl/api" gives "central.example.cl/api/sync".
  const Case cases[] = {
      {"", ""},
      {"/", ""},
      {"///", ""},
      {"https://central.example.cl", "https://central.example.cl/sync"},
      {"https://central.example.cl/", "https://central.example.cl/sync"},
      {"https://central.example.cl///", "https://central.example.cl/sync"},
      {"http://10.0.0.5:8080", "http://10.0.0.5:8080/sync"},
      {"http://10.0.0.5:8080/", "http://10.0.0.5:8080/sync"},
      {"https://central.example.cl/api/sync", "https://central.example.cl/api/sync"},
      {"https://central.example.cl/api/sync/", "https://central.example.cl/api/sync"},
      {"https://central.example.cl/recibir", "https://central.example.cl/recibir"},
      {"central.example.cl", "central.example.cl/sync"},
      {"central.example.cl/api", "central.example.cl/api/sync"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SyncEndpoint(c.endpoint), c.want) << c.endpoint;
  }
}

TEST(SyncEndpoint, OnlyHttpsOrTheLoopbackKeepTheKeyOffTheWire) {
  struct Case {
    const char* endpoint;
    bool cleartext;
  };
  const Case cases[] = {
      {"https://central.example.cl", false}, {"HTTPS://central.example.cl/sync", false},
      {"http://127.0.0.1:8080", false},      {"http://127.10.0.1", false},
      {"http://localhost:9000/sync", false}, {"http://[::1]:9000", false},
      {"http://user@localhost:9000", false}, {"http://10.0.0.5:8080", true},
      {"http://central.example.cl", true},   {"http://127.example.cl", true},
      {"http://localhost.example.cl", true}, {"http://localhost@evil.example.cl", true},
      {"central.example.cl", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCleartextRemote(c.endpoint), c.cleartext) << c.endpoint;
  }
}

}  // namespace
}  // namespace pos::sync
