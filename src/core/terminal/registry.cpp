/*
 * Holds the terminal kinds in a vector behind one mutex and searches it linearly; readers get
 * copies, so nothing they hold points into the vector once the lock is released.
 */
#include "core/terminal/registry.h"

#include <algorithm>

namespace pos::terminal {

Status Registry::Add(Kind kind) {
  if (kind.kind.empty()) return Fail("terminal sin tipo");
  std::lock_guard lock(mu_);
  for (const Kind& k : kinds_) {
    // Checked under the same lock as the push_back, so two threads cannot both add one kind.
    if (k.kind == kind.kind) return Fail("terminal \"" + kind.kind + "\" ya registrado");
  }
  kinds_.push_back(std::move(kind));
  return Ok();
}

std::optional<Kind> Registry::Find(const domain::PaymentTerminal& kind) const {
  std::lock_guard lock(mu_);
  for (const Kind& k : kinds_) {
    if (k.kind == kind) return k;
  }
  return std::nullopt;
}

std::vector<Kind> Registry::Kinds() const {
  std::lock_guard lock(mu_);
  std::vector<Kind> out = kinds_;
  // Sorts the copy, because Authorizers depends on kinds_ staying in registration order.
  std::sort(out.begin(), out.end(), [](const Kind& a, const Kind& b) { return a.kind < b.kind; });
  return out;
}

std::vector<std::shared_ptr<checkout::PaymentAuthorizer>> Registry::Authorizers() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<checkout::PaymentAuthorizer>> out;
  for (const Kind& k : kinds_) {
    if (k.authorizer) out.push_back(k.authorizer);
  }
  return out;
}

}  // namespace pos::terminal
