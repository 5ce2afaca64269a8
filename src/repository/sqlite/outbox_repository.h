#pragma once
// The outbox of the transaction database (table outbox_events): events for other systems,
// stored pending and marked sent or failed by the cloud syncer. The payload is never read here.
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/db.h"

namespace pos::sqlite {

class OutboxRepository final : public domain::OutboxRepository {
 public:
  explicit OutboxRepository(db::TxDB db) : db_(std::move(db)) {}

  // Stores a pending event: no send time, no retries, no error.
  Status Create(const domain::OutboxEvent& e) override;
  // The same inside the caller's transaction (see sale_tx.h), so the event of a sale is stored
  // with the sale or not at all.
  Status Create(db::Tx& tx, const domain::OutboxEvent& e);

  // Pending events, oldest first, at most `limit` (a negative limit means no limit, 0 none).
  Result<std::vector<domain::OutboxEvent>> GetPending(int64_t limit) override;
  // Events of any of the types, newest first, at most `limit` (500 when 0 or negative); no
  // types give an empty list.
  Result<std::vector<domain::OutboxEvent>> ListByEventTypes(const std::vector<std::string>& types,
                                                            int64_t limit);
  // The payload of the newest event of `type` about `aggregate_id`; "" when there is none.
  Result<std::string> LatestPayload(const std::string& aggregate_id, const std::string& type);
  // One more failed attempt with its error text; the event stays pending.
  Status MarkFailed(const std::string& id, const std::string& error_text) override;
  // The send time is the database's clock, in UTC.
  Status MarkSent(const std::string& id) override;
  // MarkSent and the sale's `synced_at` set to `synced_at`, in one transaction: a delivered
  // sale is never left sent yet unstamped. An unknown sale stamps nothing; a failure of either
  // write leaves both as they were.
  Status MarkSentAndSynced(const std::string& id, const std::string& sale_id,
                           const Time& synced_at);

  // What the cloud push takes next: pending events, fewest attempts first, then oldest, at most
  // `limit`. An event that keeps failing thus drops behind the newer ones; a set-aside event
  // comes after all others, and only when its last attempt is at least an hour old.
  Result<std::vector<domain::OutboxEvent>> GetPushQueue(int64_t limit);
  // The peer refused the event itself (not the link or the key): one more failed attempt and
  // one more refusal. Returns the refusals counted so far (0 for an unknown id); an event with
  // kSetAsideRefusals of them is set aside: GetPushQueue offers it once an hour, behind the rest.
  Result<int64_t> MarkRefused(const std::string& id, const std::string& error_text);
  static constexpr int64_t kSetAsideRefusals = 5;
  // The push's standing for the screens.
  Result<domain::OutboxSummary> Summary();

 private:
  db::TxDB db_;
};

}  // namespace pos::sqlite
