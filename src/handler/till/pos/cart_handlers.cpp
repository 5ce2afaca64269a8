// The cart requests: add, add by factor, remove, change, duplicate, empty, show, customer.
#include "base/json.h"
#include "base/text.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/figure_model.h"
#include "handler/common/screen/forms.h"
#include "handler/common/view/view.h"
#include "handler/till/pos/cart_version.h"
#include "handler/till/pos/form_values.h"
#include "handler/till/pos/pos_handler.h"
#include "handler/till/pos/view_models.h"
#include "service/cart/line_factory.h"

namespace pos::handler {

namespace {
constexpr char kProductNotFound[] = "Producto no encontrado";
constexpr char kFactorAddedTrigger[] = "{\"pos:factor-added\":true}";
}  // namespace

void POSHandler::CartAdd(const server::Request& r, server::Response& w) {
  if (RequireShift(w)) return;
  int64_t quantity = ParseAddQuantity(r.FormValue("quantity"));
  auto product = deps_.catalog->GetProduct(r.FormValue("product_id"));
  if (!product) {
    w.Error(kProductNotFound, 404);
    return;
  }
  // A tile drawn before the product was switched off: the cart stays, and says why.
  if (auto st = service::CheckSellable(*product); !st) {
    RenderCart(w, deps_.cart->GetCart(kCartKey), st.error().Message());
    return;
  }
  // A cup is never a plain line: it opens its preparation, as a tap on its card does.
  if (OpenedAsPreparation(r, w, *product)) return;
  const size_t before = deps_.cart->LineCount(kCartKey);
  RenderCartAdd(r, w, deps_.cart->AddItem(kCartKey, *product, quantity, {}, {}, ""), product->id,
                before);
}

void POSHandler::CartFactorPrompt(const server::Request& r, server::Response& w) {
  auto product = deps_.catalog->GetProduct(text::Trim(r.Query("product_id")));
  if (!product) {
    w.Error(kProductNotFound, 404);
    return;
  }
  view::Model m = view::Model::object();
  m["Product"] = {{"ID", product->id}, {"Name", product->name}};
  m["BasePrice"] = service::LinePrice(FactorBaseFor(*product)).Value();  // what the line takes
  m["Tema"] = TemaModel(deps_.tema);
  // The page refuses what the till would: past the largest factor, or finer than a hundredth.
  m["Factor"] = screen::FigureModel(screen::fields::kFactor);
  view::RenderTemplate(w, "partials/factor_prompt.html", m);
}

void POSHandler::CartFactorAdd(const server::Request& r, server::Response& w) {
  if (RequireShift(w)) return;
  auto product = deps_.catalog->GetProduct(text::Trim(r.FormValue("product_id")));
  if (!product) {
    w.Error(kProductNotFound, 404);
    return;
  }
  if (auto st = service::CheckSellable(*product); !st) {
    RenderCart(w, deps_.cart->GetCart(kCartKey), st.error().Message());
    return;
  }
  if (OpenedAsPreparation(r, w, *product)) return;
  auto factor = ParseFactor(r.FormValue("factor"));
  if (!factor) {
    view::RenderError(w, factor.error().Message());
    return;
  }
  auto cart = deps_.cart->AddFactoredItem(kCartKey, *product, *factor, FactorBaseFor(*product));
  if (!cart) {
    view::RenderError(w, cart.error().Message());
    return;
  }
  w.Set("HX-Trigger", kFactorAddedTrigger);
  RenderCart(w, *cart);
}

void POSHandler::CartRemove(const server::Request& r, server::Response& w) {
  // The lines after a removed one move up: the whole panel, as their positions changed.
  RenderCartResult(w, deps_.cart->RemoveItem(kCartKey, ParseIndexOrZero(r.FormValue("index"))));
}

void POSHandler::CartUpdate(const server::Request& r, server::Response& w) {
  const int64_t index = ParseIndexOrZero(r.FormValue("index"));
  const int64_t quantity = ParseIndexOrZero(r.FormValue("quantity"));
  const size_t before = deps_.cart->LineCount(kCartKey);
  auto cart = deps_.cart->UpdateQuantity(kCartKey, index, quantity);
  // A quantity of 0 removes the line; an index outside the lines changes nothing.
  const bool one_line = cart && quantity > 0 && index >= 0 && cart->items.size() == before;
  RenderCartChange(r, w, cart, one_line ? LineChange::kChanged : LineChange::kWhole,
                   one_line ? static_cast<size_t>(index) : 0);
}

void POSHandler::CartDuplicate(const server::Request& r, server::Response& w) {
  const size_t before = deps_.cart->LineCount(kCartKey);
  auto cart = deps_.cart->DuplicateItem(kCartKey, ParseIndexOrZero(r.FormValue("index")));
  const bool appended = cart && before > 0 && cart->items.size() == before + 1;
  RenderCartChange(r, w, cart, appended ? LineChange::kAppended : LineChange::kWhole,
                   appended ? before : 0);
}

void POSHandler::CartClear(const server::Request&, server::Response& w) {
  if (auto st = deps_.cart->ClearCart(kCartKey); !st) {
    view::RenderError(w, st.error().Message());
    return;
  }
  RenderCart(w, service::Cart{});
}

void POSHandler::CartView(const server::Request&, server::Response& w) {
  RenderCart(w, deps_.cart->GetCart(kCartKey));
}

void POSHandler::CartSetCustomer(const server::Request& r, server::Response& w) {
  // An empty id keeps the typed name as a free-text customer and drops an earlier choice.
  auto cart =
      deps_.cart->SetCustomer(kCartKey, r.FormValue("customer_id"), r.FormValue("customer_name"));
  if (!cart) {
    view::RenderError(w, cart.error().Message());
    return;
  }
  // The tab's own change: it goes on from the version this answer names. A tab that had missed
  // another change gets no version and draws the cart again.
  if (ShowedCartBefore(r, *cart)) w.Set(kCartVersionHeader, std::to_string(cart->version));
  w.status = 200;
}

void POSHandler::CustomerSearch(const server::Request& r, server::Response& w) {
  const std::string q = screen::SearchQuery(r);
  if (q.size() < 2 || !deps_.customers) {
    view::WriteJSON(w, 200, view::Model::array());
    return;
  }
  auto found = deps_.customers->Search(q);
  if (!found) {
    view::WriteJSON(w, 500, {{"error", found.error().Message()}});
    return;
  }
  view::Model list = view::Model::array();
  for (const auto& c : *found) {
    list.push_back({{"id", c.id}, {"name", c.name}, {"tax_id", c.tax_id}, {"is_vip", c.is_vip}});
  }
  view::WriteJSON(w, 200, list);
}

}  // namespace pos::handler
