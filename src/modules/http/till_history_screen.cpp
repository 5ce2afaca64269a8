/*
 * Wires the sales history screen, whose handler reads through a set of callbacks instead of
 * holding the services itself. The callbacks for the current shift, the sales list and a single
 * sale are always set; the others depend on optional services. The lambdas share ownership of what
 * they call, so it lives as long as they do.
 */
#include "core/checkout/ports.h"
#include "handler/till/history/history_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"
#include "platform/db/pool.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "server/session.h"
#include "service/admin/admin_service.h"
#include "service/shift/shift_service.h"

namespace pos::httpmodules {

Status BuildHistoryScreen(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(sales, Need<checkout::Service>(registry, "resolving checkout service"));
  POS_TRY_ASSIGN(shift, Need<service::ShiftService>(registry, "resolving shift service"));
  handler::SalesHistoryDeps deps;
  deps.cfg = cfg;
  deps.source.current_shift = [shift] { return shift->GetCurrentShift(); };
  deps.source.list_sales = [sales](const domain::SaleFilter& f) { return sales->ListSales(f); };
  deps.source.get_sale = [sales](const std::string& id) { return sales->GetSale(id); };
  // Without the transaction database the totals and the sale lines have no callback, and the
  // screen is still built.
  if (auto tx = Maybe<db::TxDB>(registry)) {
    // Counted in the database: a long range is never read whole for its figures.
    auto headers = std::make_shared<sqlite::SaleRepository>(*tx);
    deps.source.sale_totals = [headers](const domain::SaleFilter& f) { return headers->Totals(f); };
    auto lines = std::make_shared<sqlite::SaleItemRepository>(*tx);
    deps.source.lines_of = [lines](const std::vector<std::string>& ids) {
      return lines->GetBySales(ids);
    };
  }
  // The shift and cashier lists come from the admin service, so they are set together or not at
  // all.
  if (auto admin = Maybe<service::AdminService>(registry)) {
    deps.source.list_shifts = [admin] { return admin->ListShifts(); };
    deps.source.list_cashiers = [admin] { return admin->ListCashiers(); };
    // Set only alongside list_shifts, though it needs just the shift service; it takes the list by
    // reference and works on it in place.
    deps.source.show_open_figures = [shift](std::vector<domain::Shift>& s) {
      shift->ShowOpenFigures(s);
    };
  }
  deps.sessions = Maybe<server::SessionSource>(registry);
  return registry.Provide(std::make_shared<handler::SalesHistoryHandler>(std::move(deps)));
}

Status HistoryScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::SalesHistoryHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
