/*
 * Builds an outbox event under a fresh identifier; Write calls `new_id` and `outbox` unchecked, so
 * callers ask Ready first.
 */
#include "dte/hook_support.h"

namespace pos::dte {

Status HookOutbox::Write(const std::string& sale_id, const std::string& type,
                         const std::string& payload) const {
  domain::OutboxEvent e;
  e.id = new_id();
  e.aggregate_id = sale_id;
  e.event_type = type;
  e.payload = payload;
  e.created_at = now();
  return outbox->Create(e);
}

}  // namespace pos::dte
