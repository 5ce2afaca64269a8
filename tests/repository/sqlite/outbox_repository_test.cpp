// The outbox: pending events oldest first, failures counted, sending stamped by the database.
#include <algorithm>
#include <string>
#include <vector>

#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/tx_fixture.h"

namespace pos::sqlite::txtest {
namespace {

// Adds bulk creation and an id-only view to the transaction database fixture, so that tests can
// state an expected queue as a plain list of names.
class OutboxRepoTest : public TxRepoTest {
 protected:
  // Events e0..e(n-1), created one second apart, all inside one transaction.
  void CreateEvents(OutboxRepository& repo, int n, const std::vector<std::string>& types) {
    auto lease = tx_db_.Acquire();
    ASSERT_TRUE(lease);
    auto tx = (*lease)->Begin();
    ASSERT_TRUE(tx);
    for (int i = 0; i < n; ++i) {
      // Types repeat in order: with three of them, e0, e3 and e6 share the first. The list must
      // not be empty, because the index is taken modulo its size. The one-second steps give every
      // event a different creation time, so orderings by age have no ties.
      ASSERT_TRUE(
          repo.Create(*tx, MakeEvent("e" + std::to_string(i), types[i % types.size()], At(i))));
    }
    // The repository reads through the pool, so the events must be committed before a test asks
    // for them.
    ASSERT_TRUE(tx->Commit());
  }

  static std::vector<std::string> Ids(const std::vector<domain::OutboxEvent>& events) {
    std::vector<std::string> ids;
    for (const auto& e : events) ids.push_back(e.id);
    return ids;
  }
};

TEST_F(OutboxRepoTest, CreateStoresAPendingEvent) {
  OutboxRepository repo(tx_db_);
  domain::OutboxEvent e = MakeEvent("e1", "sale_completed", At(5));
  e.retries = 7;  // not written: a new event has no attempts yet
  e.last_error = "stale";
  e.sent_at = At(6);
  ASSERT_TRUE(repo.Create(e));

  auto got = repo.GetPending(10);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
  // The expected event is the given one with the three delivery fields back at their starting
  // values, which shows that Create ignores what the caller put there.
  domain::OutboxEvent want = e;
  want.retries = 0;
  want.last_error = "";
  want.sent_at.reset();
  EXPECT_EQ(JSONOf(got->front()), JSONOf(want));
  EXPECT_FALSE(repo.Create(e)) << "a second event with the same id";
}

TEST_F(OutboxRepoTest, GetPendingGivesTheOldestUnsentUpToTheLimit) {
  OutboxRepository repo(tx_db_);
  CreateEvents(repo, 120, {"sale_completed"});
  // With e0 and e2 sent, the list runs e1, e3, e4 and so on. From the second place on, index k
  // holds e(k+2), so index 49 holds e51, and 118 of the 120 remain.
  ASSERT_TRUE(repo.MarkSent("e0"));
  ASSERT_TRUE(repo.MarkSent("e2"));

  auto got = repo.GetPending(50);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 50u);
  EXPECT_EQ(got->at(0).id, "e1");
  EXPECT_EQ(got->at(1).id, "e3");
  EXPECT_EQ(got->at(49).id, "e51");
  for (const auto& e : *got) EXPECT_FALSE(e.sent_at.has_value());

  auto all = repo.GetPending(500);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 118u);
}

TEST_F(OutboxRepoTest, FailedAttemptsAreCountedAndTheEventStaysPending) {
  OutboxRepository repo(tx_db_);
  ASSERT_TRUE(repo.Create(MakeEvent("e1", "sale_completed", At(1))));
  ASSERT_TRUE(repo.MarkFailed("e1", "timeout"));
  ASSERT_TRUE(repo.MarkFailed("e1", "502 Bad Gateway"));
  ASSERT_TRUE(repo.MarkFailed("e1", "connection refused"));
  // Marking an unknown id succeeds and changes nothing, as the single event read back below shows.
  ASSERT_TRUE(repo.MarkFailed("no-such-event", "x"));
  ASSERT_TRUE(repo.MarkSent("no-such-event"));

  auto got = repo.GetPending(10);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  // Retries add up over the three calls, while the error text is replaced each time.
  EXPECT_EQ(got->front().retries, 3);
  EXPECT_EQ(got->front().last_error, "connection refused");
}

