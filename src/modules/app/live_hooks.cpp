/*
 * Picks the hook for each sale from a configuration record and keeps the last one built for reuse.
 * For the tax document, a sale passes Before and then After: Before either runs the hook or leaves
 * the record in waiting_, and After serves only the sales it finds there. Hooks run outside the
 * locks, so one slow sale does not hold up the others.
 */
#include "modules/app/live_hooks.h"

#include <algorithm>

#include "base/log.h"

namespace pos::appmodules {

std::shared_ptr<checkout::PostCheckoutHook> HookOfRecord::For(
    const std::shared_ptr<const config::Config>& cfg) {
  if (!cfg) return nullptr;
  std::lock_guard lock(mu_);
  // Records are compared by pointer, not content, so an older record still held by a waiting sale
  // also causes a rebuild. A null hook is remembered too. record_ is set last: if build_ throws,
  // the next call tries again.
  if (cfg != record_) {
    hook_ = build_(*cfg);
    record_ = cfg;
  }
  return hook_;
}

Status LiveHook::AfterCheckout(const checkout::FinalizeRequest& request,
                               const checkout::Result& result) {
  auto hook = hook_.For(cfg_->Current());
  return hook ? hook->AfterCheckout(request, result) : Ok();
}

// Adapts one of the two private steps to the hook interface; the shared owner keeps waiting_
// common to both places.
class LiveTaxDocument::Place final : public checkout::PostCheckoutHook {
 public:
  using Run = Status (LiveTaxDocument::*)(const checkout::FinalizeRequest&,
                                          const checkout::Result&);
  Place(std::shared_ptr<LiveTaxDocument> owner, Run run) : owner_(std::move(owner)), run_(run) {}
  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override {
    return ((*owner_).*run_)(request, result);
  }

 private:
  std::shared_ptr<LiveTaxDocument> owner_;
  Run run_;
};

LiveTaxDocument::LiveTaxDocument(std::shared_ptr<const config::ConfigStore> cfg, HookBuilder build,
                                 std::function<bool(const config::Config&)> electronic)
    : cfg_(std::move(cfg)), hook_(std::move(build)), electronic_(std::move(electronic)) {}

std::shared_ptr<checkout::PostCheckoutHook> LiveTaxDocument::BeforeReceipt() {
  return std::make_shared<Place>(shared_from_this(), &LiveTaxDocument::Before);
}

std::shared_ptr<checkout::PostCheckoutHook> LiveTaxDocument::AfterPrinting() {
  return std::make_shared<Place>(shared_from_this(), &LiveTaxDocument::After);
}

Status LiveTaxDocument::Before(const checkout::FinalizeRequest& request,
                               const checkout::Result& result) {
  std::shared_ptr<const config::Config> cfg = cfg_->Current();
  if (!cfg) return Ok();
  if (!electronic_(*cfg)) {
    std::lock_guard lock(mu_);
    // Pins the record for After, so a configuration published between the two places cannot make
    // this sale run twice or not at all.
    waiting_[result.sale.id] = std::move(cfg);
    return Ok();
  }
  auto hook = hook_.For(cfg);
  return hook ? hook->AfterCheckout(request, result) : Ok();
}

Status LiveTaxDocument::After(const checkout::FinalizeRequest& request,
                              const checkout::Result& result) {
  std::shared_ptr<const config::Config> cfg;
  {
    std::lock_guard lock(mu_);
    auto it = waiting_.find(result.sale.id);
    if (it == waiting_.end()) return Ok();  // served before the receipt
    cfg = std::move(it->second);
    // Taken out before the hook runs, so a repeated call for the same sale finds nothing and does
    // not issue again.
    waiting_.erase(it);
  }
  auto hook = hook_.For(cfg);
  return hook ? hook->AfterCheckout(request, result) : Ok();
}

void RecordWarnings::Log(const config::Config& cfg) {
  std::vector<std::string> now = warnings_(cfg);
  std::lock_guard lock(mu_);
  for (const std::string& warning : now) {
    // With A and B logged last and B and C now, only C is printed; A is then forgotten and would
    // be printed again if it returned.
    if (std::find(last_.begin(), last_.end(), warning) == last_.end()) log::Print(warning);
  }
  last_ = std::move(now);
}

}  // namespace pos::appmodules
