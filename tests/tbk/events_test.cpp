/*
 * Checks the path from the bytes of an event stream to decoded events, in two layers. The reader
 * is fed chunks directly, to pin down line endings, field rules, ids, retry times and the line
 * limit. SubscribeEvents is then run against the fake bridge, where it blocks until the stream
 * ends, fails or is cancelled, so a second thread plays the other side. The last test turns to the
 * decoder and its limit on nesting.
 */
#include "tbk/events.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/json.h"
#include "fakes/fake_bridge.h"
#include "fakes/refusing_port.h"
#include "tbk/codec.h"

namespace pos::tbk {
namespace {

using namespace std::chrono_literals;

// The members stand in the order in which ToJSON writes them, without spaces; EventJSONForm
// compares against this text exactly.
const std::string kEvent =
    R"({"time":"2024-03-05T14:07:00-03:00","response_code":80,"response_message":"Inserte tarjeta"})";

// One reader takes all the chunks in order, so a line or event cut between two of them must be
// carried over. Nothing is flushed at the end, which is why an unterminated event yields no
// result.
std::vector<IntermediateEvent> Read(const std::vector<std::string>& chunks) {
  std::vector<IntermediateEvent> got;
  EventStreamReader reader([&](const IntermediateEvent& e) { got.push_back(e); });
  for (const auto& c : chunks) EXPECT_TRUE(reader.Feed(c));
  return got;
}

TEST(EventStreamReader, Framing) {
  const std::string other =
      R"({"time":"2024-03-05T14:07:01-03:00","response_code":81,"response_message":"Ingrese PIN"})";
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> messages;
  };
  // Only events named exactly "intermediate" are delivered. After the colon one space is dropped,
  // so two spaces leave " intermediate", which does not match. Data lines are joined with a line
  // feed: one document cut between members still decodes, but two whole documents do not. In the
  // split CRLF row, the line feed that opens the second chunk belongs to the carriage return
  // before it; taken as a blank line, it would end the event before its data arrived.
  const Case cases[] = {
      {"one event", {"event: intermediate\ndata: " + kEvent + "\n\n"}, {"Inserte tarjeta"}},
      {"CRLF lines and a split chunk",
       {"event: interm", "ediate\r\ndata: " + kEvent.substr(0, 10), kEvent.substr(10) + "\r\n\r\n"},
       {"Inserte tarjeta"}},
      {"no space after the colon",
       {"event:intermediate\ndata:" + kEvent + "\n\n"},
       {"Inserte tarjeta"}},
      {"only one space is dropped", {"event:  intermediate\ndata: " + kEvent + "\n\n"}, {}},
      {"another event name", {"event: status\ndata: " + kEvent + "\n\n"}, {}},
      {"no event name is a message", {"data: " + kEvent + "\n\n"}, {}},
      {"data lines joined with a line feed",
       {"event: intermediate\ndata: {\"time\":\"2024-03-05T14:07:00-03:00\",\ndata: "
        "\"response_code\":80,\ndata:\"response_message\":\"Inserte tarjeta\"}\n\n"},
       {"Inserte tarjeta"}},
      {"two whole documents in one event do not decode",
       {"event: intermediate\ndata: " + kEvent + "\ndata: " + other + "\n\n"},
       {}},
      {"comments change nothing",
       {": ping\n\nevent: intermediate\n: hola\ndata: " + kEvent + "\n\n:\n\n"},
       {"Inserte tarjeta"}},
      {"bad JSON is dropped and the stream goes on",
       {"event: intermediate\ndata: {no json\n\nevent: intermediate\ndata: " + other + "\n\n"},
       {"Ingrese PIN"}},
      {"empty data", {"event: intermediate\ndata: \n\n"}, {}},
      {"a field without a colon", {"event: intermediate\ndata\n\n"}, {}},
      {"unterminated event is dropped", {"event: intermediate\ndata: " + kEvent + "\n"}, {}},
      {"name and data reset per event", {"event: intermediate\n\ndata: " + kEvent + "\n\n"}, {}},
      {"id, retry and unknown fields skipped",
       {"event: intermediate\nid: 4\nretry: 10\nfoo: bar\ndata: " + kEvent + "\n\n"},
       {"Inserte tarjeta"}},
      {"lines ended by CR alone",
       {"event: intermediate\rdata: " + kEvent + "\r\revent: intermediate\rdata: " + other +
        "\r\r"},
       {"Inserte tarjeta", "Ingrese PIN"}},
      {"a CRLF split between chunks ends one line",
       {"event: intermediate\r", "\ndata: " + kEvent + "\r", "\n\r", "\n"},
       {"Inserte tarjeta"}},
      {"a byte-order mark at the start",
       {"\xEF\xBB",
        "\xBF"
        "event: intermediate\ndata: " +
            kEvent + "\n\n"},
       {"Inserte tarjeta"}},
  };
  for (const auto& c : cases) {
    auto got = Read(c.chunks);
    std::vector<std::string> messages;
    for (const auto& e : got) messages.push_back(e.response_message);
    // The whole list is compared, so an extra or repeated event fails a row just as a lost one
    // does.
    EXPECT_EQ(messages, c.messages) << c.name;
  }
  auto got = Read({"event: intermediate\ndata: " + kEvent + "\n\n"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].response_code, 80);
  // The time keeps its -03:00 offset instead of being turned into UTC.
  EXPECT_EQ(FormatRFC3339Nano(got[0].time), "2024-03-05T14:07:00-03:00");
}

TEST(EventStreamReader, IDAndRetry) {
  struct Case {
    std::string name;
    std::string stream;
    std::string id;
    std::optional<int64_t> retry_ms;
  };
  // Unlike the event name and data, the id survives the blank line that ends an event. A line with
  // only "id" has an empty value and clears it. The retry rows have no blank line, so that field
  // takes effect when its own line ends; "1s" and "-1" leave the earlier 2500 in place.
  const Case cases[] = {
      {"none", "data: x\n\n", "", std::nullopt},
      {"kept across events", "id: 7\ndata: x\n\ndata: y\n\n", "7", std::nullopt},
      {"a later id replaces it", "id: 7\n\nid:8\n\n", "8", std::nullopt},
      {"an empty id clears it", "id: 7\n\nid\n\n", "", std::nullopt},
      {"retry in milliseconds", "retry: 2500\n", "", 2500},
      {"a retry that is not digits is ignored", "retry: 2500\nretry: 1s\nretry: -1\n", "", 2500},
  };
  for (const auto& c : cases) {
    // A null callback will do here, since none of these streams contains an event named
    // intermediate.
    EventStreamReader reader(nullptr);
    ASSERT_TRUE(reader.Feed(c.stream)) << c.name;
    EXPECT_EQ(reader.LastEventID(), c.id) << c.name;
    // Must stop the test on a mismatch, because the next step dereferences the optional.
    ASSERT_EQ(reader.Retry().has_value(), c.retry_ms.has_value()) << c.name;
    if (c.retry_ms) {
      EXPECT_EQ(reader.Retry()->count(), *c.retry_ms) << c.name;
    }
  }
}

// The limit covers the line's content without its line end, and it counts text carried over from
// earlier chunks. After the first line, kMaxLine - 1 characters are still accepted; two more make
// kMaxLine + 1, and Feed returns false without waiting for the line to end.
TEST(EventStreamReader, LineLimit) {
  EventStreamReader reader(nullptr);
  std::string big(EventStreamReader::kMaxLine, 'x');
  EXPECT_TRUE(reader.Feed(": " + big.substr(2)));
  EXPECT_TRUE(reader.Feed("\n"));  // exactly the limit
  EXPECT_TRUE(reader.Feed(big.substr(1)));
  EXPECT_FALSE(reader.Feed("yy"));
}

TEST(EventStreamReader, EventJSONForm) {
  IntermediateEvent e;
  ASSERT_TRUE(Decode(kEvent, e));
  EXPECT_EQ(ToJSON(e), kEvent);
}

class SubscribeEventsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bridge_.Start()); }
  std::shared_ptr<Client> NewClient(std::string token = "") {
    config::TBKConfig c;
    c.enabled = true;
    c.base_url = bridge_.BaseURL();
    c.token = std::move(token);
    return Client::New(c);
  }
  fakes::FakeBridge bridge_;
};

