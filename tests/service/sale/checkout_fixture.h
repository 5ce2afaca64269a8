#pragma once
// A till on real files: both databases upgraded in a temporary folder, a folio range, the
// configuration, the sale service on the SQLite sale store, the pricing steps on the real
// promotion engine, and fake payment terminals that answer as told.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "config/config.h"
#include "config/store.h"
#include "core/checkout/ports.h"
#include "folio/low_folio.h"
#include "folio/store.h"
#include "platform/db/db.h"
#include "repository/sqlite/checkout_store.h"
#include "repository/sqlite/promotion_repository.h"
#include "service/promo/promotion_engine.h"
#include "service/sale/checkout_orchestrator.h"
#include "service/sale/sale_service.h"
#include "support/temp_dir.h"

namespace pos::service::testing {

// A payment terminal whose answer the test sets; every request it got is kept.
class FakeAuthorizer : public checkout::PaymentAuthorizer {
 public:
  using Answer = std::function<pos::Result<checkout::AuthorizationResult>(
      const checkout::AuthorizationRequest&)>;
  FakeAuthorizer(std::string terminal, Answer answer)
      : terminal_(std::move(terminal)), answer_(std::move(answer)) {}
  // Approves with the given authorisation code and one voucher line.
  static std::shared_ptr<FakeAuthorizer> Approving(std::string terminal, std::string code);
  static std::shared_ptr<FakeAuthorizer> Refusing(std::string terminal, std::string why);

  pos::Result<checkout::AuthorizationResult> Authorize(
      const checkout::CancelToken& cancel, const checkout::AuthorizationRequest& request) override;
  domain::PaymentTerminal Terminal() const override { return terminal_; }
  std::vector<checkout::AuthorizationRequest> Calls() const;

 private:
  std::string terminal_;
  Answer answer_;
  mutable std::mutex mu_;
  std::vector<checkout::AuthorizationRequest> calls_;
};

class FakeLowFolioNotifier : public folio::LowFolioNotifier {
 public:
  void NotifyLowFolios(const folio::CAF& range) override {
    std::lock_guard lock(mu_);
    ranges.push_back(range);
  }
  size_t Count() {
    std::lock_guard lock(mu_);
    return ranges.size();
  }
  std::mutex mu_;
  std::vector<folio::CAF> ranges;
};

// The payment method of the Point terminal, registered by the fixture ("transbank" serves the
// built-in "debit" and "credit").
inline constexpr std::string_view kPointMethod = "mpago_point";

class CheckoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Writes caf.json and (re)opens the folio store the sale service uses.
  void UseFolioRange(int64_t first, int64_t last, int64_t current, int64_t alert_pct = 0);
  // Rebuilds the sale service (after the folio store or the clock changed) and the
  // orchestrator with these authorizers and hooks.
  void Build(std::vector<std::shared_ptr<checkout::PaymentAuthorizer>> authorizers = {},
             std::vector<std::shared_ptr<checkout::PostCheckoutHook>> hooks = {});

  static void Exec(const db::Database& d, std::string_view sql);
  static int64_t Count(const db::Database& d, std::string_view table);
  // Rows of every table a sale writes, in the transaction database.
  int64_t SaleRows();
  // Makes every insert into `table` (of either database) abort with "forced failure".
  static void FailInserts(const db::Database& d, std::string_view table,
                          std::string_view when = "1");
  void AddPromotion(const std::string& id, const std::string& name, int64_t percent,
                    int64_t usage_limit = 0, int64_t per_customer = 0, int64_t used = 0);
  int64_t UsageCount(const std::string& promotion_id);

  static checkout::CartItem Line(std::string product_id, std::string name, int64_t pesos,
                                 int64_t quantity);
  static checkout::PaymentInput Pay(std::string_view method, int64_t pesos,
                                    std::string reference = "");
  // A command for the till's cart with the lines and payments (cart totals left to pricing).
  static checkout::Command Command(std::vector<checkout::CartItem> items,
                                   std::vector<checkout::PaymentInput> payments);

  std::unique_ptr<::pos::testing::TempDir> dir_;
  db::TxDB tx_db_;
  db::MtDB mt_db_;
  std::shared_ptr<folio::Store> folios_;
  std::shared_ptr<config::ConfigStore> cfg_;
  std::shared_ptr<sqlite::PromotionRepository> promos_;
  std::shared_ptr<PromotionEngine> engine_;
  std::shared_ptr<FakeLowFolioNotifier> notifier_;
  Time clock_;  // what the till's clock reads
  std::atomic<int> next_id_{0};
  std::shared_ptr<SaleService> sales_;
  std::shared_ptr<CheckoutOrchestrator> checkout_;
  sqlite::CheckoutStoreOptions store_options_;    // of the sale store Build makes
  std::shared_ptr<sqlite::CheckoutStore> store_;  // the one Build made
};

// 2026-03-04 13:45:10.5 at UTC-3 plus `days`.
Time TillTime(int days = 0);

}  // namespace pos::service::testing
