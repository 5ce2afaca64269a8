/*
 * Answers the steps of building a composite cart line, from the tap that opens it to its
 * confirmation or cancellation. Start and the selling screen's door find the product's definition
 * and open the line through StartPreparation; selecting and moving between steps go through
 * ResolveAction, which settles the definition and step index, and then redraw a screen. Confirming
 * and cancelling end the line and answer with RenderClose. What the requests share is the cart
 * under kCartKey, read again each time, so a handler must cope with a line that another request
 * has already finished.
 */
#include "handler/till/assistant/assistant_handler.h"

#include "base/text.h"
#include "core/checkout/preparation.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "handler/till/assistant/assistant_rules.h"

namespace pos::handler {

namespace {}  // namespace

// Both `deps.catalog` and `pos` are used at once and must not be null. A Preparations passed in is
// kept, so its look-up is shared; otherwise one is built here.
AssistantHandler::AssistantHandler(AssistantHandlerDeps deps, std::shared_ptr<POSHandler> pos)
    : deps_(std::move(deps)), pos_(std::move(pos)) {
  if (!deps_.preparations) {
    deps_.preparations =
        std::make_shared<service::Preparations>(deps_.assistants, deps_.catalog->Categories());
  }
  // A cup scanned or added by any other door opens as a tap on its card does.
  pos_->SetPreparationDoor(
      [this](const server::Request& r, server::Response& w, const domain::Product& product) {
        return OpenPreparation(r, w, product);
      });
}

// The door holds a bare pointer to this object, while the selling screen's handler is shared and
// may live longer. Clearing it stops a later scan from calling into a destroyed handler.
AssistantHandler::~AssistantHandler() {
  pos_->SetPreparationDoor(nullptr);
}

// The routes are bound to this object's address, so it must stay alive for as long as the router
// can dispatch to them.
Status AssistantHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"POST /pos/compose/start", screen::Bind(this, &AssistantHandler::ComposeStart)},
      {"POST /pos/assistant/start", screen::Bind(this, &AssistantHandler::AssistantStart)},
      {"POST /pos/assistant/select", screen::Bind(this, &AssistantHandler::AssistantSelect)},
      {"POST /pos/assistant/next", screen::Bind(this, &AssistantHandler::AssistantNext)},
      {"POST /pos/assistant/back", screen::Bind(this, &AssistantHandler::AssistantBack)},
      {"POST /pos/assistant/confirm", screen::Bind(this, &AssistantHandler::AssistantConfirm)},
      {"POST /pos/assistant/cancel", screen::Bind(this, &AssistantHandler::AssistantCancel)},
      {"POST /pos/assistant/resume", screen::Bind(this, &AssistantHandler::AssistantResume)},
      {"POST /pos/cart/remove-addon", screen::Bind(this, &AssistantHandler::CartRemoveAddon)},
  });
}

void AssistantHandler::ComposeStart(const server::Request& r, server::Response& w) {
  Start(r, w, true);
}

void AssistantHandler::AssistantStart(const server::Request& r, server::Response& w) {
  Start(r, w, false);
}

// From the grid a product without an assistant is added as a plain line; the assistant's own
// start route refuses it instead.
void AssistantHandler::Start(const server::Request& r, server::Response& w, bool add_when_plain) {
  // A true result means the request ends here with the reply already written; nothing more may go
  // into `w`.
  if (pos_->RequireShift(w)) return;
  std::string id = r.FormValue("product_id");
  if (!add_when_plain) id = text::Trim(id);
  auto product = deps_.catalog->GetProduct(id);
  if (!product) {
    w.Error("Producto no encontrado", 404);
    return;
  }
  // A card drawn before the product was switched off: a fresh grid, and the cart says why.
  if (auto st = service::CheckSellable(*product); !st) {
    pos_->RenderNormalProductArea(w, r, deps_.cart->GetCart(kCartKey), st.error().Message());
    return;
  }
  // Looked up before the test for a line under way: a product with an assistant leaves that test
  // to StartPreparation, where the cart makes it together with the start. Only a plain product
  // relies on the separate test below.
  if (std::optional<config::AssistantDefinition> def = FindAssistant(*product)) {
    StartPreparation(r, w, *product, *def);
    return;
  }
  if (CompositeLine(deps_.cart->GetCart(kCartKey))) {
    // One preparation at a time: the one under way comes back to be finished or cancelled,
    // rather than being left half-made behind a new line.
    AssistantResume(r, w);
    return;
  }
  if (!add_when_plain) {
    w.Error(kNoAssistantMessage, 404);
    return;
  }
  auto cart = deps_.cart->AddItem(kCartKey, *product, 1, {}, {}, "");
  if (!cart) {
    view::RenderError(w, cart.error().Message());
    return;
  }
  pos_->RenderNormalProductArea(w, r, *cart);
}

