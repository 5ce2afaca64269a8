#include "platform/httpclient/httpclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fakes/fake_http_server.h"

namespace pos::httpclient {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Answer", "42");
      res.set_content("hola", "text/plain");
    });
    fake_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.body, "application/octet-stream");
    });
    fake_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      for (int i = 0; i < 100 && !release_; ++i) std::this_thread::sleep_for(10ms);
      res.set_content("late", "text/plain");
    });
    fake_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 'x'), "text/plain");
    });
    fake_.Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=abc; Path=/");
      res.set_content("ok", "text/plain");
    });
    fake_.Get("/cookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    fake_.Get("/redirect",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    fake_.Get("/chain/first", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("second");  // relative to the answering address
    });
    fake_.Get("/chain/second",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    fake_.Get("/loop",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    fake_.Get("/nowhere",
              [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
    ASSERT_TRUE(fake_.Start());
  }
  void TearDown() override {
    release_ = true;
    fake_.Stop();
  }
  std::string URL(const std::string& path) const { return fake_.BaseURL() + path; }

  std::atomic<bool> release_{false};
  FakeHttpServer fake_;
};

TEST_F(HttpClientTest, GetReturnsStatusHeadersAndBody) {
  Client c;
  auto res = c.Do(Request{.url = URL("/hello"), .headers = {{"Accept", "text/plain"}}});
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hola");
  EXPECT_EQ(res->Header("x-answer"), "42");
  auto seen = fake_.RequestsTo("/hello");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("Accept"), "text/plain");
}

TEST_F(HttpClientTest, PostBodiesAreSentAsGiven) {
  Client c;
  // An empty POST carries no type of its own; a body carries the caller's type only.
  auto empty = c.Do(Request{.method = "POST", .url = URL("/echo"), .body = std::string()});
  ASSERT_TRUE(empty) << empty.error().Message();
  auto full = c.Do(Request{.method = "POST",
                           .url = URL("/echo"),
                           .headers = {{"Content-Type", "application/json"}},
                           .body = std::string(R"({"a":1})")});
  ASSERT_TRUE(full) << full.error().Message();
  EXPECT_EQ(full->status, 201);
  EXPECT_EQ(full->body, R"({"a":1})");

  auto seen = fake_.RequestsTo("/echo");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].Header("Content-Length"), "0");
  EXPECT_FALSE(seen[0].HasHeader("Content-Type"));
  EXPECT_FALSE(seen[0].HasHeader("Expect"));
  EXPECT_EQ(seen[1].Header("Content-Type"), "application/json");
}

// The answer comes after a second: a timeout error, not the body, says the call was cut.
TEST_F(HttpClientTest, TimeoutCutsTheCall) {
  Client c;
  auto res = c.Do(Request{.url = URL("/slow"), .timeout = 200ms});
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(ErrTimeout())) << res.error().Message();
}

TEST_F(HttpClientTest, CancelEndsTheCall) {
  Client c;
  CancelToken token;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    token.Cancel();
  });
  auto res = c.Do(Request{.url = URL("/slow"), .timeout = 0ms, .cancel = &token});
  canceller.join();
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(ErrCanceled()));
  EXPECT_EQ(res.error().Message(), "context canceled");
}

TEST_F(HttpClientTest, BodyOverTheCapFailsUnlessCutThere) {
  Client c;
  auto res = c.Do(Request{.url = URL("/big"), .max_body_bytes = 1000});
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(ErrBodyTooLarge()));
  auto fits = c.Do(Request{.url = URL("/big"), .max_body_bytes = 5000});
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->body.size(), 5000u);
  EXPECT_FALSE(fits->body_cut);

  // A caller that only glances at the answer keeps its start and its status.
  auto cut = c.Do(Request{.url = URL("/big"), .max_body_bytes = 1000, .cut_at_cap = true});
  ASSERT_TRUE(cut) << cut.error().Message();
  EXPECT_EQ(cut->status, 200);
  EXPECT_EQ(cut->body.size(), 1000u);
  EXPECT_TRUE(cut->body_cut);
  auto whole = c.Do(Request{.url = URL("/big"), .max_body_bytes = 5000, .cut_at_cap = true});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), 5000u);
  EXPECT_FALSE(whole->body_cut);
}

