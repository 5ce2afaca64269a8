#include "service/sale/sale_service.h"

#include <fmt/core.h>

#include "base/log.h"
#include "core/checkout/till_writes.h"
#include "platform/db/conn.h"
#include "service/sale/outbox_event.h"
#include "service/sale/stock_hook.h"

namespace pos::service {

SaleService::SaleService(std::shared_ptr<checkout::SaleStore> store,
                         std::shared_ptr<domain::SaleRepository> sales,
                         std::shared_ptr<domain::SaleItemRepository> items,
                         std::shared_ptr<domain::PaymentRepository> payments,
                         std::shared_ptr<folio::Store> folios,
                         std::shared_ptr<const config::Shared<config::Config>> cfg, NowFn now,
                         IdFn new_id)
    : store_(std::move(store)),
      sales_(std::move(sales)),
      items_(std::move(items)),
      payments_(std::move(payments)),
      folios_(std::move(folios)),
      cfg_(std::move(cfg)),
      now_(now ? std::move(now) : NowFn(&Time::Now)),
      new_id_(new_id ? std::move(new_id) : IdFn(&NewID)) {}

void SaleService::SetFolioAlert(std::shared_ptr<folio::LowFolioNotifier> notifier) {
  std::lock_guard lock(mu_);
  notifier_ = std::move(notifier);
}

void SaleService::SetPromotionEngine(std::shared_ptr<const PromotionEngine> engine) {
  std::lock_guard lock(mu_);
  engine_ = std::move(engine);
}

namespace {

// What the cashier reads when the sale could not be stored; the reason goes to the log.
Error UnstoredSale(const Error& cause) {
  const char* text = db::IsDiskFull(cause)
                         ? "No se pudo guardar la venta: disco lleno. La venta no se registró."
                         : "No se pudo guardar la venta. La venta no se registró.";
  return Error(text, cause);
}

}  // namespace

pos::Result<int64_t> SaleService::TakeFolio(const Time& now,
                                            const std::function<Status(int64_t)>& use) {
  if (!folios_) return Fail("control de folios (caf.json) no configurado");
  auto folio = folios_->AssignWith(now, use);
  if (!folio && folio.error().Is(folio::ErrExhausted())) {
    return Fail("rango de folios agotado: cargue un nuevo CAF (caf.json)");
  }
  return folio;
}

// Every sale in the low zone would raise the alert again; the shop hears of a range once a day.
void SaleService::AlertLowFolios(const Time& now) {
  folio::CAF range = folios_->Snapshot();
  if (!range.AlertTriggered()) return;
  std::string key = fmt::format("{}|{}|{}|{}", range.folio_inicial, range.folio_final,
                                range.fecha_carga, FormatDate(now.Local()));
  std::shared_ptr<folio::LowFolioNotifier> notifier;
  {
    std::lock_guard lock(mu_);
    if (!notifier_ || last_alert_ == key) return;
    last_alert_ = key;
    notifier = notifier_;
  }
  notifier->NotifyLowFolios(range);
}

pos::Result<checkout::Result> SaleService::FinalizeCheckout(
    const checkout::FinalizeRequest& request) {
  const checkout::Command& cmd = request.command;
  if (!cmd.cart) return Fail("cart is required");
  if (cmd.cart->items.empty()) return Fail("cart is empty");

  std::shared_ptr<const config::Config> cfg = cfg_ ? cfg_->Get() : nullptr;
  auto built = BuildSale(request, cfg.get(), new_id_);
  if (!built) return std::unexpected(built.error());
  checkout::SaleRecord record;
  record.sale = std::move(*built);

  std::shared_ptr<const PromotionEngine> engine;
  {
    std::lock_guard lock(mu_);
    engine = engine_;
  }
  if (engine && !record.sale.promotions.empty()) {
    auto claims = engine->UsageClaims(record.sale.promotions);
    if (!claims) return Fail("recording promotion usage", claims.error());
    for (const UsageClaim& c : *claims) {
      record.promotion_uses.push_back(
          {c.promotion_id, c.promotion_name, c.usage_limit, c.usage_limit_per_customer});
    }
  }

  if (!store_) return Fail("creating sale: no sale store");
  record.stock_uses = StockItemsForSale(*cmd.cart);
  // The folio is taken only with the stored sale: one that is not stored leaves its number to
  // the next sale.
  bool store_failed = false;
  auto folio = TakeFolio(now_(), [&](int64_t number) -> Status {
    const Time now = now_();
    StampSale(record.sale, number, now);
    // The till writes only what its own doors take back (a restore, the centre): a sale they
    // would refuse is not stored, and its folio stays for the next sale.
    if (auto st = checkout::CheckWrittenSale(record.sale); !st) {
      store_failed = true;
      log::Printf("[checkout] la venta con folio {} no se guardó (el folio queda libre): {}",
                  number, st.error().Message());
      return Fail("La venta no se registró: " + st.error().Message());
    }
    record.events.clear();
    record.events.push_back(SaleCompletedEvent(record.sale, new_id_(), now));
    if (auto st = store_->StoreSale(record); !st) {
      store_failed = true;
      log::Printf("[checkout] la venta con folio {} no se guardó (el folio queda libre): {}",
                  number, st.error().Message());
      // A refusal of the sale itself (a promotion's use limit) keeps its own words.
      if (!db::IsStorageFailure(st.error())) return st;
      return std::unexpected(UnstoredSale(st.error()));
    }
    return Ok();
  });
  if (!folio) {
    if (store_failed) return std::unexpected(folio.error());
    return Fail("getting folio", folio.error());
  }
  AlertLowFolios(now_());
  return checkout::Result{std::move(record.sale), request.payment_result.change, *folio};
}

checkout::FolioInfoResult SaleService::FolioInfo() {
  checkout::FolioInfoResult info;
  if (!folios_) return info;
  folio::CAF range = folios_->Snapshot();
  const int64_t next = range.Next();
  info.current = next != 0 ? next : range.folio_final;
  info.range_end = range.folio_final;
  info.remaining = range.Remaining();
  info.remaining_pct = range.RemainingPct();
  info.alert_threshold_pct = range.alerta_folios_pct;
  info.alert = range.AlertTriggered();
  info.exhausted = next == 0;
  return info;
}

pos::Result<std::vector<domain::Sale>> SaleService::GetRecentSales(int64_t limit) {
  return sales_->GetRecent(limit);
}

pos::Result<domain::Sale> SaleService::GetSale(const std::string& sale_id) {
  auto sale = sales_->GetByID(sale_id);
  if (!sale) return sale;
  auto items = items_->GetBySale(sale_id);
  if (!items) return std::unexpected(items.error());
  auto payments = payments_->GetBySale(sale_id);
  if (!payments) return std::unexpected(payments.error());
  sale->items = std::move(*items);
  sale->payments = std::move(*payments);
  return sale;
}

pos::Result<std::vector<domain::Sale>> SaleService::GetSalesByShift(const std::string& shift_id) {
  return sales_->GetByShift(shift_id);
}

pos::Result<std::vector<domain::Sale>> SaleService::ListSales(const domain::SaleFilter& filter) {
  return sales_->List(filter);
}

int64_t SaleService::PeekNextFolio() {
  return folios_ ? folios_->PeekNext() : 0;
}

}  // namespace pos::service
