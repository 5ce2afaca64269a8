/*
 * Checks the event stream a browser receives: how events are framed, shortened and replayed, when
 * pings are sent, and how a stream ends. The fake bridge pushes an event, the real broker hands it
 * to its subscribers, and the route's provider writes it to a Browser that records chunks and
 * their times. OpenStream runs the provider on its own thread, so the test thread waits on
 * conditions instead of reading results at once. A push has to wait until the broker's own stream
 * to the bridge is open, which WaitForStreams reports.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "payment_fixture.h"
#include "tbk/codec.h"

namespace pos::handler::testing {
namespace {

using namespace std::chrono_literals;

// A browser on the other end of a stream: records what arrives, and can leave.
class Browser : public server::StreamWriter {
 public:
  // Called from the stream's thread while the test thread reads. Returning false once the browser
  // has left is how the provider learns that its reader is gone.
  bool Write(std::string_view chunk) override {
    if (!alive_) return false;
    {
      std::lock_guard lock(mu_);
      out_.append(chunk);
      writes_.emplace_back(chunk, std::chrono::steady_clock::now());
    }
    cv_.notify_all();
    return true;
  }
  bool Alive() override { return alive_; }
  // Sleeps the whole time even if the browser leaves meanwhile, and reports that only at the end.
  bool Wait(std::chrono::milliseconds d) override {
    std::this_thread::sleep_for(d);
    return alive_;
  }
  void Leave() { alive_ = false; }
  // Searches everything received so far, not the latest chunk, so text split over several writes,
  // or written before the call, is found too.
  bool WaitFor(const std::string& part, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return out_.find(part) != std::string::npos; });
  }
  std::string Out() {
    std::lock_guard lock(mu_);
    return out_;
  }
  // Returns a copy taken under the lock, as the stream may still be adding chunks.
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> Writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  std::atomic<bool> alive_{true};
  std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> writes_;
};

// Frames are compared byte for byte, so the key order and the time format written here must come
// through the broker unchanged.
const std::string kData =
    R"({"time":"2024-03-05T14:07:00-03:00","response_code":80,"response_message":"Inserte tarjeta"})";

// Runs the stream of `res` on a thread of its own, as the server does.
class OpenStream {
 public:
  // The provider is held by the thread's own lambda, so the response may be a temporary that is
  // gone after the constructor returns.
  explicit OpenStream(const server::Response& res)
      : thread_([this, provider = res.Provider()] {
          provider(browser);
          ended = true;
        }) {}
  // Leaving comes before joining: an idle stream goes on sending pings to a live browser, and the
  // join would not return.
  ~OpenStream() {
    browser.Leave();
    thread_.join();
  }
  Browser browser;
  std::atomic<bool> ended{false};

 private:
  // Declared last so that browser and ended are constructed before the thread that uses them
  // starts.
  std::thread thread_;
};

// Asks once more after the limit, so a condition that came true during the last sleep still
// counts.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

TEST_F(PaymentFixture, EventsWithoutBrokerAnswer503) {
  auto res = Routes(PaymentTerminalDeps{}).Serve(server::NewRequest("GET", "/pos/payment/events"));
  EXPECT_EQ(res.status, 503);
  EXPECT_FALSE(res.IsStream());
  EXPECT_EQ(res.body, "Terminal Transbank no configurada\n");
}

TEST_F(PaymentFixture, EventsAreFramedAndHeadersSet) {
  auto res = Routes(WithBridge()).Serve(server::NewRequest("GET", "/pos/payment/events"));
  ASSERT_TRUE(res.IsStream());
  EXPECT_EQ(res.Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(res.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(res.Header("Connection"), "keep-alive");
  // Tells an nginx proxy not to buffer the response, which would hold events back.
  EXPECT_EQ(res.Header("X-Accel-Buffering"), "no");

  OpenStream s(res);
  ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
  bridge_.Push("event: intermediate\ndata: " + kData + "\n\n");
  const std::string frame = "event: intermediate\ndata: " + kData + "\n\n";
  ASSERT_TRUE(s.browser.WaitFor(frame, 5s)) << s.browser.Out();
  // Equality, not a search: nothing else, a ping included, may have been written.
  EXPECT_EQ(s.browser.Out(), frame);
}

// The pinpad's progress message reaches the screen as one short line; the log keeps it whole.
TEST_F(PaymentFixture, ALongProgressMessageIsShownAsOneShortLine) {
  // Set up before the push so that the log line written for the event is captured.
  log::Capture logged;
  auto res = Routes(WithBridge()).Serve(server::NewRequest("GET", "/pos/payment/events"));
  OpenStream s(res);
  ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
  const std::string tail = std::string(300, 'z') + "FIN";
  bridge_.Push(R"(event: intermediate
data: {"time":"2024-03-05T14:07:00-03:00","response_code":80,"response_message":"Inserte\r\ntarjeta )" +
               tail + "\"}\n\n");
  ASSERT_TRUE(s.browser.WaitFor("\n\n", 5s)) << s.browser.Out();
  const std::string out = s.browser.Out();
  const size_t data = out.find("data: ");
  ASSERT_NE(data, std::string::npos) << out;
  // Skips the 6 bytes of "data: " and stops at the line's end, which leaves the JSON alone.
  auto v = json::Parse(out.substr(data + 6, out.find('\n', data) - data - 6));
  ASSERT_TRUE(v) << out;
  // The \r\n becomes one space, making "Inserte tarjeta " 16 characters; 183 z and the ellipsis,
  // one character in three bytes, bring it to 200.
  EXPECT_EQ((*v)["response_message"],
            "Inserte tarjeta " + std::string(200 - 16 - 1, 'z') + "\xE2\x80\xA6");
  EXPECT_EQ((*v)["response_code"], 80);
  EXPECT_TRUE(logged.Contains(tail)) << logged.Text();
}

// The first subscriber takes the event and leaves before the stream opens. Nothing is pushed
// afterwards, so the frame must be one kept from before.
TEST_F(PaymentFixture, NewStreamReplaysTheLastEventAtOnce) {
  {
    auto first = broker_->Subscribe();
    ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
    bridge_.Push("event: intermediate\ndata: " + kData + "\n\n");
    tbk::IntermediateEvent e;
    ASSERT_EQ(first.events->Next(e, 5s), tbk::EventChannel::Receive::kEvent);
    first.unsubscribe();
  }
  PaymentTerminalDeps deps = WithBridge();
  // Far beyond the 2 s wait below, so the first write cannot be a ping.
  deps.ping_interval = 10s;
  OpenStream s(Routes(deps).Serve(server::NewRequest("GET", "/pos/payment/events")));
  ASSERT_TRUE(s.browser.WaitFor("\n\n", 2s));
  auto writes = s.browser.Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].first, "event: intermediate\ndata: " + kData + "\n\n");
}

TEST_F(PaymentFixture, IdleStreamSendsPingsAtTheInterval) {
  PaymentTerminalDeps deps = WithBridge();
  deps.ping_interval = 300ms;
  // Taken before the request, so the measured gap can only be longer than the real one; 290 ms
  // leaves 10 ms of slack for the 300 ms interval.
  const auto opened = std::chrono::steady_clock::now();
  OpenStream s(Routes(deps).Serve(server::NewRequest("GET", "/pos/payment/events")));
  ASSERT_TRUE(Eventually([&] { return s.browser.Writes().size() >= 2; }));
  auto writes = s.browser.Writes();
  EXPECT_EQ(writes[0].first, ": ping\n\n");
  EXPECT_EQ(writes[1].first, ": ping\n\n");
  // Nothing before the first interval has passed: no event is known yet.
  EXPECT_GE(writes[0].second - opened, 290ms);
  EXPECT_GE(writes[1].second - writes[0].second, 290ms);
}

TEST_F(PaymentFixture, LeavingEndsTheStreamAndItsSubscription) {
  PaymentTerminalDeps deps = WithBridge();
  auto res = Routes(deps).Serve(server::NewRequest("GET", "/pos/payment/events"));
  auto s = std::make_unique<OpenStream>(res);
  ASSERT_TRUE(Eventually([&] { return broker_->Subscribers() == 1; }));
  ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
  s->browser.Leave();
  ASSERT_TRUE(Eventually([&] { return s->ended.load(); }, 2s));
  // Read without waiting: ended is set after the provider has returned, and by then the
  // subscription must be gone.
  EXPECT_EQ(broker_->Subscribers(), 0u);
  EXPECT_FALSE(broker_->Running());
  // The broker's upstream stream closes with the last subscription.
  EXPECT_TRUE(Eventually([&] { return bridge_.OpenStreams() == 0; }));
}

}  // namespace
}  // namespace pos::handler::testing