TEST_F(SubscribeEventsTest, ReadsUntilTheBridgeEndsTheStream) {
  auto c = NewClient("tk");
  std::vector<IntermediateEvent> got;
  // SubscribeEvents holds the test's thread until the stream ends, so the pushes and the final
  // EndStreams have to come from here. Pushing waits for the stream to be open.
  std::thread feeder([&] {
    ASSERT_TRUE(bridge_.WaitForStreams(1, 5s));
    bridge_.Push("event: intermediate\ndata: " + kEvent + "\n\n");
    bridge_.Push(": ping\n\n");
    // Another writer's form of the same kind of event: no space, data over two lines, CR ends.
    bridge_.Push(
        "id: 2\revent:intermediate\rdata:{\"response_code\":81,\rdata: "
        "\"response_message\":\"Ingrese PIN\"}\r\r");
    for (int i = 0; i < 500 && got.size() < 2; ++i) std::this_thread::sleep_for(5ms);
    bridge_.EndStreams();
  });
  Status st = c->SubscribeEvents(CancelToken::Never(),
                                 [&](const IntermediateEvent& e) { got.push_back(e); });
  feeder.join();
  // A stream ended by the bridge counts as success; reconnecting is left to the caller.
  EXPECT_TRUE(st) << st.error().Message();
  ASSERT_EQ(got.size(), 2u);
  // The second event carried no time, and it is delivered all the same.
  EXPECT_EQ(got[1].response_code, 81);
  EXPECT_EQ(got[1].response_message, "Ingrese PIN");
  auto seen = bridge_.RequestsTo("/events");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("Accept"), "text/event-stream");
  EXPECT_EQ(seen[0].Header("Cache-Control"), "no-cache");
  EXPECT_EQ(seen[0].Header("X-Auth-Token"), "tk");
}