TEST_F(HttpClientTest, UnreachablePeerNamesTheCall) {
  FakeHttpServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string url = closed.BaseURL() + "/x";
  closed.Stop();
  Client c;
  auto res = c.Do(Request{.url = url});
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Message().starts_with("GET " + url + ": ")) << res.error().Message();
}

TEST_F(HttpClientTest, RedirectsFollowedOnlyWhenAsked) {
  Client c;
  auto stay = c.Do(Request{.url = URL("/redirect")});
  ASSERT_TRUE(stay);
  EXPECT_EQ(stay->status, 302);
  auto follow = c.Do(Request{.url = URL("/redirect"), .follow_redirects = true});
  ASSERT_TRUE(follow);
  EXPECT_EQ(follow->status, 200);
  EXPECT_EQ(follow->body, "hola");
  EXPECT_EQ(follow->Header("X-Answer"), "42");
}

// Every hop passes the caller's check, which may add to that hop's own request only.
TEST_F(HttpClientTest, FollowedRedirectsPassTheHopCheckOnEveryAddress) {
  Client c;
  std::vector<std::string> seen;
  auto check = [&](const Hop& hop, Request& req) -> Status {
    seen.push_back(std::to_string(hop.number) + " " + hop.url);
    if (hop.number == 1) req.headers.push_back({"X-Hop", "one"});
    return Ok();
  };
  auto res = c.GetFollowingRedirects(Request{.url = URL("/chain/first")}, check);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hola");
  const std::vector<std::string> want = {"0 " + URL("/chain/first"), "1 " + URL("/chain/second"),
                                         "2 " + URL("/hello")};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(fake_.RequestsTo("/chain/second").at(0).Header("X-Hop"), "one");
  EXPECT_FALSE(fake_.RequestsTo("/hello").at(0).HasHeader("X-Hop"));

  // A refused hop ends the call with the check's own error, before its request.
  auto refused = c.GetFollowingRedirects(
      Request{.url = URL("/redirect")}, [](const Hop& hop, Request&) -> Status {
        return hop.number == 0 ? Ok() : Fail("redirección rechazada");
      });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "redirección rechazada");
  EXPECT_EQ(fake_.RequestsTo("/hello").size(), 1u);

  // A redirect without a Location is an answer like any other.
  auto nowhere = c.GetFollowingRedirects(Request{.url = URL("/nowhere")}, nullptr);
  ASSERT_TRUE(nowhere) << nowhere.error().Message();
  EXPECT_EQ(nowhere->status, 302);
}

TEST_F(HttpClientTest, FollowingStopsPastTheRedirectLimit) {
  Client c;
  auto res = c.GetFollowingRedirects(Request{.url = URL("/loop")}, nullptr, 3);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(ErrTooManyRedirects()));
  EXPECT_EQ(res.error().Message(), "demasiadas redirecciones");
  EXPECT_EQ(fake_.RequestsTo("/loop").size(), 4u);  // the first address and three redirects

  int statuses = 0;
  StreamCallbacks callbacks{.on_status = [&](int, const Headers&) { return ++statuses, true; }};
  auto st = c.StreamFollowingRedirects(StreamRequest{.url = URL("/loop")}, callbacks, nullptr, 2);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrTooManyRedirects()));
  EXPECT_EQ(statuses, 0);
}

TEST_F(HttpClientTest, AFollowedStreamShowsOnlyTheFinalAnswer) {
  Client c;
  std::vector<int> statuses;
  std::string body;
  StreamCallbacks callbacks{.on_status =
                                [&](int status, const Headers&) {
                                  statuses.push_back(status);
                                  return true;
                                },
                            .on_data =
                                [&](std::string_view chunk) {
                                  body.append(chunk);
                                  return true;
                                }};
  std::vector<int> hops;
  auto st = c.StreamFollowingRedirects(StreamRequest{.url = URL("/chain/first")}, callbacks,
                                       [&](const Hop& hop, StreamRequest&) -> Status {
                                         hops.push_back(hop.number);
                                         return Ok();
                                       });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(statuses, std::vector<int>{200});
  EXPECT_EQ(body, "hola");
  EXPECT_EQ(hops, (std::vector<int>{0, 1, 2}));
}

