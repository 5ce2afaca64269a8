/*
 * Serves the printable receipt of one stored sale. Receipt reads the sale by the id in the path,
 * takes one configuration snapshot, gathers both in a ReceiptPageInput and passes the ReceiptModel
 * built from it to receipt.html. The constructor registers the stamp modifier, which must be known
 * before templates are parsed.
 */
#include "handler/till/receipt/receipt_handler.h"

#include "base/json.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "handler/till/receipt/receipt_model.h"
#include "handler/till/receipt/stamp_image.h"

namespace pos::handler {

ReceiptHandler::ReceiptHandler(std::shared_ptr<config::ConfigStore> cfg,
                               std::shared_ptr<checkout::Reader> sales, ReceiptSettings settings)
    : cfg_(std::move(cfg)), sales_(std::move(sales)), settings_(std::move(settings)) {
  RegisterStampModifier();
}

Status ReceiptHandler::RegisterRoutes(server::Router& mux) {
  return mux.Handle("GET /pos/receipt/{id}", screen::Bind(this, &ReceiptHandler::Receipt));
}

void ReceiptHandler::Receipt(const server::Request& r, server::Response& w) {
  const std::string id = r.PathValue("id");
  // Without a sales reader the result is a failure too, so it ends in the same 404 as an unknown
  // id.
  auto sale = sales_ ? sales_->GetSale(id) : Result<domain::Sale>(Fail("no sales reader"));
  if (!sale) return w.Error("Venta no encontrada", 404);

  // ReceiptPageInput holds plain pointers, so this snapshot and the sale must outlive the
  // ReceiptModel call.
  std::shared_ptr<const config::Config> cfg = cfg_ ? cfg_->Current() : nullptr;
  ReceiptPageInput in;
  in.sale = &*sale;
  in.cfg = cfg.get();
  in.verify_url = settings_.verify_url;
  if (settings_.boleta_folio) in.boleta_folio = settings_.boleta_folio(sale->id);
  if (cfg && cfg->dte.dnf_enabled && !StampPNG().empty())
    in.stamp_data_url = PNGDataURL(StampPNG());
  view::RenderTemplate(w, "receipt.html", ReceiptModel(in));
}

}  // namespace pos::handler
