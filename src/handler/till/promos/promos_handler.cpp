#include "handler/till/promos/promos_handler.h"

#include <map>

#include "base/json.h"
#include "base/text.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/funcs.h"
#include "handler/common/view/view.h"
#include "handler/till/pos/view_models.h"
#include "handler/till/promos/promo_panel.h"

namespace pos::handler {

namespace {

// What the cart charges for each promotion of records [from, to): the checkout's own records,
// in whole pesos, added up per promotion (the figures of the cart's promotion rows).
std::map<std::string, money::Amount> SavingsByPromotion(const service::PricedCommand& priced,
                                                        std::size_t from, std::size_t to) {
  std::map<std::string, money::Amount> out;
  const auto& records = priced.command.promotions;
  for (std::size_t i = from; i < to && i < records.size(); ++i) {
    money::Amount& sum = out[records[i].promotion_id];
    if (auto next = sum.CheckedAdd(records[i].discount_amount)) sum = *next;
  }
  return out;
}

const char* StatusClass(const std::string& status) {
  if (status == kPromoStatusAuto) return "promo-dot-auto";
  if (status == kPromoStatusCode) return "promo-dot-code";
  if (status == kPromoStatusManual) return "promo-dot-manual";
  return "promo-dot-none";
}

view::Model RowModel(const PromoRow& row) {
  const domain::Promotion& p = row.promo;
  const std::string type = PromoTypeText(p);
  return {
      {"ID", p.id},
      {"IDQ", server::QueryEscape(p.id)},
      {"Name", p.name},
      {"Status", row.status},
      {"StatusClass", StatusClass(row.status)},
      {"IsAuto", row.status == kPromoStatusAuto},
      {"IsManual", row.status == kPromoStatusManual},
      {"IsCode", row.status == kPromoStatusCode},
      {"IsIneligible", row.status == kPromoStatusIneligible},
      {"IneligibleText", row.reason.empty() ? std::string("No aplica") : row.reason},
      {"Applied", row.applied},
      {"TypeText", type},
      {"ValueText", PromoValueText(p)},
      {"Code", p.promo_code},
      {"CodeQ", server::QueryEscape(p.promo_code)},
      {"DaysText", view::DaysOfWeekLabel(p.days_of_week)},
      {"TimeText", PromoTimeText(p)},
      {"MinText", p.min_amount.Value() > 0 ? view::MoneyFmt(p.min_amount) : std::string()},
      {"ValidityText", PromoValidityText(p)},
      {"SavingText",
       row.discount.Value() != 0 ? "-" + view::MoneyFmt(row.discount) : std::string()},
      {"FilterText", text::ToLower(p.name + " " + p.promo_code + " " + type)},
  };
}

}  // namespace

PromosHandler::PromosHandler(PromosHandlerDeps deps, std::shared_ptr<POSHandler> pos,
                             std::function<Time()> now)
    : deps_(std::move(deps)), pos_(std::move(pos)), now_(std::move(now)) {
  if (!deps_.pricing) deps_.pricing = std::make_shared<service::PricingPipeline>(deps_.promo);
}

Time PromosHandler::Now() const {
  return now_ ? now_() : Time::Now();
}

Status PromosHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"GET /pos/promos", screen::Bind(this, &PromosHandler::PromosView)},
      {"POST /pos/promo/toggle-manual", screen::Bind(this, &PromosHandler::PromoToggleManual)},
      {"POST /pos/promo/apply", screen::Bind(this, &PromosHandler::PromoCodeApply)},
      {"POST /pos/promo/remove", screen::Bind(this, &PromosHandler::PromoCodeRemove)},
      {"GET /pos/discount/form", screen::Bind(this, &PromosHandler::DiscountManual)},
      {"POST /pos/discount/apply", screen::Bind(this, &PromosHandler::DiscountApply)},
      {"POST /pos/discount/remove", screen::Bind(this, &PromosHandler::DiscountRemove)},
  });
}