bool AssistantHandler::OpenPreparation(const server::Request& r, server::Response& w,
                                       const domain::Product& product) {
  std::optional<config::AssistantDefinition> def = FindAssistant(product);
  if (!def) return false;
  StartPreparation(r, w, product, *def);
  return true;
}

void AssistantHandler::StartPreparation(const server::Request&, server::Response& w,
                                        const domain::Product& product,
                                        const config::AssistantDefinition& def) {
  // The cart checks that no line is being built and starts this one in one step: of two taps
  // at once, one starts the cup and the other brings that same cup back.
  auto started = deps_.cart->StartComposite(kCartKey, product, service::CompositePlanOf(def));
  if (!started) {
    if (started.error().Is(service::ErrPreparationInProgress())) {
      // One preparation at a time: the one under way comes back, saying why no other opened.
      const service::Cart cart = deps_.cart->GetCart(kCartKey);
      // The line may be gone by now, as another request can finish it between the refusal and this
      // read. ResumeWith then gets an empty message and closes the assistant.
      const checkout::CartItem* line = CompositeLine(cart);
      return ResumeWith(
          w, cart,
          line ? "Termine la preparación de " + line->product_name + " antes de empezar otra" : "");
    }
    view::RenderError(w, started.error().Message());
    return;
  }
  RenderScreen(w, def, 0, "");
}

// Configured definitions are tried first, so the generated one is rebuilt only for an id the store
// does not hold.
std::optional<config::AssistantDefinition> AssistantHandler::FindDefinition(const std::string& id) {
  if (deps_.assistants) {
    // Found enabled or not: a definition switched off mid-preparation still finishes.
    if (auto set = deps_.assistants->Current()) {
      // Returned as a copy because `set` is held only within this block.
      if (const auto* found = set->FindByID(id)) return *found;
    }
  }
  if (!id.starts_with(service::kSyntheticAssistantPrefix)) return std::nullopt;
  // The generated assistant is rebuilt from the line being built, whatever id follows.
  const service::Cart cart = deps_.cart->GetCart(kCartKey);
  const checkout::CartItem* line = CompositeLine(cart);
  // A generated definition exists only through its line: with nothing being built there is no
  // product to rebuild it from, and the id leads nowhere.
  if (!line) return std::nullopt;
  auto product = deps_.catalog->GetProduct(line->product_id);
  if (!product) return std::nullopt;
  return deps_.preparations->Generated(*product);
}

// The assistant closes even if the cancellation fails, showing the cart as it then stands.
void AssistantHandler::DropAndClose(server::Response& w) {
  auto cancelled = deps_.cart->CancelComposite(kCartKey);
  RenderClose(w, cancelled ? *cancelled : deps_.cart->GetCart(kCartKey));
}

std::optional<AssistantHandler::Action> AssistantHandler::ResolveAction(const server::Request& r,
                                                                        server::Response& w) {
  // Has to come first: a form that could not be read would look like one without an assistant_id,
  // and the line being built would be dropped for it.
  if (screen::RefuseUnreadableForm(r, w)) return std::nullopt;
  std::optional<config::AssistantDefinition> def =
      FindDefinition(text::Trim(r.FormValue("assistant_id")));
  if (!def) {
    DropAndClose(w);
    return std::nullopt;
  }
  // The step is not checked against the definition here: AssistantSelect turns away an index out
  // of range, and AssistantNext clamps it.
  return Action{std::move(*def), ParseIntOrZero(r.FormValue("step"))};
}

