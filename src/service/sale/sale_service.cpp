/*
 * Checks and stores sales, and answers the till's reads of sales and folios. FinalizeCheckout
 * gathers what does not depend on the folio, then stores the sale inside the callback TakeFolio
 * hands to the folio store, so number and sale succeed or fail together. CheckSale runs the same
 * WrittenSale with a peeked folio and throwaway identifiers, which lets a caller learn of a
 * refusal before charging. The notifier, the engine and the last alert key are shared between
 * calls under mu_; pointers are copied out so that no outside call runs while it is held.
 */
#include "service/sale/sale_service.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/log.h"
#include "core/checkout/shift_gate.h"
#include "core/checkout/till_writes.h"
#include "platform/db/conn.h"
#include "service/sale/manual_processor.h"
#include "service/sale/outbox_event.h"
#include "service/sale/stock_hook.h"

namespace pos::service {

SaleService::SaleService(std::shared_ptr<checkout::SaleStore> store,
                         std::shared_ptr<domain::SaleRepository> sales,
                         std::shared_ptr<domain::SaleItemRepository> items,
                         std::shared_ptr<domain::PaymentRepository> payments,
                         std::shared_ptr<folio::Store> folios,
                         std::shared_ptr<const config::ConfigStore> cfg, NowFn now, IdFn new_id)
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

// A checkout that has already copied the old engine finishes with it; the new one serves the sales
// that start afterwards.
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

// Only exhaustion is reworded for the cashier. Other errors of AssignWith are returned as they
// came, so FinalizeCheckout can hand them on without wrapping them again.
pos::Result<int64_t> SaleService::TakeFolio(const Time& now,
                                            const std::function<Status(int64_t)>& use) {
  if (!folios_) return Fail(kNoFolioControl);
  auto folio = folios_->AssignWith(now, use);
  if (!folio && folio.error().Is(folio::ErrExhausted())) return Fail(kNoFoliosLeft);
  return folio;
}

// Every sale in the low zone would raise the alert again; the shop hears of a range once a day.
void SaleService::AlertLowFolios(const Time& now) {
  folio::CAF range = folios_->Snapshot();
  if (!range.AlertTriggered()) return;
  // The load date and the local day are part of the key, so a newly loaded range or the next day
  // alerts again, while a second sale on the same day and range does not.
  std::string key = fmt::format("{}|{}|{}|{}", range.folio_inicial, range.folio_final,
                                range.fecha_carga, FormatDate(now.Local()));
  std::shared_ptr<folio::LowFolioNotifier> notifier;
  {
    std::lock_guard lock(mu_);
    // The key is recorded only when there is a notifier; one set later the same day still gets its
    // alert.
    if (!notifier_ || last_alert_ == key) return;
    last_alert_ = key;
    notifier = notifier_;
  }
  // Called after the lock is released, so a slow notifier holds up no other sale, and one that
  // calls SetFolioAlert does not deadlock.
  notifier->NotifyLowFolios(range);
}

namespace {

Status CheckCart(const checkout::Command& cmd) {
  if (!cmd.cart) return Fail(kNoCartToCharge);
  if (cmd.cart->items.empty()) return Fail(kCartIsEmpty);
  return Ok();
}

}  // namespace

pos::Result<domain::Sale> SaleService::WrittenSale(const checkout::FinalizeRequest& request,
                                                   int64_t folio, const Time& now,
                                                   const IdFn& new_id) {
  if (auto st = CheckCart(request.command); !st) return std::unexpected(st.error());
  // The shared pointer keeps this configuration record alive while BuildSale reads it through a
  // raw pointer, even if a new one is published meanwhile.
  std::shared_ptr<const config::Config> cfg = cfg_ ? cfg_->Current() : nullptr;
  auto sale = BuildSale(request, cfg.get(), new_id);
  if (!sale) return sale;
  // Stamped before the check, so that CheckWrittenSale judges the record with the folio and times
  // it will be stored with.
  StampSale(*sale, folio, now);
  // The till writes only what its own doors take back (a restore, the centre): a sale they
  // would refuse is not stored.
  if (auto st = checkout::CheckWrittenSale(*sale); !st) {
    return Fail("La venta no se registró: " + st.error().Message());
  }
  return sale;
}

Status SaleService::CheckSale(const checkout::FinalizeRequest& request) {
  if (auto st = CheckCart(request.command); !st) return st;
  if (!folios_) return Fail(kNoFolioControl);
  // Only peeks: the number stays free, and another sale may take it before this one is finalised.
  // Zero means the range has none left.
  const int64_t folio = folios_->PeekNext();
  if (folio == 0) return Fail(kNoFoliosLeft);
  // The identifiers are the stored sale's own business: none is used up here.
  auto sale = WrittenSale(request, folio, now_(), [] { return std::string("provisional"); });
  if (!sale) return std::unexpected(sale.error());
  return Ok();
}

pos::Result<checkout::Result> SaleService::FinalizeCheckout(
    const checkout::FinalizeRequest& request) {
  const checkout::Command& cmd = request.command;
  if (auto st = CheckCart(cmd); !st) return std::unexpected(st.error());

  checkout::SaleRecord record;
  std::shared_ptr<const PromotionEngine> engine;
  {
    std::lock_guard lock(mu_);
    engine = engine_;
  }
  if (engine && !cmd.promotions.empty()) {
    auto claims = engine->UsageClaims(cmd.promotions);
    // The engine's claims carry each promotion's usage limits along, and the store receives them
    // in the same record as the sale.
    if (claims) {
      for (const UsageClaim& c : *claims) {
        record.promotion_uses.push_back(
            {c.promotion_id, c.promotion_name, c.usage_limit, c.usage_limit_per_customer});
      }
    } else {
      // The sale may already be charged: its promotions are counted even when their limits
      // cannot be read now.
      log::Printf(
          "[checkout] los límites de uso de las promociones no se pudieron leer, se "
          "cuentan sin ellos: {}",
          claims.error().Message());
      for (const domain::AppliedPromotion& a : cmd.promotions) {
        // A promotion can be applied more than once in a sale but is counted once here: two rows
        // with the same promotion_id give one use. The zeros stand for no limit.
        const bool seen = std::any_of(
            record.promotion_uses.begin(), record.promotion_uses.end(),
            [&](const checkout::PromotionUse& u) { return u.promotion_id == a.promotion_id; });
        if (!seen) record.promotion_uses.push_back({a.promotion_id, a.promotion_name, 0, 0});
      }
    }
  }

  if (!store_) return std::unexpected(UnstoredSale(Error("sin almacén de ventas")));
  // CheckCart has already shown that the cart is there. Stock uses and charge identifiers do not
  // depend on the folio, so they are gathered once, outside the callback.
  record.stock_uses = StockItemsForSale(*cmd.cart);
  for (const checkout::ProcessedPayment& p : request.payment_result.payments) {
    // Payments that no journal wrote down have no charge_id and nothing to settle with the sale.
    if (!p.charge_id.empty()) record.charge_ids.push_back(p.charge_id);
  }
  // The folio is taken only with the stored sale: one that is not stored leaves its number to
  // the next sale.
  auto folio = TakeFolio(now_(), [&](int64_t number) -> Status {
    // One clock reading serves the sale and its event, so their times are equal.
    const Time now = now_();
    auto sale = WrittenSale(request, number, now, new_id_);
    if (!sale) {
      log::Printf("[checkout] la venta con folio {} no se guardó (el folio queda libre): {}",
                  number, sale.error().Message());
      return std::unexpected(sale.error());
    }
    record.sale = std::move(*sale);
    // Cleared first so that the record holds one event, the one for this number, even if the
    // callback is run again for another folio.
    record.events.clear();
    record.events.push_back(SaleCompletedEvent(record.sale, new_id_(), now));
    if (auto st = store_->StoreSale(record); !st) {
      log::Printf("[checkout] la venta con folio {} no se guardó (el folio queda libre): {}",
                  number, st.error().Message());
      // Said as it is: the cashier must open a new shift, not look for a storage fault.
      if (st.error().Is(checkout::ErrShiftClosed())) return std::unexpected(st.error());
      return std::unexpected(UnstoredSale(st.error()));
    }
    return Ok();
  });
  if (!folio) return std::unexpected(folio.error());
  // Runs once the sale is stored, so the range it looks at already counts the folio just taken.
  AlertLowFolios(now_());
  return checkout::Result{std::move(record.sale), request.payment_result.change, *folio};
}

// All figures come from one snapshot, so they agree with each other. When the range is used up,
// `current` falls back to its last number: a range ending at 100 then shows 100 with `exhausted`
// true.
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

// The header is read first, so an unknown id ends here before lines or payments are asked for. A
// failure in either later read fails the whole call; a sale is not returned half filled.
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

// Zero covers both no folio store and a range with nothing left.
int64_t SaleService::PeekNextFolio() {
  return folios_ ? folios_->PeekNext() : 0;
}

}  // namespace pos::service