void PromosHandler::PromosView(const server::Request&, server::Response& w) {
  RenderPanel(w);
}

void PromosHandler::RenderPanel(server::Response& w) {
  const auto& engine = deps_.promo;
  auto active =
      engine ? engine->GetActive()
             : Result<std::vector<domain::Promotion>>(Fail("motor de promociones no configurado"));
  if (!active) {
    view::RenderError(w, "Error cargando promociones: " + active.error().Message());
    return;
  }
  const Time now = Now();
  const std::vector<domain::Promotion> kept = InValidityWindow(*active, now);
  const service::Cart cart = deps_.cart->GetCart(kCartKey);

  // A failing pricing only leaves the savings out; the checkout reports the failure itself.
  std::map<std::string, money::Amount> auto_savings;
  std::map<std::string, money::Amount> taken_by_code;
  bool customer_vip = false;
  if (auto priced = deps_.pricing->PriceCart(cart)) {
    const std::size_t all = priced->command.promotions.size();
    auto_savings = SavingsByPromotion(*priced, priced->code_promotions, all);
    taken_by_code = SavingsByPromotion(*priced, 0, priced->code_promotions);
    customer_vip = priced->command.customer_vip;
  }

  // Why a promotion was passed over, judged for the same customer as the prices.
  service::PromotionContext ctx;
  ctx.cart = cart;
  ctx.customer_id = cart.customer_id;
  ctx.is_vip = customer_vip;
  ctx.manual_promo_ids = cart.manual_promo_ids;
  ctx.now = now;
  std::vector<service::PassedOver> passed_over;
  if (auto evaluated = engine->Evaluate(ctx)) passed_over = std::move(evaluated->passed_over);

  // A code's saving is what the checkout's code step grants on this cart, the automatic
  // promotions aside (they are counted in their own rows).
  std::map<std::string, money::Amount> code_savings;
  for (const auto& p : kept) {
    if (p.type != domain::kPromotionPromoCode || p.promo_code.empty()) continue;
    auto quoted = deps_.pricing->QuoteCode(cart, p.promo_code);
    // Of promotions sharing a code, the one the code names saves; the others nothing.
    if (quoted && quoted->promotion_id == p.id && quoted->discount.IsPositive()) {
      code_savings[p.id] = quoted->discount;
    }
  }

  std::vector<PromoRow> rows =
      BuildPromoRows(kept, auto_savings, code_savings, cart.manual_promo_ids, taken_by_code);
  MarkPassedOver(rows, passed_over);
  view::Model list = view::Model::array();
  for (const auto& row : rows) list.push_back(RowModel(row));
  view::Model m = view::Model::object();
  m["RowCount"] = static_cast<int64_t>(rows.size());
  m["Rows"] = std::move(list);
  m["PromotionCount"] = static_cast<int64_t>(kept.size());
  m["Cart"] = CartPartialModel(pos_->PreviewCart(cart), deps_.tema);
  m["Tema"] = TemaModel(deps_.tema);
  m["HasCart"] = !cart.items.empty();
  view::RenderTemplate(w, "partials/promos_view.html", m);
}

void PromosHandler::PromoToggleManual(const server::Request& r, server::Response& w) {
  if (screen::RefuseUnreadableForm(r, w)) return;
  const std::string id = text::Trim(r.FormValue("promo_id"));
  if (!id.empty() && deps_.promo) {
    if (auto active = deps_.promo->GetActive()) {
      for (const auto& p : *active) {
        if (p.id != id) continue;
        if (!p.IsManual()) break;
        if (auto toggled = deps_.cart->ToggleManualPromo(kCartKey, id); !toggled) {
          view::RenderError(w, toggled.error().Message());
          return;
        }
        break;
      }
    }
  }
  RenderPanel(w);
}