// Works out the child's price, applies the choice by the step's own rule (one option, several
// different ones, or repeated units), and draws the same step again. Choosing does not move the
// dialog forward; that is left to AssistantNext.
void AssistantHandler::AssistantSelect(const server::Request& r, server::Response& w) {
  auto action = ResolveAction(r, w);
  if (!action) return;
  const config::AssistantDefinition& def = action->def;
  const int64_t index = action->step;
  // With three steps the valid indexes are 0 to 2; index 3 is the screen AssistantNext opens after
  // the last step, where there is nothing to select.
  if (index < 0 || index >= static_cast<int64_t>(def.steps.size())) {
    RenderScreen(w, def, index, "");
    return;
  }
  const config::AssistantStep& step = def.steps[static_cast<size_t>(index)];
  auto product = deps_.catalog->GetProduct(text::Trim(r.FormValue("product_id")));
  if (!product) {
    RenderScreen(w, def, index, "");
    return;
  }
  // An option drawn before it was switched off; the step drawn again no longer offers it.
  if (auto st = service::CheckSellable(*product); !st) {
    RenderScreen(w, def, index, st.error().Message());
    return;
  }
  const service::Cart cart = deps_.cart->GetCart(kCartKey);

  // The child's price: 0 for a free step, the size price where one exists, and for a base
  // without a size price the factor price of the line's bars.
  domain::Product priced = *product;
  if (!step.adds_price) priced.price = money::Amount(0);
  const std::string role = StepRole(step);
  std::string detail;
  bool size_priced = false;
  if (step.adds_price) {
    if (SizePrice sp = AssistantSizePrice(*product, cart); sp.found) {
      priced.price = sp.price;
      detail = sp.detail;
      size_priced = true;
    }
  }
  // The size price wins when there is one. If no factor price is found either, the base keeps what
  // it had: its own price, or 0 in a free step.
  if (role == "base" && !size_priced) {
    const checkout::CartItem* line = CompositeLine(cart);
    CompositePrice factor = pos_->CompositeFactorBase(priced, line ? line->base_bar_units : 0);
    if (factor.found) {
      priced = factor.product;
      detail = factor.detail;
    }
  }

  const std::map<std::string, int64_t> units = SelectedByStep(cart, index);
  const int64_t chosen = SumUnits(units);
  // Starts as the unchanged cart just to hold a value; each branch below replaces it or returns.
  Result<service::Cart> changed = cart;
  // No cap test for a single choice: picking another option is a change of mind, and a full step
  // would otherwise refuse it.
  if (step.max_select == 1) {
    changed = deps_.cart->ToggleCompositeChildScoped(kCartKey, priced, role, true, detail, index);
  } else if (!step.allow_repeat) {
    // A product already chosen is being taken off, so the cap is skipped. With three of three
    // chosen, tapping one of them still works, while a fourth is tested and refused.
    if (!units.contains(priced.id)) {
      if (auto refusal = UnitsCapError(step, chosen, 1)) {
        RenderScreen(w, def, index, *refusal);
        return;
      }
    }
    changed = deps_.cart->ToggleCompositeChildScoped(kCartKey, priced, role, false, detail, index);
  } else {
    int64_t delta = ParseIntOrZero(r.FormValue("delta"));
    // A missing or zero delta counts as one more unit. A negative one removes units, so it skips
    // the cap test below.
    if (delta == 0) delta = 1;
    if (delta > 0) {
      if (auto refusal = UnitsCapError(step, chosen, delta)) {
        RenderScreen(w, def, index, *refusal);
        return;
      }
    }
    changed = deps_.cart->AdjustCompositeChildQty(kCartKey, priced, role, delta, detail, index);
  }
  // A refusal by the cart is shown as a message on the same step instead of closing the dialog.
  RenderScreen(w, def, index, changed ? std::string() : changed.error().Message());
}

