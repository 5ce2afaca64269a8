#pragma once
// What both tax-document hooks are built with besides their settings: where their outbox
// events go, how event identifiers are made, and the clock that dates the events.
#include <functional>
#include <memory>
#include <string>

#include "base/time.h"
#include "domain/repositories.h"

namespace pos::dte {

struct HookOutbox {
  std::shared_ptr<domain::OutboxWriter> outbox{};
  std::function<std::string()> new_id{};
  std::function<Time()> now = [] { return Time::Now(); };

  // Events are written only with both an outbox and an identifier generator.
  bool Ready() const { return outbox != nullptr && static_cast<bool>(new_id); }
  // Stores one pending event about `sale_id`, dated now.
  Status Write(const std::string& sale_id, const std::string& type,
               const std::string& payload) const;
};

}  // namespace pos::dte