TEST_F(HttpClientTest, CookieJarKeepsCookiesPerClient) {
  Client jar(Client::Options{.cookie_jar = true});
  Client plain;
  ASSERT_TRUE(jar.Do(Request{.url = URL("/set-cookie")}));
  ASSERT_TRUE(plain.Do(Request{.url = URL("/set-cookie")}));
  auto with = jar.Do(Request{.url = URL("/cookie")});
  auto without = plain.Do(Request{.url = URL("/cookie")});
  ASSERT_TRUE(with && without);
  EXPECT_EQ(with->body, "sid=abc");
  EXPECT_EQ(without->body, "");
  Client other_jar(Client::Options{.cookie_jar = true});
  auto fresh = other_jar.Do(Request{.url = URL("/cookie")});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->body, "");
}

// Stream fixture: the fake writes the pieces it is given, then keeps the stream open idle
// until released.
class StreamTest : public HttpClientTest {
 protected:
  void SetUp() override {
    fake_.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream",
                                       [this](size_t, httplib::DataSink& sink) {
                                         sink.write("a\n", 2);
                                         sink.write("b\n", 2);
                                         while (!release_ && sink.is_writable())
                                           std::this_thread::sleep_for(10ms);
                                         if (close_after_) sink.done();
                                         return close_after_.load();
                                       });
    });
    fake_.Get("/missing-stream", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    HttpClientTest::SetUp();
  }
  std::atomic<bool> close_after_{true};
};

TEST_F(StreamTest, DeliversStatusAndPiecesUntilThePeerCloses) {
  Client c;
  std::string got;
  int status = 0;
  std::thread releaser([&] {
    std::this_thread::sleep_for(200ms);
    release_ = true;
  });
  Status st =
      c.Stream(StreamRequest{.url = URL("/events"), .headers = {{"Accept", "text/event-stream"}}},
               StreamCallbacks{.on_status =
                                   [&](int s, const Headers& h) {
                                     status = s;
                                     EXPECT_EQ(FindHeader(h, "content-type"), "text/event-stream");
                                     return true;
                                   },
                               .on_data =
                                   [&](std::string_view chunk) {
                                     got.append(chunk);
                                     return true;
                                   }});
  releaser.join();
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(got, "a\nb\n");
}

TEST_F(StreamTest, CallbacksStopTheStreamWithoutError) {
  Client c;
  int statuses = 0;
  Status by_status = c.Stream(StreamRequest{.url = URL("/missing-stream")},
                              StreamCallbacks{.on_status =
                                                  [&](int s, const Headers&) {
                                                    ++statuses;
                                                    EXPECT_EQ(s, 404);
                                                    return false;
                                                  },
                                              .on_data =
                                                  [](std::string_view) {
                                                    ADD_FAILURE() << "body after a refused status";
                                                    return true;
                                                  }});
  EXPECT_TRUE(by_status);
  EXPECT_EQ(statuses, 1);

  std::string got;
  Status by_data = c.Stream(StreamRequest{.url = URL("/events")},
                            StreamCallbacks{.on_data = [&](std::string_view chunk) {
                              got.append(chunk);
                              return got.find('b') == std::string::npos;
                            }});
  EXPECT_TRUE(by_data);
  EXPECT_EQ(got.substr(0, 3), "a\nb");
}

TEST_F(StreamTest, CancelEndsAnIdleStream) {
  close_after_ = false;
  Client c;
  CancelToken token;
  std::atomic<bool> got_data{false};
  std::thread canceller([&] {
    for (int i = 0; i < 300 && !got_data; ++i) std::this_thread::sleep_for(10ms);
    token.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  Status st = c.Stream(StreamRequest{.url = URL("/events"), .cancel = &token},
                       StreamCallbacks{.on_data = [&](std::string_view) {
                         got_data = true;
                         return true;
                       }});
  canceller.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrCanceled()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace pos::httpclient
