#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/compress.h"
#include "server/request_limits.h"
#include "server/wire.h"

namespace pos::server {
namespace {

Headers With(std::initializer_list<std::pair<const char*, std::string>> list) {
  Headers h;
  for (const auto& [k, v] : list) h.emplace(k, v);
  return h;
}

TEST(ContentLength, OnlyOnePlainNumberFramesABody) {
  struct Case {
    Headers headers;
    std::optional<uint64_t> length;
    int status;
  };
  const Case cases[] = {
      {With({}), std::nullopt, 0},
      {With({{"Content-Length", "0"}}), 0, 0},
      {With({{"Content-Length", " 42 "}}), 42, 0},
      {With({{"Content-Length", "42"}, {"content-length", "42"}}), 42, 0},
      {With({{"Content-Length", "42"}, {"Content-Length", "43"}}), std::nullopt, 400},
      {With({{"Content-Length", "42, 42"}}), std::nullopt, 400},
      {With({{"Content-Length", "-1"}}), std::nullopt, 400},
      {With({{"Content-Length", "+5"}}), std::nullopt, 400},
      {With({{"Content-Length", "12abc"}}), std::nullopt, 400},
      {With({{"Content-Length", ""}}), std::nullopt, 400},
      {With({{"Content-Length", "99999999999999999999"}}), std::nullopt, 400},
      {With({{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}), std::nullopt, 400},
  };
  for (const auto& c : cases) {
    DeclaredLength got = ContentLengthOf(c.headers);
    std::string shown;
    for (const auto& [k, v] : c.headers) shown += k + ": " + v + "; ";
    EXPECT_EQ(got.length, c.length) << shown;
    EXPECT_EQ(got.status, c.status) << shown;
  }
}

TEST(HeaderLimits, LinesCountAndTotalAreBounded) {
  Headers fine;
  for (int i = 0; i < 100; i++) fine.emplace("X-H" + std::to_string(i), "v");
  EXPECT_EQ(CheckHeaderLimits(fine), 0);
  Headers many = fine;
  many.emplace("X-One-More", "v");
  EXPECT_EQ(CheckHeaderLimits(many), 431);

  // "Name: value" of exactly 8 KiB passes, one byte more does not.
  std::string name = "X-Long";
  EXPECT_EQ(
      CheckHeaderLimits(With({{"X-Long", std::string(kMaxHeaderLine - name.size() - 2, 'a')}})), 0);
  EXPECT_EQ(
      CheckHeaderLimits(With({{"X-Long", std::string(kMaxHeaderLine - name.size() - 1, 'a')}})),
      431);

  Headers big;
  for (int i = 0; i < 9; i++) big.emplace("X-B" + std::to_string(i), std::string(7800, 'b'));
  EXPECT_EQ(CheckHeaderLimits(big), 431);  // each line fits, all of them do not
}

TEST(Compression, GzipRoundTripsAndFollowsAcceptEncoding) {
  std::string page;
  for (int i = 0; i < 2000; i++)
    page += "<li class=\"item\">Producto " + std::to_string(i) + "</li>\n";
  auto packed = Gzip(page);
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->size(), page.size() / 4);
  EXPECT_EQ(testing::Gunzip(*packed), page);

  struct Case {
    const char* accept;
    bool gzip;
  };
  const Case cases[] = {
      {"gzip, deflate, br", true},
      {"br", false},
      {"", false},
      {"GZIP", true},
      {"gzip;q=0", false},
      {"gzip; q=0.5", true},
      {"*", true},
      {"*, gzip;q=0", false},
      {"identity", false},
      {"deflate, x-gzip", true},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.accept), c.gzip) << c.accept;

  // The deflate states are reset and reused: answers of every size, one after another and
  // from several threads at once, each inflate back to exactly their own text.
  const std::string inputs[] = {
      page, "", "<p>hola</p>", page + page + page, std::string(70000, 'z'), page.substr(0, 1500)};
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; round++) {
        for (const std::string& in : inputs) {
          auto out = Gzip(in, (t + round) % 2 ? kGzipLevel : 6);
          if (!out || testing::Gunzip(*out) != in) wrong++;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(Gzip(page, 12));

  EXPECT_TRUE(CompressibleType("text/html; charset=utf-8"));
  EXPECT_TRUE(CompressibleType("application/javascript"));
  EXPECT_TRUE(CompressibleType("Application/JSON"));
  EXPECT_FALSE(CompressibleType("text/event-stream"));
  EXPECT_FALSE(CompressibleType("image/png"));
  EXPECT_FALSE(CompressibleType("application/octet-stream"));
}

}  // namespace
}  // namespace pos::server