void PromosHandler::PromoCodeApply(const server::Request& r, server::Response& w) {
  if (screen::RefuseUnreadableForm(r, w)) return;
  const std::string code = text::Trim(r.FormValue("promo_code"));
  if (code.empty()) {
    pos_->RenderCart(w, deps_.cart->GetCart(kCartKey));
    return;
  }
  auto promo = deps_.promo ? deps_.promo->ValidatePromoCode(code)
                           : Result<std::optional<domain::Promotion>>(std::nullopt);
  if (!promo || !promo->has_value()) {
    view::RenderError(w, "Código promocional no válido: " + code);
    return;
  }
  // The cart keeps the code as the promotion writes it, however the cashier typed it.
  const std::string stored = text::Trim((*promo)->promo_code);
  // Refused only for what no sale made now can meet. What the sale can still meet (its lines
  // and amount, its customer, its payment) is judged as it is paid; until then the cart holds
  // the code and says what it needs, so a code typed before the lines costs what it costs after.
  if (auto closed = service::PromotionEngine::FirstUnmetForAnySale(**promo, Now())) {
    view::RenderError(w, CodeRefusalText(stored, **promo, *closed));
    return;
  }
  const service::Cart before = deps_.cart->GetCart(kCartKey);
  // Priced by the checkout's own step: the code's promotion alone, whatever else the cart earns,
  // so that the order of the lines and the code never changes the price.
  auto quoted = deps_.pricing->QuoteCode(before, stored);
  if (!quoted) {
    view::RenderError(w, quoted.error().Message());
    return;
  }
  auto applied = deps_.cart->ApplyPromoCode(kCartKey, stored, quoted->discount);
  if (!applied) {
    view::RenderError(w, applied.error().Message());
    return;
  }
  const bool replaced_manual =
      before.discount_origin == checkout::DiscountOrigin::kManual && before.discount.IsPositive();
  pos_->RenderCart(w, *applied,
                   replaced_manual ? "El código " + stored + " reemplaza el descuento manual" : "");
}

// Either remove button takes the cart's one discount away, code and manual amount alike.
void PromosHandler::PromoCodeRemove(const server::Request& r, server::Response& w) {
  DiscountRemove(r, w);
}

void PromosHandler::DiscountManual(const server::Request&, server::Response& w) {
  const service::Cart cart = deps_.cart->GetCart(kCartKey);
  view::Model m = view::Model::object();
  m["HasCart"] = !cart.items.empty();
  m["Subtotal"] = cart.subtotal.Value();
  m["Tema"] = TemaModel(deps_.tema);
  view::RenderTemplate(w, "partials/discount_manual.html", m);
}

void PromosHandler::DiscountApply(const server::Request& r, server::Response& w) {
  if (screen::RefuseUnreadableForm(r, w)) return;
  const auto& carts = deps_.cart;
  const service::Cart cart = carts->GetCart(kCartKey);
  if (cart.items.empty()) {
    view::RenderError(w, kDiscountEmptyCart);
    return;
  }
  auto amount = ManualDiscountAmount(r.FormValue("discount_type"), r.FormValue("discount_value"),
                                     cart.subtotal);
  if (!amount) {
    view::RenderError(w, amount.error().Message());
    return;
  }
  // The code the screen shows (its discount in the price) is the one the cashier is told of.
  const service::Cart shown = pos_->PreviewCart(cart);
  const bool replaces_code = amount->IsPositive() && !cart.promo_code.empty() &&
                             shown.discount_origin == checkout::DiscountOrigin::kPromoCode;
  auto applied = carts->ApplyDiscount(kCartKey, *amount);
  if (!applied) {
    view::RenderError(w, applied.error().Message());
    return;
  }
  pos_->RenderCart(
      w, *applied,
      replaces_code ? "El descuento manual reemplaza el código " + cart.promo_code : "");
}

void PromosHandler::DiscountRemove(const server::Request&, server::Response& w) {
  const auto& carts = deps_.cart;
  auto cleared = carts->ApplyDiscount(kCartKey, money::Amount(0));
  pos_->RenderCart(w, cleared ? *cleared : carts->GetCart(kCartKey));
}

}  // namespace pos::handler
