#pragma once
// The records as the catalogue templates show them (logic-less: choices and marks computed
// here). Money stays in hundredths for the x-money / x-raw-money modifiers; a PIN never leaves
// the handler.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/records.h"
#include "handler/common/view/view.h"
#include "server/http.h"

namespace pos::handler::admin_catalog {

// Stock at or below this is marked low.
inline constexpr int64_t kLowStock = 5;

// A form field's value: whole pesos, or pesos and hundredths ("995.50") when there are some;
// the edit form keeps the stored amount when that text comes back unchanged.
std::string MoneyInput(money::Amount a);
// A rate kept in hundredths of a percent as the rate field takes it back: 1900 is "19", 1250
// "12,5", 5 "0,05".
std::string PercentInput(int64_t hundredths);
view::Model ProductView(const domain::Product& p);
// With the product's stock when the map has it ("HasStock", "StockFisico", "StockLogico",
// "Low").
view::Model ProductWithStockView(const domain::Product& p,
                                 const std::map<std::string, domain::Stock>& stock);
view::Model CategoryView(const domain::Category& c);
view::Model CashierView(const domain::Cashier& c);
view::Model CustomerView(const domain::Customer& c);
view::Model PaymentMethodView(const domain::PaymentMethodInfo& m);
view::Model StockView(const domain::Stock& s);
view::Model HistoryView(const domain::StockHistory& h);

// The options of a select: {"Value", "Label", "Selected"}.
view::Model Options(std::initializer_list<std::pair<std::string_view, std::string_view>> choices,
                    std::string_view selected);
view::Model ProductTypeOptions(std::string_view selected);
view::Model SizeProfileOptions(std::string_view selected);  // a first "no profile" option
view::Model CategoryRoleOptions(std::string_view selected);
view::Model CashierRoleOptions(std::string_view selected);
view::Model TerminalOptions(std::string_view selected);
view::Model MovementTypeOptions();
// The active categories as options, `selected` marked.
view::Model CategoryOptions(const std::vector<domain::Category>& categories,
                            std::string_view selected);

// The typed values of a form (first value of each body field), for a form shown again after a
// refusal; `leave_out` (a PIN) is not echoed.
view::Model FormEcho(const server::Request& r, std::string_view leave_out = {});

}  // namespace pos::handler::admin_catalog
