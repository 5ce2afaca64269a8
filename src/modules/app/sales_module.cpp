#include <fmt/core.h>

#include "base/id.h"
#include "base/log.h"
#include "core/terminal/registry.h"
#include "erp/in_flight.h"
#include "folio/store.h"
#include "modules/app/app_modules.h"
#include "modules/app/hook_plan.h"
#include "modules/app/live_hooks.h"
#include "modules/app/printing_setup.h"
#include "modules/app/resolve.h"
#include "notify/notify_service.h"
#include "printing/checkout_hooks.h"
#include "repository/sqlite/cashier_repository.h"
#include "repository/sqlite/charge_journal_store.h"
#include "repository/sqlite/checkout_store.h"
#include "repository/sqlite/customer_repository.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "service/cart/preparations.h"
#include "service/promo/cached_promotions.h"
#include "service/promo/pricing.h"
#include "service/promo/pricing_pipeline.h"
#include "service/promo/promotion_clock.h"
#include "service/promo/promotion_engine.h"
#include "service/sale/charge_notices.h"
#include "service/sale/checkout_orchestrator.h"
#include "service/sale/sale_service.h"
#include "service/sale/terminal_processor.h"

namespace pos::appmodules {

inline constexpr char kFolioFile[] = "caf.json";

Status SalesModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(registry, "resolving tx db"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  // No checkout without the gate that keeps it and the shift's close apart.
  POS_TRY_ASSIGN(gate, Need<checkout::ShiftGate>(registry, "resolving shift gate"));

  auto sales = std::make_shared<sqlite::SaleRepository>(*tx);
  auto items = std::make_shared<sqlite::SaleItemRepository>(*tx);
  auto payments = std::make_shared<sqlite::PaymentRepository>(*tx);
  POS_TRY_ASSIGN(engine, Need<service::PromotionEngine>(registry, "resolving promotion engine"));

  // Header, lines, payments, promotions and the sale_completed event in one transaction; the
  // promotion counters and the stock taken off in one transaction of the master data.
  sqlite::CheckoutStoreOptions store_options;
  store_options.deduct_stock = true;
  if (auto cached = Maybe<service::CachedPromotionRepository>(registry)) {
    store_options.promotions_counted = [cached] { cached->Invalidate(); };
  }
  auto sale_store = std::make_shared<sqlite::CheckoutStore>(*tx, *mt, std::move(store_options));
  // Before any sale: what a crash or a full disk kept earlier sales from writing to the stock
  // and the promotion counters is written now (a failure is logged and tried after the next
  // sale; it never stops the start).
  (void)sale_store->SettleOwed(true);

  // caf.json is not flushed at every sale: the stored sales say how far the range went, and
  // no later range may hand their numbers out again. Only this machine's own sales count: a
  // centre's received sales carry the folios of the tills' ranges.
  auto folios = folio::NewStore(kFolioFile, [sales, cfg](int64_t first, int64_t last) {
    return sales->HighestOwnFolio(first, last, cfg->Current()->terminal.id);
  });
  if (!folios) return Fail("cargando control de folios (caf.json)", folios.error());
  if (auto st = registry.Provide(*folios); !st) return Fail("providing folio store", st.error());
  // A restore may bring sales with higher folios than caf.json holds: the next sale goes past
  // them.
  if (auto republisher = Maybe<Republisher>(registry)) {
    republisher->Register("folios", [weak = std::weak_ptr<folio::Store>(*folios)]() -> Status {
      auto store = weak.lock();
      return store ? store->CatchUpWithStoredSales() : Ok();
    });
  }

  // The sale service reads document type, terminal, branch and company at every sale from the
  // live record.
  auto sale_service =
      std::make_shared<service::SaleService>(sale_store, sales, items, payments, *folios, cfg);
  if (Maybe<domain::PromotionRepository>(registry)) sale_service->SetPromotionEngine(engine);
  sale_service->SetFolioAlert(std::make_shared<notify::NotifyService>(
      [cfg] { return cfg->Current(); }, notify::EmailAPIBaseURL()));

  // Post-checkout hooks of this build, in run order. The sale_completed event is no hook: it
  // is written with the sale itself.
  // Every hook follows the live configuration: what a setting saved in the console switches on,
  // off or changes applies from the next sale. A record's warnings are logged once, when a
  // hook is first built from it (the start's record at the start).
  std::vector<std::shared_ptr<checkout::PostCheckoutHook>> hooks;
  auto warnings = std::make_shared<RecordWarnings>(&HookWarnings);
  // Printing: vouchers before the receipt (and its drawer pulse), the kitchen order after it.
  // In electronic-boleta mode the boleta is asked for before the receipt prints, so that the
  // paper carries the document's number; the checkout's answer waits no longer, as every hook
  // runs before it anyway. Otherwise the tax-document record comes after the printing.
  auto outbox = std::make_shared<sqlite::OutboxRepository>(*tx);
  auto boleta_folios = std::make_shared<checkout::BoletaFolios>();
  auto document = std::make_shared<LiveTaxDocument>(
      cfg,
      [warnings, outbox, boleta_folios](const config::Config& c) {
        warnings->Log(c);
        return TaxDocumentHook(c, outbox, boleta_folios);
      },
      &ElectronicBoletaMode);
  document->Prepare();
  {
    auto ticket_printer = NewTicketPrinter(cfg);
    printing::ConfigSource live = [cfg] { return cfg->Current(); };
    auto cashiers = std::make_shared<sqlite::CashierRepository>(*mt);
    hooks = {printing::NewVoucherPostCheckoutHook(live, ticket_printer), document->BeforeReceipt(),
             printing::NewReceiptPostCheckoutHook(live, cashiers, ticket_printer, boleta_folios),
             printing::NewComandaPostCheckoutHook(live, ticket_printer)};
    std::erase(hooks, nullptr);
  }
  // The stock deduction is no hook either: the sale store makes it with the promotion counters.
  hooks.push_back(document->AfterPrinting());
  // The ERP posts last: the checkout's answer waits for it, bounded by its own deadline.
  // The sales the hook is posting, shared with the console's manual sends.
  auto erp_in_flight = std::make_shared<sapsales::SalesInFlight>();
  POS_TRY(registry.Provide(erp_in_flight));
  hooks.push_back(std::make_shared<LiveHook>(
      cfg, [warnings, outbox, mt = *mt, erp_in_flight](const config::Config& c) {
        warnings->Log(c);
        return ERPInvoiceHook(c, outbox, mt, erp_in_flight);
      }));

  // The one list of pricing steps: the checkout runs it, the screens preview with it. Each run
  // reads the VIP mark of the cart's customer from the master data.
  auto pricing = std::make_shared<service::PricingPipeline>(
      engine, &service::PromotionNow, std::make_shared<sqlite::CustomerRepository>(*mt));
  // The authorizers of the terminal kinds the terminal modules configured; none: the manual
  // processor.
  auto terminals = Maybe<terminal::Registry>(registry);
  // Every card charge written down before its terminal is asked; this run's own id tells the
  // charges of a checkout still running from those an earlier run left.
  auto charges = std::make_shared<sqlite::ChargeJournalStore>(*tx, NewID());
  POS_TRY(registry.ProvideAs<checkout::ChargeJournal>(charges));
  // What an earlier run left unsold is in the log as well as on the screens.
  service::LogUnsoldCharges(*charges);
  auto processor = service::NewPaymentProcessor(
      terminals ? terminals->Authorizers()
                : std::vector<std::shared_ptr<checkout::PaymentAuthorizer>>{},
      &Time::Now, charges);
  auto orchestrator = std::make_shared<service::CheckoutOrchestrator>(
      sale_service, sale_service, pricing->Steps(), processor, std::move(hooks),
      service::RequiredStepsThrough(Maybe<service::Preparations>(registry)), gate);

  POS_TRY(registry.Provide(pricing));
  POS_TRY(registry.Provide(sale_service));
  POS_TRY(registry.ProvideAs<checkout::Reader>(sale_service));
  POS_TRY(registry.Provide(orchestrator));
  return registry.ProvideAs<checkout::Service>(orchestrator);
}

}  // namespace pos::appmodules
