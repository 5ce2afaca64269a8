#pragma once
// The outbox as the cloud push sees it: what to send next and how each attempt ended. The
// stored form is the outbox repository's; OutboxPushQueue adapts it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/outbox.h"

namespace pos::sqlite {
class OutboxRepository;
}  // namespace pos::sqlite

namespace pos::sync {

class PushQueue {
 public:
  virtual ~PushQueue() = default;
  // Pending events that are not set aside, fewest attempts first, then oldest; at most `limit`.
  virtual Result<std::vector<domain::OutboxEvent>> Next(int64_t limit) = 0;
  // The event got through: marked sent, and a "sale_completed" event's sale stamped with
  // `synced_at`, both in one write (neither when it fails: the event is sent again).
  virtual Status MarkDelivered(const domain::OutboxEvent& event, const Time& synced_at) = 0;
  // An attempt that did not get through (link, key, a server that is down); stays pending.
  virtual Status MarkFailed(const std::string& id, const std::string& error_text) = 0;
  // The server refused the event itself. Returns the refusals counted so far.
  virtual Result<int64_t> MarkRefused(const std::string& id, const std::string& error_text) = 0;
  // Refusals after which an event is no longer offered by Next.
  virtual int64_t SetAsideAfter() const = 0;
};

// The queue over the transaction database's outbox.
class OutboxPushQueue final : public PushQueue {
 public:
  explicit OutboxPushQueue(std::shared_ptr<sqlite::OutboxRepository> outbox);
  Result<std::vector<domain::OutboxEvent>> Next(int64_t limit) override;
  Status MarkDelivered(const domain::OutboxEvent& event, const Time& synced_at) override;
  Status MarkFailed(const std::string& id, const std::string& error_text) override;
  Result<int64_t> MarkRefused(const std::string& id, const std::string& error_text) override;
  int64_t SetAsideAfter() const override;

 private:
  std::shared_ptr<sqlite::OutboxRepository> outbox_;
};

}  // namespace pos::sync
