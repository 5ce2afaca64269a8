/*
 * Turns the outcome of each push attempt into one call on the shared outbox repository and hands
 * its result back unchanged, holding no state but that pointer.
 */
#include "sync/push_queue.h"

#include "domain/enums.h"
#include "repository/sqlite/outbox_repository.h"

namespace pos::sync {

OutboxPushQueue::OutboxPushQueue(std::shared_ptr<sqlite::OutboxRepository> outbox)
    : outbox_(std::move(outbox)) {}

Result<std::vector<domain::OutboxEvent>> OutboxPushQueue::Next(int64_t limit) {
  return outbox_->GetPushQueue(limit);
}

Status OutboxPushQueue::MarkDelivered(const domain::OutboxEvent& event, const Time& synced_at) {
  // Only a completed sale that names its aggregate has a sale to stamp; any other event is just
  // marked sent, and synced_at goes unused.
  if (event.event_type == domain::kEventSaleCompleted && !event.aggregate_id.empty()) {
    return outbox_->MarkSentAndSynced(event.id, event.aggregate_id, synced_at);
  }
  return outbox_->MarkSent(event.id);
}

Status OutboxPushQueue::MarkFailed(const std::string& id, const std::string& error_text) {
  return outbox_->MarkFailed(id, error_text);
}

Result<int64_t> OutboxPushQueue::MarkRefused(const std::string& id, const std::string& error_text) {
  return outbox_->MarkRefused(id, error_text);
}

int64_t OutboxPushQueue::SetAsideAfter() const {
  return sqlite::OutboxRepository::kSetAsideRefusals;
}

}  // namespace pos::sync