void AssistantHandler::AssistantNext(const server::Request& r, server::Response& w) {
  auto action = ResolveAction(r, w);
  if (!action) return;
  const config::AssistantDefinition& def = action->def;
  const int64_t index = ClampScreenIndex(def, action->step);
  // The screen after the last step has no minimum of its own. Only the step being left is tested
  // here; AssistantConfirm looks over the whole line.
  if (index < static_cast<int64_t>(def.steps.size())) {
    const service::Cart cart = deps_.cart->GetCart(kCartKey);
    const int64_t chosen = SumUnits(SelectedByStep(cart, index));
    if (auto refusal = StepMinimumError(def.steps[static_cast<size_t>(index)], chosen)) {
      RenderScreen(w, def, index, *refusal);
      return;
    }
  }
  RenderScreen(w, def, index + 1, "");
}

void AssistantHandler::AssistantBack(const server::Request& r, server::Response& w) {
  auto action = ResolveAction(r, w);
  if (!action) return;
  // Going back from step 2 shows step 1 with its choices still in the cart. From the first step
  // there is nowhere to go back to, so the line is cancelled.
  if (action->step > 0) {
    RenderScreen(w, action->def, action->step - 1, "");
    return;
  }
  AssistantCancel(r, w);
}

void AssistantHandler::AssistantConfirm(const server::Request&, server::Response& w) {
  // A line is kept only once made: a required step still short shows again with its rule.
  const service::Cart cart = deps_.cart->GetCart(kCartKey);
  if (const checkout::CartItem* line = CompositeLine(cart)) {
    if (auto short_step = checkout::FirstShortStep(*line)) {
      // The definition comes from the cart and not from the request. Reading composite_ctx relies
      // on it being set whenever CompositeLine finds a line. If the definition is no longer found
      // there is no screen to return to, and ConfirmComposite decides.
      if (auto def = FindDefinition(cart.composite_ctx->assistant_id)) {
        const int64_t index = short_step->step_index;
        std::string message = "Selecciona una opción para continuar.";
        if (index >= 0 && index < static_cast<int64_t>(def->steps.size())) {
          const config::AssistantStep& step = def->steps[static_cast<size_t>(index)];
          // The general message stays when the index lies outside the definition, or when the
          // definition as it now stands sees no shortfall in that step.
          message = StepMinimumError(step, checkout::UnitsInStep(*line, index)).value_or(message);
        }
        RenderScreen(w, *def, index, message);
        return;
      }
    }
  }
  auto confirmed = deps_.cart->ConfirmComposite(kCartKey);
  if (!confirmed) {
    view::RenderError(w, confirmed.error().Message());
    return;
  }
  RenderClose(w, *confirmed);
}

void AssistantHandler::AssistantCancel(const server::Request&, server::Response& w) {
  const auto& carts = deps_.cart;
  auto cancelled = carts->CancelComposite(kCartKey);
  // A checkout under way is the one failure reported, and the dialog stays as it was. After other
  // failures it closes over the current cart.
  if (!cancelled && cancelled.error().Is(service::ErrCheckoutInProgress())) {
    view::RenderError(w, cancelled.error().Message());
    return;
  }
  RenderClose(w, cancelled ? *cancelled : carts->GetCart(kCartKey));
}

void AssistantHandler::AssistantResume(const server::Request&, server::Response& w) {
  ResumeWith(w, deps_.cart->GetCart(kCartKey), "");
}

void AssistantHandler::ResumeWith(server::Response& w, const service::Cart& cart,
                                  const std::string& message) {
  if (!CompositeLine(cart)) {
    RenderClose(w, cart);
    return;
  }
  std::optional<config::AssistantDefinition> def = FindDefinition(cart.composite_ctx->assistant_id);
  if (!def) {
    DropAndClose(w);
    return;
  }
  // The screen comes from the cart, since a request to resume names no step.
  RenderScreen(w, *def, cart.composite_ctx->screen, message);
}

// Removes an extra from a cart line found by its index, outside the dialog, so it answers with the
// cart panel alone.
void AssistantHandler::CartRemoveAddon(const server::Request& r, server::Response& w) {
  if (screen::RefuseUnreadableForm(r, w)) return;
  auto cart = deps_.cart->RemoveCompositeAddon(kCartKey, ParseIntOrZero(r.FormValue("index")),
                                               r.FormValue("addon_product_id"));
  if (!cart) {
    view::RenderError(w, cart.error().Message());
    return;
  }
  pos_->RenderCart(w, *cart);
}

}  // namespace pos::handler
