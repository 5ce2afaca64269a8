// The event stream through the real HTTP server on a loopback port.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "payment_fixture.h"
#include "platform/httpclient/httpclient.h"
#include "server/server.h"
#include "server/wire.h"

namespace pos::handler::testing {
namespace {

using namespace std::chrono_literals;
using server::testing::Conn;

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

class PaymentServerTest : public PaymentFixture {
 protected:
  void StartServer(server::ServerOptions options = {}) {
    server::Router& router = Routes(WithBridge());
    ASSERT_TRUE(router.Handle(
        "/ping", [](const server::Request&, server::Response& w) { w.body = "pong"; }));
    server_ = std::make_unique<server::Server>(
        [&router](server::Request& r, server::Response& w) { router.Serve(r, w); }, options);
    auto port = server_->Listen("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error().Message();
    port_ = *port;
    serving_ = std::async(std::launch::async, [this] { return server_->Serve(); });
  }
  void TearDown() override {
    if (server_) {
      (void)server_->Shutdown();
      serving_.wait();
    }
  }
  Result<httpclient::Response> Ping(std::chrono::milliseconds limit) {
    httpclient::Client c;
    return c.Do(httpclient::Request{.url = "http://127.0.0.1:" + std::to_string(port_) + "/ping",
                                    .timeout = limit});
  }
  std::string StreamRequest() const {
    return "GET /pos/payment/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  }

  std::unique_ptr<server::Server> server_;
  std::future<Status> serving_;
  int port_ = 0;
};

TEST_F(PaymentServerTest, AbandonedStreamsGiveTheirThreadsBack) {
  server::ServerOptions options;  // the real pool size
  StartServer(options);
  const int kStreams = 50;
  std::vector<std::unique_ptr<Conn>> conns;
  // As many streams as the pool holds are subscribed; the rest wait for a thread. They are
  // opened one after the other: the listening socket's short backlog would make a burst of
  // connections wait for the kernel's retries.
  const size_t served = std::min<size_t>(kStreams, static_cast<size_t>(options.threads));
  for (int i = 0; i < kStreams; ++i) {
    conns.push_back(std::make_unique<Conn>(port_));
    ASSERT_TRUE(conns.back()->Ok());
    ASSERT_TRUE(conns.back()->Send(StreamRequest()));
    const size_t want = std::min<size_t>(i + 1, served);
    ASSERT_TRUE(Eventually([&] { return broker_->Subscribers() == want; }, 10s))
        << broker_->Subscribers();
  }
  bridge_.Push("event: intermediate\ndata: {\"response_code\":1,\"response_message\":\"x\"}\n\n");
  ASSERT_TRUE(conns.front()->ReadUntil("event: intermediate", 5s)) << conns.front()->received;

  conns.clear();  // every browser tab closes
  // Each stream notices its closed connection while idle and leaves within moments.
  ASSERT_TRUE(Eventually([&] { return broker_->Subscribers() == 0; }, 3s))
      << broker_->Subscribers();
  auto pong = Ping(3s);
  ASSERT_TRUE(pong) << pong.error().Message();
  EXPECT_EQ(pong->body, "pong");
  EXPECT_TRUE(Eventually([&] { return bridge_.OpenStreams() == 0; }, 5s));
}

TEST_F(PaymentServerTest, ShutdownClosesOpenStreams) {
  StartServer();
  std::vector<std::unique_ptr<Conn>> conns;
  for (int i = 0; i < 3; ++i) {
    conns.push_back(std::make_unique<Conn>(port_));
    ASSERT_TRUE(conns.back()->Send(StreamRequest()));
  }
  ASSERT_TRUE(Eventually([&] { return broker_->Subscribers() == 3; }, 5s));
  Status st = server_->Shutdown();
  EXPECT_TRUE(st) << st.error().Message();
  serving_.wait();
  server_.reset();
  EXPECT_EQ(broker_->Subscribers(), 0u);
  for (auto& c : conns) EXPECT_TRUE(c->ReadToEnd(5s));
}

}  // namespace
}  // namespace pos::handler::testing
