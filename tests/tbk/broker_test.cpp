/*
 * Checks how a broker shares one upstream event stream among its subscribers, using a fake bridge
 * in place of the terminal service. Text pushed at the bridge travels through the client into the
 * broker, which hands each event to the subscribers' channels and keeps it as the last one. A test
 * waits for the stream to open before it pushes, and polls for effects that happen on the broker's
 * own loop. The remaining cases cover a full channel, stopping and restarting, the log lines of a
 * failing connection, and a null argument.
 */
#include "tbk/broker.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/log.h"
#include "fakes/fake_bridge.h"

namespace pos::tbk {
namespace {

using namespace std::chrono_literals;

// The message goes into the JSON unescaped, so it must hold no quotes or backslashes. The blank
// line at the end is what completes the event for the reader.
std::string EventText(int code, const std::string& message) {
  return "event: intermediate\ndata: {\"time\":\"2024-03-05T14:07:00Z\",\"response_code\":" +
         std::to_string(code) + ",\"response_message\":\"" + message + "\"}\n\n";
}

// Tests the condition once more after the deadline, so a change that lands during the final sleep
// still counts.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge_.Start());
    config::TBKConfig c;
    c.enabled = true;
    c.base_url = bridge_.BaseURL();
    client_ = Client::New(c);
  }
  fakes::FakeBridge bridge_;
  std::shared_ptr<Client> client_;
};

TEST_F(BrokerTest, EveryEventReachesEverySubscriberAndBecomesLast) {
  Broker broker(client_, Broker::Options{10ms});
  // Only this test calls Start; in the others the first Subscribe is enough to open the upstream.
  broker.Start(CancelToken::Never());
  EXPECT_FALSE(broker.Last());
  auto a = broker.Subscribe();
  auto b = broker.Subscribe();
  ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
  EXPECT_EQ(bridge_.StreamsOpened(), 1);  // one upstream for both
  bridge_.Push(EventText(80, "Inserte tarjeta"));
  for (auto* s : {&a, &b}) {
    IntermediateEvent e;
    ASSERT_EQ(s->events->Next(e, 5s), EventChannel::Receive::kEvent);
    EXPECT_EQ(e.response_message, "Inserte tarjeta");
  }
  ASSERT_TRUE(broker.Last());
  EXPECT_EQ(broker.Last()->response_code, 80);
  a.unsubscribe();
  b.unsubscribe();
  b.unsubscribe();  // twice is harmless
}

// Each channel holds 16 unread events. Of the 17 sent, the one that finds the slow channel full is
// dropped for that subscriber, and what was already queued stays.
TEST_F(BrokerTest, SlowSubscriberKeepsTheFirstSixteen) {
  Broker broker(client_, Broker::Options{10ms});
  auto slow = broker.Subscribe();
  auto fast = broker.Subscribe();
  ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
  std::string burst;
  for (int i = 1; i <= 17; ++i) burst += EventText(i, "paso");
  bridge_.Push(burst);
  int fast_got = 0;
  IntermediateEvent e;
  while (fast_got < 16 && fast.events->Next(e, 5s) == EventChannel::Receive::kEvent) ++fast_got;
  // Event 17 must have passed through the broker before the slow channel is drained; reading
  // earlier would make room for it and hide the drop.
  ASSERT_TRUE(Eventually([&] { return broker.Last() && broker.Last()->response_code == 17; }));
  std::vector<int64_t> codes;
  while (slow.events->Next(e, 50ms) == EventChannel::Receive::kEvent)
    codes.push_back(e.response_code);
  ASSERT_EQ(codes.size(), 16u);
  EXPECT_EQ(codes.front(), 1);
  EXPECT_EQ(codes.back(), 16);
  slow.unsubscribe();
  fast.unsubscribe();
}

TEST_F(BrokerTest, LastUnsubscribeEndsTheUpstreamAndANewSubscriberRestartsIt) {
  Broker broker(client_, Broker::Options{10ms});
  auto s = broker.Subscribe();
  ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
  bridge_.Push(EventText(1, "uno"));
  ASSERT_TRUE(Eventually([&] { return broker.Last().has_value(); }));
  s.unsubscribe();
  EXPECT_TRUE(s.events->Closed());
  EXPECT_FALSE(broker.Running());
  EXPECT_EQ(broker.Subscribers(), 0u);
  // The broker stops at once from the caller's view, but the bridge notices the closed connection
  // a little later, hence the polling.
  ASSERT_TRUE(Eventually([&] { return bridge_.OpenStreams() == 0; }));
  // The last event outlives the subscription.
  ASSERT_TRUE(broker.Last());
  EXPECT_EQ(broker.Last()->response_message, "uno");

  auto again = broker.Subscribe();
  EXPECT_TRUE(broker.Running());
  ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
  EXPECT_EQ(bridge_.StreamsOpened(), 2);
  again.unsubscribe();
}

TEST_F(BrokerTest, ReconnectsAndLogsFailuresSparingly) {
  bridge_.SetEventsStatus(503);
  log::Capture cap;
  Broker broker(client_, Broker::Options{1ms});
  auto s = broker.Subscribe();
  // StreamsOpened counts refused attempts too. Waiting for attempt 31 ensures that failure 30 has
  // already been handled and logged.
  ASSERT_TRUE(Eventually([&] { return bridge_.StreamsOpened() >= 31; }, 20s));
  bridge_.SetEventsStatus(200);
  ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
  bridge_.EndStreams();  // a clean end after the failures
  ASSERT_TRUE(Eventually([&] { return cap.Contains("restablecido"); }));
  s.unsubscribe();

  const std::string text = cap.Text();
  auto count = [&](const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("[tbk-broker] events stream cerrado: tbk events: HTTP 503 (reintentando)"), 1u);
  EXPECT_EQ(count("[tbk-broker] events stream sigue caído (5 intentos): tbk events: HTTP 503"), 1u);
  EXPECT_EQ(count("[tbk-broker] events stream sigue caído (30 intentos): tbk events: HTTP 503"),
            1u);
  // Failures 1, 5 and 30 each leave a line, the first with its own wording; this total shows that
  // the attempts between them stay silent.
  EXPECT_EQ(count("sigue caído"), 2u) << text;
  EXPECT_EQ(count("[tbk-broker] events stream restablecido"), 1u);
}

TEST_F(BrokerTest, LeavingDuringAWaitEndsTheLoopAtOnce) {
  bridge_.SetEventsStatus(503);
  Broker broker(client_, Broker::Options{60s});
  auto s = broker.Subscribe();
  ASSERT_TRUE(Eventually([&] { return bridge_.StreamsOpened() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  s.unsubscribe();
  auto t = broker.Subscribe();  // a fresh loop connects at once
  // With a 60 s retry wait, a second attempt within the 5 s limit can only come from the new
  // subscription.
  ASSERT_TRUE(Eventually([&] { return bridge_.StreamsOpened() == 2; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  t.unsubscribe();
  // The destructor joins both loops without waiting out the 60 s.
}

TEST(BrokerWithout, ChannelClosedAtOnce) {
  auto s = Subscribe(nullptr);
  IntermediateEvent e;
  // A closed channel, rather than a timeout, lets a reading loop finish when there is no broker
  // behind it.
  EXPECT_EQ(s.events->Next(e, 1s), EventChannel::Receive::kClosed);
  s.unsubscribe();
  EXPECT_FALSE(Last(nullptr));
}

}  // namespace
}  // namespace pos::tbk
