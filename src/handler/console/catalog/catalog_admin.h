#pragma once
// The console's catalogue and people screens: products and categories (with membership and
// order), cashiers, customers, payment methods, stock adjustments and movements, and the
// ice-cream surcharge prices. Each action reads its form with the console's parsers, calls one
// operation of the administration service (or the surcharge repository) and answers:
//   success                   303 to the section (or the record's edit page) with a message;
//   refused creation          the list section again, status 200, "Error: " and the reason,
//                             the typed values kept in "Form";
//   refused edit              the edit page again, status 200, "Error: " and the reason, the
//                             typed values shown;
//   failed save or delete     500 "Error: " and the reason (400 for a refused delete);
//   membership, stock and     303 to the section with "Error: " and the reason;
//   surcharge failures
//   unknown record            404 naming the record;
//   wrong method              405 "Metodo no permitido" (deletes, membership and order changes,
//                             creations and adjustments are POST-only; edit pages take GET and
//                             POST; read-only pages GET).
// Thread-safety: no state of its own beyond the handles given at construction; every handler
// may run concurrently.
#include <memory>
#include <string>

#include "base/error.h"
#include "domain/repositories.h"
#include "handler/console/admin/admin_handler.h"
#include "server/http.h"
#include "server/router.h"
#include "service/admin/admin_service.h"

namespace pos::handler::admin_catalog {

struct CatalogAdminDeps {
  std::shared_ptr<service::AdminService> admin;  // required
  // The surcharge screens answer 503 without it.
  std::shared_ptr<domain::IceCreamSurchargeRepository> surcharges;
  // Where the product images on offer are listed from.
  std::string static_dir = "web/static";
};

class CatalogAdmin {
 public:
  CatalogAdmin(admin::AdminHandler& console, CatalogAdminDeps deps);

  // The sections this area shows (their fillers) on the console.
  Status AddSections();
  Status RegisterRoutes(server::Router& mux);

  // Products and categories.
  void ProductCreate(const server::Request& r, server::Response& w);
  void ProductEdit(const server::Request& r, server::Response& w);
  void ProductDelete(const server::Request& r, server::Response& w);
  void CategoryCreate(const server::Request& r, server::Response& w);
  void CategoryEdit(const server::Request& r, server::Response& w);
  void CategoryDelete(const server::Request& r, server::Response& w);
  void CategoryProductAdd(const server::Request& r, server::Response& w);
  void CategoryProductOrderUpdate(const server::Request& r, server::Response& w);
  void CategoryProductRemove(const server::Request& r, server::Response& w);

  // Cashiers, customers, payment methods.
  void CashierCreate(const server::Request& r, server::Response& w);
  void CashierEdit(const server::Request& r, server::Response& w);
  void CashierDelete(const server::Request& r, server::Response& w);
  void CustomerCreate(const server::Request& r, server::Response& w);
  void CustomerEdit(const server::Request& r, server::Response& w);
  void CustomerDelete(const server::Request& r, server::Response& w);
  void PaymentMethodCreate(const server::Request& r, server::Response& w);
  void PaymentMethodEdit(const server::Request& r, server::Response& w);
  void PaymentMethodDelete(const server::Request& r, server::Response& w);

  // Stock and surcharges.
  void StockAdjust(const server::Request& r, server::Response& w);
  void StockMovements(const server::Request& r, server::Response& w);
  void IceCreamSurchargeSave(const server::Request& r, server::Response& w);
  void IceCreamSurchargeDelete(const server::Request& r, server::Response& w);

 private:
  // Section fillers.
  void FillProducts(const server::Request& r, view::Model& data) const;
  void FillStock(const server::Request& r, view::Model& data) const;
  void FillStockHistory(const server::Request& r, view::Model& data) const;
  void FillCategories(const server::Request& r, view::Model& data) const;
  void FillCashiers(const server::Request& r, view::Model& data) const;
  void FillCustomers(const server::Request& r, view::Model& data) const;
  void FillPaymentMethods(const server::Request& r, view::Model& data) const;
  void FillSurcharges(const server::Request& r, view::Model& data) const;

  // The product edit page with its stock and movements; with a refusal, that message and the
  // figures as typed.
  void RenderProductEdit(const server::Request& r, server::Response& w,
                         const domain::Product& product, std::string_view refusal = {}) const;
  // An edit that failed: one refused for what was typed (domain::ErrRefused) draws the edit
  // page again, status 200, with "Error: " and the reason over `page` (built from the typed
  // record); any other failure is SaveFailed's.
  void EditFailed(const server::Request& r, server::Response& w, std::string_view section,
                  const view::Model& page, const Error& err) const;
  // A creation refused: the list section again with the reason and the typed values.
  void RefuseCreation(const server::Request& r, server::Response& w, std::string_view section,
                      std::string_view reason) const;
  // A figure that does not read on an edit: the edit page over `page` (the figures as typed)
  // with "Error: " and the reason, as EditFailed draws a refusal; nothing is stored.
  void RefuseTypedEdit(const server::Request& r, server::Response& w, std::string_view section,
                       const view::Model& page, std::string_view reason) const;

  admin::AdminHandler& console_;
  CatalogAdminDeps deps_;
};

// "transbank"; "mpago" for "mpago" or "mercadopago"; "mpago_qr" for "mpago_qr" or
// "mercadopago_qr" (trimmed, any case); "" (no terminal) otherwise.
std::string ParsePaymentTerminalFormValue(std::string_view text);
// The payment method a form describes (code lower-cased and trimmed, colour "#3B82F6" when
// empty); the active flag from "is_active". The order is the screens' to read: it can refuse.
domain::PaymentMethodInfo ParsePaymentMethodForm(const server::Request& r);

}  // namespace pos::handler::admin_catalog
