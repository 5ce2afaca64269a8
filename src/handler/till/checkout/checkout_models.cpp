#include "handler/till/checkout/checkout_models.h"

#include "base/json.h"
#include "core/checkout/ceilings.h"
#include "core/checkout/tender.h"
#include "domain/receipt_path.h"
#include "handler/common/view/funcs.h"
#include "handler/till/pos/view_models.h"

namespace pos::handler {

namespace {

int64_t Pesos(money::Amount a) {
  return view::RawMoney(a);
}

view::Model CartSummary(const service::Cart& cart) {
  view::Model m = view::Model::object();
  m["HasItems"] = !cart.items.empty();
  m["ItemCount"] = static_cast<int64_t>(cart.items.size());
  m["CustomerName"] = cart.customer_name;
  return m;
}

view::Model MethodModel(const PricedMethod& pm) {
  view::Model list = PaymentMethodsModel({pm.info});
  view::Model m = list.at(0);
  m["Total"] = pm.total.Value();
  m["TotalPesos"] = Pesos(pm.total);
  m["NeedsReference"] = pm.info.requires_reference;
  return m;
}

}  // namespace

view::Model CheckoutFormModel(const service::Cart& cart, const std::vector<PricedMethod>& methods,
                              const PricedMethod& cash) {
  view::Model m = view::Model::object();
  m["Cart"] = CartSummary(cart);
  m["CartVersion"] = static_cast<int64_t>(cart.version);
  view::Model list = view::Model::array();
  for (const auto& pm : methods) list.push_back(MethodModel(pm));
  const PricedMethod* first = methods.empty() ? &cash : &methods.front();
  m["Total"] = first->total.Value();
  m["FirstTotalPesos"] = Pesos(first->total);
  m["FirstNeedsReference"] = first->info.requires_reference;
  m["Methods"] = std::move(list);
  m["CashMethod"] = cash.info.method;
  m["MaxTenderedPesos"] = Pesos(checkout::kMaxSaleTotal);
  m["LargestNotePesos"] = Pesos(checkout::kLargestNote);
  return m;
}

view::Model CashFormModel(const service::Cart& cart, money::Amount total) {
  view::Model m = view::Model::object();
  m["Cart"] = CartSummary(cart);
  m["CartVersion"] = static_cast<int64_t>(cart.version);
  m["Total"] = total.Value();
  m["TotalPesos"] = Pesos(total);
  m["MaxTenderedPesos"] = Pesos(checkout::kMaxSaleTotal);
  m["LargestNotePesos"] = Pesos(checkout::kLargestNote);
  return m;
}

view::Model ReferenceFormModel(const service::Cart& cart, const PricedMethod& method) {
  view::Model m = view::Model::object();
  m["Cart"] = CartSummary(cart);
  m["CartVersion"] = static_cast<int64_t>(cart.version);
  m["PaymentMethod"] = MethodModel(method);
  m["Total"] = method.total.Value();
  m["TotalPesos"] = Pesos(method.total);
  return m;
}

view::Model ExtraMethodsModel(const service::Cart& cart, money::Amount total,
                              const std::vector<PricedMethod>& methods) {
  view::Model m = view::Model::object();
  m["Cart"] = CartSummary(cart);
  m["CartVersion"] = static_cast<int64_t>(cart.version);
  m["Total"] = total.Value();
  view::Model list = view::Model::array();
  for (const auto& pm : methods) {
    view::Model mm = MethodModel(pm);
    // Shown on the button only when this method's own promotions change the amount.
    mm["OwnTotal"] = pm.total != total;
    list.push_back(std::move(mm));
  }
  m["Methods"] = std::move(list);
  return m;
}

view::Model SaleCompleteModel(const checkout::Result& result, const SaleNumbers& numbers) {
  view::Model r = view::Model::object();
  r["FolioNum"] = result.folio_number;
  r["TillNumber"] = !numbers.electronic_boleta;
  r["SaleNumber"] = numbers.electronic_boleta;
  r["BoletaIssued"] = numbers.electronic_boleta && numbers.boleta_folio > 0;
  r["BoletaPending"] = numbers.electronic_boleta && numbers.boleta_folio <= 0;
  r["BoletaFolio"] = numbers.boleta_folio;
  r["SaleID"] = result.sale.id;
  r["SaleTotal"] = result.sale.total.Value();
  r["Change"] = result.change.Value();
  r["ReceiptURL"] = ReceiptPath(result.sale.id);
  view::Model m = view::Model::object();
  m["Result"] = std::move(r);
  return m;
}

std::string ReceiptPath(const std::string& sale_id) {
  return domain::ReceiptPath(sale_id);
}

}  // namespace pos::handler