// Three ways to end without success, each with its own text: an HTTP status, a failed connection,
// and a cancel, which carries no prefix so that it reads the same as any cancelled operation.
TEST_F(SubscribeEventsTest, FailuresAndCancel) {
  auto c = NewClient();
  bridge_.SetEventsStatus(503);
  Status refused = c->SubscribeEvents(CancelToken::Never(), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "tbk events: HTTP 503");

  config::TBKConfig down;
  down.enabled = true;
  const fakes::RefusingPort refusing;  // a port nothing listens on, held
  down.base_url = refusing.BaseURL();
  Status unreachable = Client::New(down)->SubscribeEvents(CancelToken::Never(), nullptr);
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().Message().starts_with("connecting to tbk events: "));

  bridge_.SetEventsStatus(200);
  CancelToken cancel;
  std::thread canceller([&] {
    // Cancelling only once the stream is open makes the test cover a blocked read, not a call
    // refused at the start.
    bridge_.WaitForStreams(1, 5s);
    cancel.Cancel();
  });
  Status cancelled = c->SubscribeEvents(cancel, nullptr);
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Message(), "context canceled");
}

// The bridge's answers nested a hundred thousand levels deep are refused, not walked.
TEST(TBKDecode, DeeplyNestedAnswersAreRefused) {
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  // The first body is well formed and hides its depth under a member that no type reads, so
  // skipped values must obey the limit too. The second never closes its objects; it has to be
  // refused for its depth on the way down, before the missing end is reached.
  const std::string bodies[] = {
      R"({"responseCode":0,"x":)" + std::string(100000, '[') + std::string(100000, ']') +
          R"(,"authorizationCode":"1"})",
      R"({"responseCode":0,"x":)" + objects,
  };
  for (const std::string& body : bodies) {
    SaleResponse sale;
    PollResponse poll;
    IntermediateEvent event;
    // The same body goes to three target types, so the limit cannot depend on which members a type
    // knows.
    for (const Status& st : {Decode(body, sale), Decode(body, poll), Decode(body, event)}) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().Is(json::ErrTooDeep())) << st.error().Message();
    }
  }
}

}  // namespace
}  // namespace pos::tbk
