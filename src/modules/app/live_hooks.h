#pragma once
// Post-checkout hooks that follow the published configuration: each sale is served by a hook
// built from the record current when the sale reaches it, so a document type, a switched on
// boleta or ERP posting, or a changed company saved in the console applies from the next sale.
// A hook is rebuilt only when a new record has been published since the last sale.
// Thread-safe: checkouts run their hooks side by side.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/store.h"
#include "core/checkout/ports.h"

namespace pos::appmodules {

// Builds the hook a configuration asks for; null when it asks for none.
using HookBuilder =
    std::function<std::shared_ptr<checkout::PostCheckoutHook>(const config::Config&)>;

// The hook of the last record seen, rebuilt for a newer one.
class HookOfRecord {
 public:
  explicit HookOfRecord(HookBuilder build) : build_(std::move(build)) {}
  std::shared_ptr<checkout::PostCheckoutHook> For(const std::shared_ptr<const config::Config>& cfg);

 private:
  HookBuilder build_;
  std::mutex mu_;  // guards what follows
  std::shared_ptr<const config::Config> record_;
  std::shared_ptr<checkout::PostCheckoutHook> hook_;
};

// One hook at one place of the run order, built from the live record.
class LiveHook final : public checkout::PostCheckoutHook {
 public:
  LiveHook(std::shared_ptr<const config::ConfigStore> cfg, HookBuilder build)
      : cfg_(std::move(cfg)), hook_(std::move(build)) {
    (void)hook_.For(cfg_->Current());
  }
  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override;

 private:
  std::shared_ptr<const config::ConfigStore> cfg_;
  HookOfRecord hook_;
};

// The tax-document hook has two places in the run order: before the receipt when the record
// asks for electronic boletas (the paper then carries the document's number), after the printing
// otherwise. Each sale is judged on one record, taken at the first place: it is served at exactly
// one of them.
class LiveTaxDocument : public std::enable_shared_from_this<LiveTaxDocument> {
 public:
  // `electronic` tells which records take the first place.
  LiveTaxDocument(std::shared_ptr<const config::ConfigStore> cfg, HookBuilder build,
                  std::function<bool(const config::Config&)> electronic);
  // The two places; each keeps this alive.
  std::shared_ptr<checkout::PostCheckoutHook> BeforeReceipt();
  std::shared_ptr<checkout::PostCheckoutHook> AfterPrinting();
  // Builds the hook of the record current now, as the start does before any sale.
  void Prepare() { (void)hook_.For(cfg_->Current()); }

 private:
  class Place;
  Status Before(const checkout::FinalizeRequest& request, const checkout::Result& result);
  Status After(const checkout::FinalizeRequest& request, const checkout::Result& result);

  std::shared_ptr<const config::ConfigStore> cfg_;
  HookOfRecord hook_;
  std::function<bool(const config::Config&)> electronic_;
  std::mutex mu_;  // guards waiting_
  // The record each sale judged at the first place is to be served with at the second.
  std::map<std::string, std::shared_ptr<const config::Config>> waiting_;
};

// Logs each warning of `warnings(cfg)` that the last record logged did not give, so a record
// published with a boleta lacking its address is told once, not at every sale.
class RecordWarnings {
 public:
  explicit RecordWarnings(std::function<std::vector<std::string>(const config::Config&)> warnings)
      : warnings_(std::move(warnings)) {}
  void Log(const config::Config& cfg);

 private:
  std::function<std::vector<std::string>(const config::Config&)> warnings_;
  std::mutex mu_;  // guards last_
  std::vector<std::string> last_;
};

}  // namespace pos::appmodules
