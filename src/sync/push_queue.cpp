#include "sync/push_queue.h"

#include "repository/sqlite/outbox_repository.h"

namespace pos::sync {

OutboxPushQueue::OutboxPushQueue(std::shared_ptr<sqlite::OutboxRepository> outbox)
    : outbox_(std::move(outbox)) {}

Result<std::vector<domain::OutboxEvent>> OutboxPushQueue::Next(int64_t limit) {
  return outbox_->GetPushQueue(limit);
}

Status OutboxPushQueue::MarkSent(const std::string& id) {
  return outbox_->MarkSent(id);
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