TEST_F(OutboxRepoTest, MarkSentStampsTheDatabaseClockInUTC) {
  OutboxRepository repo(tx_db_);
  ASSERT_TRUE(repo.Create(MakeEvent("e1", "sap_emitted", At(1))));
  // Two seconds of slack, because a stamp cut to whole seconds could otherwise fall before a finer
  // reading taken just earlier.
  Time before = Time::Now().Add(Duration::Seconds(-2));
  ASSERT_TRUE(repo.MarkSent("e1"));

  auto pending = repo.GetPending(10);
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->empty());
  // A sent event has left the pending list, so its stamp is read through the listing by type,
  // which includes sent events.
  auto listed = repo.ListByEventTypes({"sap_emitted"}, 0);
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_EQ(listed->size(), 1u);
  ASSERT_TRUE(listed->front().sent_at.has_value());
  EXPECT_GE(*listed->front().sent_at, before);
  EXPECT_EQ(listed->front().sent_at->Offset(), 0);
}

TEST_F(OutboxRepoTest, ListByEventTypesGivesTheNewestOfTheTypes) {
  OutboxRepository repo(tx_db_);
  // 1020 events cycling through three types: 680 of the two ERP types.
  CreateEvents(repo, 1020, {"sap_emitted", "sap_failed", "sale_completed"});

  struct Case {
    std::string name;
    std::vector<std::string> types;
    int64_t limit;
    size_t want_size;
    std::string want_first;
  };
  // The types cycle by index modulo 3, giving 340 events of each. 1018 leaves remainder 1, so
  // e1018 is the newest sap_failed and also the newest of the two sap types; 1019 leaves 2, a
  // sale_completed. The two sap types together have 680 events, which the default limit cuts to
  // 500.
  const std::vector<Case> cases = {
      {"limit 0 means 500", {"sap_emitted", "sap_failed"}, 0, 500, "e1018"},
      {"negative limit means 500", {"sap_failed"}, -3, 340, "e1018"},
      {"explicit limit", {"sale_completed"}, 2, 2, "e1019"},
      {"unknown type", {"dte_emitted"}, 10, 0, ""},
      {"no types", {}, 10, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = repo.ListByEventTypes(c.types, c.limit);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->size(), c.want_size);
    if (got->empty()) continue;
    EXPECT_EQ(got->front().id, c.want_first);
    for (size_t i = 0; i < got->size(); ++i) {
      EXPECT_NE(std::find(c.types.begin(), c.types.end(), (*got)[i].event_type), c.types.end());
      if (i > 0) {
        // Strictly newest first; equality cannot occur because the events were created one second
        // apart.
        EXPECT_LT((*got)[i].created_at, (*got)[i - 1].created_at);
      }
    }
  }
}

// What a sale's web copy reads back: the newest event of one type about that sale only.
TEST_F(OutboxRepoTest, LatestPayloadIsTheNewestOfTheTypeAboutTheSale) {
  OutboxRepository repo(tx_db_);
  // The payload repeats the id, so the text that comes back tells which event was chosen.
  auto event = [](const std::string& id, const std::string& sale, const std::string& type, int at) {
    domain::OutboxEvent e = MakeEvent(id, type, At(at));
    e.aggregate_id = sale;
    e.payload = id;
    return e;
  };
  // Both decoys are newer than "new": one differs in type, the other in sale. Picking by age and
  // only one of the two conditions would return the wrong payload.
  for (const auto& e :
       {event("old", "s-1", "dte_emitted", 1), event("new", "s-1", "dte_emitted", 3),
        event("other-type", "s-1", "dte_failed", 4),
        event("other-sale", "s-2", "dte_emitted", 5)}) {
    ASSERT_TRUE(repo.Create(e));
  }
  EXPECT_EQ(repo.LatestPayload("s-1", "dte_emitted"), std::string("new"));
  EXPECT_EQ(repo.LatestPayload("s-2", "dte_emitted"), std::string("other-sale"));
  // A sale without such an event gives an empty text, not an error.
  EXPECT_EQ(repo.LatestPayload("s-3", "dte_emitted"), std::string());
}

