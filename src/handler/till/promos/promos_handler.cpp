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

// What each promotion grants, added up per promotion.
std::map<std::string, money::Amount> SavingsByPromotion(const service::PromotionResult& result) {
  std::map<std::string, money::Amount> out;
  for (const auto& d : result.applied) {
    money::Amount& sum = out[d.promotion_id];
    if (auto next = sum.CheckedAdd(d.discount)) sum = *next;
  }
  return out;
}

money::Amount SavingOf(const service::PromotionResult& result, const std::string& promotion_id) {
  auto savings = SavingsByPromotion(result);
  auto it = savings.find(promotion_id);
  return it == savings.end() ? money::Amount(0) : it->second;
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
    : deps_(std::move(deps)), pos_(std::move(pos)), now_(std::move(now)) {}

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

  service::PromotionContext ctx;
  ctx.cart = cart;
  ctx.manual_promo_ids = cart.manual_promo_ids;
  ctx.now = now;
  std::map<std::string, money::Amount> auto_savings;
  std::vector<service::PassedOver> passed_over;
  if (auto evaluated = engine->Evaluate(ctx)) {
    auto_savings = SavingsByPromotion(*evaluated);
    passed_over = std::move(evaluated->passed_over);
  }

  // A code's saving is its own promotion's share: the automatic ones are counted in their rows.
  std::map<std::string, money::Amount> code_savings;
  for (const auto& p : kept) {
    if (p.type != domain::kPromotionPromoCode || p.promo_code.empty()) continue;
    auto evaluated = engine->EvaluateByCode(p.promo_code, cart);
    if (!evaluated || evaluated->total_discount.Value() <= 0) continue;
    if (money::Amount own = SavingOf(*evaluated, p.id); own.Value() > 0) code_savings[p.id] = own;
  }

  std::vector<PromoRow> rows =
      BuildPromoRows(kept, auto_savings, code_savings, cart.manual_promo_ids);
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
  const service::Cart before = deps_.cart->GetCart(kCartKey);
  // The code replaces whatever discount the cart had: its promotion is worked out on the cart
  // without one.
  service::PromotionContext ctx;
  ctx.cart = before;
  ctx.cart.promo_code = stored;
  ctx.cart.discount = money::Amount();
  ctx.cart.total = ctx.cart.subtotal;
  ctx.promo_code = stored;
  ctx.now = Now();
  auto evaluated = deps_.promo->Evaluate(ctx);
  if (!evaluated) {
    view::RenderError(w, evaluated.error().Message());
    return;
  }
  // Only the code's own promotion becomes the cart's discount; the automatic promotions are
  // added by the cart panel's preview and would otherwise count twice. A code that grants
  // nothing here is not kept: the cart shows a code only while its discount is in the price.
  const money::Amount own = SavingOf(*evaluated, (*promo)->id);
  if (!own.IsPositive()) {
    view::RenderError(w, "El código " + stored + " no aplica a este carro");
    return;
  }
  auto applied = deps_.cart->ApplyPromoCode(kCartKey, stored, own);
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
