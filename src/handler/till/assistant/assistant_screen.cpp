// The assistant's screens: one per step, the summary, and the closing answer.
#include <set>

#include "base/json.h"
#include "base/text.h"
#include "handler/common/view/view.h"
#include "handler/till/assistant/assistant_handler.h"
#include "handler/till/assistant/assistant_rules.h"
#include "handler/till/pos/colors.h"
#include "handler/till/pos/view_models.h"
#include "service/cart/line_factory.h"

namespace pos::handler {

namespace {

// Both kinds of answer land inside the modal whatever element htmx was asked to update, and the
// event named here is fired in the browser so the page can follow the assistant opening or
// closing.
void SetScreenHeaders(server::Response& w, const char* event) {
  w.Set("HX-Retarget", kAssistantTarget);
  w.Set("HX-Reswap", "innerHTML");
  w.Set("HX-Trigger", event);
}

int64_t MoneyOrZero(const Result<money::Amount>& a) {
  // A total that cannot be computed is shown as 0 and does not stop the screen.
  return a ? a->Value() : 0;
}

view::Model StepperModel(const std::vector<StepperEntry>& entries) {
  view::Model list = view::Model::array();
  for (const auto& e : entries) {
    list.push_back({{"Num", e.num}, {"Label", e.label}, {"Done", e.done}, {"Active", e.active}});
  }
  return list;
}

// The line under review on the summary.
view::Model SummaryItemModel(const checkout::CartItem& line) {
  view::Model item = view::Model::object();
  item["Name"] = line.product_name;
  item["UnitPrice"] = line.unit_price.Value();
  view::Model children = view::Model::array();
  for (const auto& child : line.children) {
    const int64_t qty = child.EffectiveQuantity();
    // Every role other than exactly "base" is labelled as an extra, including an empty one.
    children.push_back({{"Role", child.category_role == "base" ? "Base" : "Extra"},
                        {"ShowQty", qty > 1},
                        {"Qty", qty},
                        {"Name", child.product_name},
                        {"PriceDetail", child.price_detail},
                        {"HasPrice", child.price.Value() > 0},
                        {"LineTotal", MoneyOrZero(child.LineTotal())}});
  }
  item["Children"] = std::move(children);
  return item;
}

view::Model OptionModel(const domain::Product& p, bool adds_price,
                        const std::map<std::string, int64_t>& units) {
  // A product absent from the map has not been chosen in this step, which gives quantity 0 and an
  // unselected option.
  auto it = units.find(p.id);
  const int64_t qty = it == units.end() ? 0 : it->second;
  // A colour that SafeColor turns into an empty string falls back to the default, so the template
  // gets a usable value.
  std::string color = SafeColor(text::TrimSpace(p.color));
  if (color.empty()) color = kDefaultOptionColor;
  const money::Amount charged = service::LinePrice(p.price);  // what the line will add
  return {{"ID", p.id},
          {"IDQ", server::QueryEscape(p.id)},
          {"Name", p.name},
          {"Price", adds_price && charged.IsPositive() ? charged.CLPString() : std::string()},
          {"Color", color},
          {"ImageURL", text::Trim(p.image_url)},
          {"Selected", qty > 0},
          {"Qty", qty}};
}

}  // namespace

// Used when there is nothing left to build: the answer carries the refreshed cart panel and the
// event that tells the page the assistant has closed.
void AssistantHandler::RenderClose(server::Response& w, const service::Cart& cart) {
  const auto& tema = deps_.tema;
  SetScreenHeaders(w, kAssistantClosedEvent);
  view::Model m = view::Model::object();
  m["Cart"] = CartPartialModel(pos_->PreviewCart(cart), tema);
  m["Tema"] = TemaModel(tema);
  view::RenderTemplate(w, "partials/assistant_close.html", m);
}

// Stores the screen position, takes one copy of the cart and builds the whole model from it. The
// index may be out of range, since it is clamped before it is stored or used. A message from the
// caller takes precedence over the one this method can produce itself.
void AssistantHandler::RenderScreen(server::Response& w, const config::AssistantDefinition& def,
                                    int64_t index, const std::string& message) {
  index = ClampScreenIndex(def, index);
  // Where the cashier is, for a selling screen opened again; only a checkout under way refuses
  // it, and the screen is shown all the same.
  (void)deps_.cart->SetCompositeScreen(kCartKey, index);
  const service::Cart cart = deps_.cart->GetCart(kCartKey);
  // Without a composite context no line is being built, so the assistant closes instead of showing
  // a step that could not be filled.
  if (!cart.composite_ctx) {
    RenderClose(w, cart);
    return;
  }
  SetScreenHeaders(w, kAssistantOpenEvent);
  const int64_t steps = static_cast<int64_t>(def.steps.size());
  const bool summary = index == steps;

  // The cart as it will be charged, the line being built and the promotions included: the
  // panel beneath and the summary's total read the same pricing.
  const service::Cart priced = pos_->PreviewCart(cart);
  view::Model m = view::Model::object();
  m["Cart"] = CartPartialModel(priced, deps_.tema);
  m["Tema"] = TemaModel(deps_.tema);
  m["AssistantID"] = def.id;
  m["AssistantIDQ"] = server::QueryEscape(def.id);
  m["AssistantName"] = def.name;
  m["StepIndex"] = index;
  m["StepNumber"] = index + 1;
  // The summary counts as a screen: with 3 steps there are 4, index 2 is number 3 and the summary
  // is number 4.
  m["ScreenCount"] = steps + 1;
  m["IsSummary"] = summary;
  m["Stepper"] = StepperModel(BuildStepper(def, index));
  // The summary branch leaves these step values as they are, so the shared template finds them on
  // both kinds of screen.
  m["Options"] = view::Model::array();
  m["HasOptions"] = false;
  m["Multiple"] = false;
  m["AllowRepeat"] = false;
  m["Required"] = false;
  m["MinUnits"] = 0;
  m["MaxUnits"] = 0;
  m["SelectedCount"] = 0;
  m["Warning"] = "";

  std::string error = message;
  if (summary) {
    m["Title"] = kSummaryTitle;
    m["Help"] = kSummaryHelp;
    m["Subtitle"] = kSummarySubtitle;
    // The line comes from the stored cart, while the total below comes from the priced copy. The
    // item is left out when the context's index does not point at a line.
    if (const checkout::CartItem* line = CompositeLine(cart)) m["Item"] = SummaryItemModel(*line);
    m["CartTotal"] = priced.total.Value();
  } else {
    const config::AssistantStep& step = def.steps[static_cast<size_t>(index)];
    StepProducts resolved = ResolveStepProducts(step);
    std::vector<domain::Product> products = std::move(resolved.products);
    // Size prices replace catalogue prices before the options are built, so OptionModel applies
    // the same LinePrice to either. Products without a size price keep their own.
    if (step.adds_price) {
      for (auto& p : products) {
        if (SizePrice sp = AssistantSizePrice(p, cart); sp.found) p.price = sp.price;
      }
    }
    const std::map<std::string, int64_t> units = SelectedByStep(cart, index);
    const int64_t selected = SumUnits(units);
    view::Model options = view::Model::array();
    for (const auto& p : products) options.push_back(OptionModel(p, step.adds_price, units));
    const int64_t min_units = service::StepMinUnits(step);
    const int64_t max_units = StepMaxUnits(step);
    m["HasOptions"] = !options.empty();
    m["Options"] = std::move(options);
    m["Multiple"] = StepIsMultiple(step);
    m["AllowRepeat"] = StepTakesUnits(step);
    m["Required"] = step.required;
    m["MinUnits"] = min_units;
    m["MaxUnits"] = max_units;
    m["SelectedCount"] = selected;
    m["CounterActive"] = selected > 0;
    // An uncapped step has 0 here and is never full.
    m["CounterFull"] = max_units > 0 && selected >= max_units;
    // Skipping is offered only while nothing is chosen and the step has no minimum.
    m["ShowSkip"] = min_units == 0 && selected == 0;
    m["Title"] = step.title;
    m["Help"] = step.help;
    m["Subtitle"] = StepSubtitle(step);
    m["RuleLine"] = StepRuleLine(step);
    // The cashier sees this general text instead of the read error. A step that is merely empty,
    // with no error, shows no message.
    if (resolved.error && products.empty() && error.empty()) error = kNoStepProductsMessage;
    const std::string master_size =
        text::Trim(cart.composite_ctx ? cart.composite_ctx->master_size : std::string());
    // With no size on the main product, AssistantSizePrice found nothing above. The warning
    // appears only if at least one offered product does have prices by size, and one match is
    // enough.
    if (step.adds_price && deps_.ice_surcharge && master_size.empty() && !products.empty()) {
      // A read failure only leaves the warning out.
      if (auto priced = deps_.ice_surcharge->SizePricedSKUs()) {
        for (const auto& p : products) {
          if (priced->contains(p.sku)) {
            m["Warning"] = kSizeProfileWarning;
            break;
          }
        }
      }
    }
  }
  m["Error"] = error;
  view::RenderTemplate(w, "partials/assistant.html", m);
}

}  // namespace pos::handler