TEST_F(OutboxRepoTest, ListWithNoTypesNeverAsksTheDatabase) {
  OutboxRepository repo{db::TxDB{}};  // no pool at all
  auto got = repo.ListByEventTypes({}, 10);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST_F(OutboxRepoTest, NullColumnsOtherThanTheSendTimeFailTheRead) {
  OutboxRepository repo(tx_db_);
  ASSERT_TRUE(repo.Create(MakeEvent("e1", "sale_completed", At(1))));
  Exec(tx_db_, "UPDATE outbox_events SET last_error = NULL");
  // One unreadable column fails the whole read; the row is neither skipped nor filled with a
  // default.
  EXPECT_FALSE(repo.GetPending(10));
}

TEST_F(OutboxRepoTest, ThePushQueueTakesTheLeastTriedFirstAndSetAsideEventsHourlyLast) {
  OutboxRepository repo(tx_db_);
  CreateEvents(repo, 5, {"sale_completed"});
  ASSERT_TRUE(repo.MarkSent("e4"));
  // e0 keeps failing on the link, e1 is refused by the server every time.
  ASSERT_TRUE(repo.MarkFailed("e0", "connection refused"));
  ASSERT_TRUE(repo.MarkFailed("e0", "connection refused"));
  // Stops one refusal short of the limit, so e1 is still in the queue. MarkRefused returns the
  // running number of refusals, which is why it equals i.
  for (int64_t i = 1; i < OutboxRepository::kSetAsideRefusals; ++i) {
    auto n = repo.MarkRefused("e1", "server returned 422");
    ASSERT_TRUE(n) << n.error().Message();
    EXPECT_EQ(*n, i);
  }
  auto queue = repo.GetPushQueue(50);
  ASSERT_TRUE(queue) << queue.error().Message();
  // e2 and e3 are untried and keep their creation order, e0 follows with two failures, and e1
  // comes last. e4 was sent and is absent.
  EXPECT_EQ(Ids(*queue), (std::vector<std::string>{"e2", "e3", "e0", "e1"}));
  EXPECT_EQ(Ids(*repo.GetPushQueue(2)), (std::vector<std::string>{"e2", "e3"}));

  auto last = repo.MarkRefused("e1", "server returned 400");
  ASSERT_TRUE(last);
  // This refusal reaches the limit, and e1 drops out of the push queue at once.
  EXPECT_EQ(*last, OutboxRepository::kSetAsideRefusals);
  EXPECT_EQ(Ids(*repo.GetPushQueue(50)), (std::vector<std::string>{"e2", "e3", "e0"}));
  // Set aside is not sent: it stays pending for whoever looks at the outbox.
  auto pending = repo.GetPending(50);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->size(), 4u);
  auto refused =
      std::find_if(pending->begin(), pending->end(), [](const auto& e) { return e.id == "e1"; });
  ASSERT_NE(refused, pending->end());
  // Refusals also count as retries, so the two numbers agree for an event that was only ever
  // refused.
  EXPECT_EQ(refused->retries, OutboxRepository::kSetAsideRefusals);
  EXPECT_EQ(refused->last_error, "server returned 400");

  auto unknown = repo.MarkRefused("no-such-event", "x");
  ASSERT_TRUE(unknown);
  // An unknown id reports zero refusals instead of failing.
  EXPECT_EQ(*unknown, 0);

  // Its last attempt an hour old, it comes back behind everything else.
  Exec(tx_db_,
       "UPDATE outbox_events SET last_attempt_at = datetime('now', '-1 hour') WHERE id = 'e1'");
  EXPECT_EQ(Ids(*repo.GetPushQueue(50)), (std::vector<std::string>{"e2", "e3", "e0", "e1"}));
  // e1 is eligible again but last, so a limit of three cuts it off and the other events keep their
  // places.
  EXPECT_EQ(Ids(*repo.GetPushQueue(3)), (std::vector<std::string>{"e2", "e3", "e0"}));
}

TEST_F(OutboxRepoTest, TheSummaryCountsWhatWaitsAndNamesTheLatestError) {
  OutboxRepository repo(tx_db_);
  auto empty = repo.Summary();
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->pending, 0);
  EXPECT_EQ(empty->set_aside, 0);
  EXPECT_FALSE(empty->oldest_pending_sale);
  EXPECT_EQ(empty->last_error, "");

  CreateEvents(repo, 4, {"sale_completed"});
  ASSERT_TRUE(repo.MarkSent("e0"));  // the oldest sale is delivered
  // Refused up to the limit, e3 counts as set aside and no longer as pending.
  for (int64_t i = 0; i < OutboxRepository::kSetAsideRefusals; ++i) {
    ASSERT_TRUE(repo.MarkRefused("e3", "server returned 422"));
  }
  // Moves e3's last attempt into the past, so that the failure of e2 below is clearly the latest
  // one and its text is the one reported.
  Exec(tx_db_,
       "UPDATE outbox_events SET last_attempt_at = datetime('now', '-5 minutes') WHERE id = 'e3'");
  ASSERT_TRUE(repo.MarkFailed("e2", "server returned 503"));
  auto got = repo.Summary();
  ASSERT_TRUE(got) << got.error().Message();
  // Only e1 and e2 are counted here. GetPending below still includes e3, so the two notions of
  // pending differ.
  EXPECT_EQ(got->pending, 2);
  EXPECT_EQ(got->set_aside, 1);
  auto e1 = repo.GetPending(10);
  ASSERT_TRUE(e1 && !e1->empty());
  ASSERT_TRUE(got->oldest_pending_sale);
  // e0 is older but delivered, so the oldest waiting sale is e1, the first entry of GetPending.
  EXPECT_EQ(*got->oldest_pending_sale, e1->front().created_at);
  EXPECT_EQ(got->last_error, "server returned 503");
}

}  // namespace
}  // namespace pos::sqlite::txtest
