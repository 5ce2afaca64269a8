/*
 * Checks the update manifest from decision to download. Plain values go through Available() and
 * ParseManifest() first, then Fetch() is run with a real client against a fake publisher on this
 * machine. The fixture gives each fetch test its own publisher and client, so published content
 * and hit counts start fresh. Errors are compared by their Spanish text, whole or by prefix, so
 * rewording a message in the code under test breaks these tests.
 */
#include "platform/update/manifest.h"

#include <gtest/gtest.h>

#include "fake_publisher.h"

namespace pos::update {
namespace {

using testing::FakePublisher;

TEST(ManifestTest, AvailableOnlyForAnotherVersionWithDownloadAndDigest) {
  struct Case {
    const char* name;
    Manifest manifest;
    const char* current;
    bool want;
  };
  // Filled by position: version, channel, download address, digest, size, publication date.
  // Reordering the fields of Manifest would silently change what the cases mean.
  const Manifest full{"202608v2.0", "production", "https://u.example/pos", "ab12", 10, ""};
  // Copies the complete manifest and spoils one field, so a refusal can only come from that field.
  auto with = [&](auto change) {
    Manifest m = full;
    change(m);
    return m;
  };
  const Case cases[] = {
      {"newer", full, "202607v1.10", true},
      {"older also installs", with([](Manifest& m) { m.version = "202601v1.0"; }), "202607v1.10",
       true},
      {"same version", with([](Manifest& m) { m.version = "202607v1.10"; }), "202607v1.10", false},
      {"same version, blanks", with([](Manifest& m) { m.version = " 202607v1.10\t"; }),
       "202607v1.10 ", false},
      {"no digest", with([](Manifest& m) { m.sha256 = "  "; }), "202607v1.10", false},
      {"no download", with([](Manifest& m) { m.url = ""; }), "202607v1.10", false},
      {"no published version", with([](Manifest& m) { m.version = " "; }), "202607v1.10", false},
      {"no running version", full, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.manifest.Available(c.current), c.want) << c.name;
}

TEST(ManifestTest, ParsesKeysWithoutRegardToCaseAndIgnoresUnknownOnes) {
  auto m = ParseManifest(R"({"Version":"v2","URL":"https://u.example/pos","sha256":"AB","SIZE":42,)"
                         R"("published_at":"2026-07-03","extra":[1,2]})");
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->version, "v2");
  EXPECT_EQ(m->url, "https://u.example/pos");
  EXPECT_EQ(m->sha256, "AB");
  EXPECT_EQ(m->size, 42);
  EXPECT_EQ(m->published_at, "2026-07-03");
  // A key absent from the document leaves its field empty, or zero for the size below.
  EXPECT_EQ(m->channel, "");

  auto empty = ParseManifest("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 0);
}

TEST(ManifestTest, UndecodableManifestsAreInvalid) {
  // Empty, truncated, not an object, then values of the wrong type: a number is not taken as a
  // version, nor 1.5 as a size.
  for (const char* body :
       {"", "{", "[1]", R"({"size":"big"})", R"({"version":2})", R"({"size":1.5})"}) {
    auto m = ParseManifest(body);
    ASSERT_FALSE(m) << body;
    EXPECT_TRUE(m.error().Message().starts_with("manifiesto inválido: ")) << m.error().Message();
  }
}

class FetchTest : public ::testing::Test {
 protected:
  FakePublisher publisher;
  httpclient::Client client;
};

TEST_F(FetchTest, ReadsTheManifestWithoutCaches) {
  publisher.Publish("202608v2.0");
  auto m = Fetch(client, publisher.URL("/manifest.json"));
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->version, "202608v2.0");
  EXPECT_EQ(m->url, publisher.URL("/pos.bin"));
  // Looks the request up as the publisher received it, so the header is checked as sent and not as
  // configured.
  auto seen = publisher.http().RequestsTo("/manifest.json");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("Cache-Control"), "no-cache");
}

TEST_F(FetchTest, FollowsRedirectsOnTheSameRules) {
  publisher.Publish("202608v2.0");
  auto m = Fetch(client, publisher.URL("/manifest-moved"));
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->version, "202608v2.0");

  // A redirect to plain http elsewhere is refused before anything is sent there.
  auto out = Fetch(client, publisher.URL("/moved-out"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "la dirección http://updates.example.com/pos.bin no usa https");
}

TEST_F(FetchTest, FailuresNameTheirCause) {
  auto missing = Fetch(client, publisher.URL("/missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "manifiesto " + publisher.URL("/missing") + ": HTTP 404");

  // The padding alone fills the limit, so the JSON around it takes the body past it. The document
  // is otherwise well formed, which leaves its size as the only reason to fail.
  publisher.SetManifest(R"({"version":"v2","pad":")" + std::string(kMaxManifestBytes, 'x') +
                        R"("})");
  auto big = Fetch(client, publisher.URL("/manifest.json"));
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Message().starts_with("manifiesto inválido: ")) << big.error().Message();

  publisher.SetManifest("<html>");
  auto html = Fetch(client, publisher.URL("/manifest.json"));
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().Message().starts_with("manifiesto inválido: "));

  // 0.0.0.0 reaches this machine too, but only the loopback range is allowed plain: the fake
  // must not see these requests at all.
  const std::string port = std::to_string(publisher.http().Port());
  for (const std::string& url : {"http://0.0.0.0:" + port + "/manifest.json",
                                 "http://127.0.0.1@0.0.0.0:" + port + "/manifest.json"}) {
    auto plain = Fetch(client, url);
    ASSERT_FALSE(plain) << url;
    EXPECT_EQ(plain.error().Message(), "la dirección " + url + " no usa https");
  }
  // The two hits are the oversized and the HTML manifest fetched above.
  EXPECT_EQ(publisher.Hits("/manifest.json"), 2u);
}

}  // namespace
}  // namespace pos::update
