#pragma once
// Sale finalisation and the sale reads of the till. A finalised sale takes the next folio of
// the range and is then written whole through the SaleStore (header, lines, add-on rows,
// payments, applied promotions, promotion usage and its "sale_completed" event in one
// transaction). A sale that cannot be written uses no folio: the next sale gets its number.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/id.h"
#include "config/config.h"
#include "config/store.h"
#include "core/checkout/ports.h"
#include "core/checkout/sale_store.h"
#include "domain/repositories.h"
#include "folio/low_folio.h"
#include "folio/store.h"
#include "service/promo/promotion_engine.h"
#include "service/sale/sale_builder.h"
#include "service/sale/terminal_processor.h"

namespace pos::service {

// What the cashier reads when no folio is left for the sale, or there is no folio range at all.
inline constexpr char kNoFoliosLeft[] = "No quedan folios: cargue un nuevo rango (caf.json).";
inline constexpr char kNoFolioControl[] = "Control de folios (caf.json) no configurado.";

class SaleService : public checkout::Finalizer, public checkout::Reader {
 public:
  // `folios` may be null (every sale then fails); `cfg` may be null (no terminal, branch or
  // company on the sales). Each sale reads the record published at that moment, so a setting
  // saved in the console applies from the next sale.
  SaleService(std::shared_ptr<checkout::SaleStore> store,
              std::shared_ptr<domain::SaleRepository> sales,
              std::shared_ptr<domain::SaleItemRepository> items,
              std::shared_ptr<domain::PaymentRepository> payments,
              std::shared_ptr<folio::Store> folios, std::shared_ptr<const config::ConfigStore> cfg,
              NowFn now = &Time::Now, IdFn new_id = &NewID);

  // Who hears of a low folio range: at most once a day per range (see FinalizeCheckout).
  void SetFolioAlert(std::shared_ptr<folio::LowFolioNotifier> notifier);
  // Promotion usage is counted with each sale only when an engine is set.
  void SetPromotionEngine(std::shared_ptr<const PromotionEngine> engine);

  // kNoCartToCharge, kCartIsEmpty (manual_processor.h); kNoFolioControl, kNoFoliosLeft; "La venta
  // no se registró: " and what CheckWrittenSale refuses; then "No se pudo guardar la venta[: disco
  // lleno]. La venta no se registró." with the store's error (logged) as its cause; the store's
  // checkout::ErrShiftClosed() (the sale's shift closed before it was written) as it is. A
  // promotion whose limits cannot be read is counted without them: the sale may already be charged.
  pos::Result<checkout::Result> FinalizeCheckout(const checkout::FinalizeRequest& request) override;
  // The refusals above that the sale's own data and the folio range give, on the sale as it
  // would be stored under the next folio (PeekNext): a sale this passes is refused afterwards
  // only by the folio range running out meanwhile or by its storage.
  Status CheckSale(const checkout::FinalizeRequest& request) override;

  // All zero when there is no folio store.
  checkout::FolioInfoResult FolioInfo() override;
  pos::Result<std::vector<domain::Sale>> GetRecentSales(int64_t limit) override;
  // Header, lines with add-on rows, payments (no promotions); ErrNoRows() for an unknown id.
  pos::Result<domain::Sale> GetSale(const std::string& sale_id) override;
  pos::Result<std::vector<domain::Sale>> GetSalesByShift(const std::string& shift_id) override;
  pos::Result<std::vector<domain::Sale>> ListSales(const domain::SaleFilter& filter) override;
  int64_t PeekNextFolio() override;

 private:
  // The sale of `request` as it is stored under `folio` at `now`, held to what every door that
  // takes sales holds it to: the check before the charge and the finalizer build the same sale.
  pos::Result<domain::Sale> WrittenSale(const checkout::FinalizeRequest& request, int64_t folio,
                                        const Time& now, const IdFn& new_id);
  // The next folio, taken only when `use` (storing the sale) succeeds.
  pos::Result<int64_t> TakeFolio(const Time& now, const std::function<Status(int64_t)>& use);
  void AlertLowFolios(const Time& now);

  std::shared_ptr<checkout::SaleStore> store_;
  std::shared_ptr<domain::SaleRepository> sales_;
  std::shared_ptr<domain::SaleItemRepository> items_;
  std::shared_ptr<domain::PaymentRepository> payments_;
  std::shared_ptr<folio::Store> folios_;
  std::shared_ptr<const config::ConfigStore> cfg_;
  NowFn now_;
  IdFn new_id_;

  std::mutex mu_;  // guards what follows
  std::shared_ptr<folio::LowFolioNotifier> notifier_;
  std::shared_ptr<const PromotionEngine> engine_;
  std::string last_alert_;  // range and local day of the last low-folio alert
};

}  // namespace pos::service
