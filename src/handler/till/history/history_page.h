#pragma once
// The view models of the history's templates: the partial partials/sales_history.html (the
// selling screen's modal and the page's sales tab) and the page sales_history.html with its
// shifts tab. Dates are written as the screens show them (dd/mm/yyyy, in the offset read).
#include "config/config.h"
#include "handler/common/view/view.h"
#include "handler/till/history/history_view.h"

namespace pos::handler {

view::Model SalesHistoryPartialModel(const SalesHistoryView& view);
view::Model SalesHistoryPageModel(const config::Config& cfg, const SalesHistoryView& view,
                                  const ShiftsTab& tab);

}  // namespace pos::handler
