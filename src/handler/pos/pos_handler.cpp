/*
 * Connects the selling screen's routes to the handler's methods and holds the helpers for session,
 * shift, cart and product cards. The render helpers turn a cart into a priced preview and then
 * into HTML, or into an error message. The card lookups treat an absent optional service or a
 * failed read as an empty result, so the product area is still drawn without those marks.
 */
#include "handler/pos/pos_handler.h"

#include "base/json.h"
#include "base/text.h"
#include "handler/pos/view_models.h"
#include "handler/view/view.h"

namespace pos::handler {

POSHandler::POSHandler(POSHandlerDeps deps) : deps_(std::move(deps)) {
  // A pipeline built from the promo dependency stands in when none is given, so pricing is set
  // from here on.
  if (!deps_.pricing) deps_.pricing = std::make_shared<service::PricingPipeline>(deps_.promo);
}

void POSHandler::AttachAuth(std::shared_ptr<const server::SessionSource> auth) {
  auth_ = std::move(auth);
}

void POSHandler::AddPageInclude(std::string template_name) {
  page_includes_.push_back(std::move(template_name));
}

Status POSHandler::RegisterRoutes(server::Router& mux) {
  // Only the address is kept, so the router must stay alive for as long as the handler uses it.
  mux_ = &mux;
  // Wraps a member function as a route callback. The callback holds this, so the handler must
  // neither move nor be destroyed while the router can still call it.
  auto bind = [this](void (POSHandler::*fn)(const server::Request&, server::Response&)) {
    return [this, fn](const server::Request& r, server::Response& w) { (this->*fn)(r, w); };
  };
  return mux.HandleAll({
      {"/", bind(&POSHandler::Home)},
      {"GET /pos", bind(&POSHandler::POS)},
      {"GET /pos/categories", bind(&POSHandler::Categories)},
      {"GET /pos/products", bind(&POSHandler::Products)},
      {"GET /pos/search", bind(&POSHandler::Search)},
      {"POST /pos/barcode", bind(&POSHandler::BarcodeScan)},
      {"GET /pos/cart", bind(&POSHandler::CartView)},
      {"POST /pos/cart/add", bind(&POSHandler::CartAdd)},
      {"GET /pos/cart/factor", bind(&POSHandler::CartFactorPrompt)},
      {"POST /pos/cart/factor/add", bind(&POSHandler::CartFactorAdd)},
      {"POST /pos/cart/remove", bind(&POSHandler::CartRemove)},
      {"POST /pos/cart/update", bind(&POSHandler::CartUpdate)},
      {"POST /pos/cart/duplicate", bind(&POSHandler::CartDuplicate)},
      {"POST /pos/cart/clear", bind(&POSHandler::CartClear)},
      {"POST /pos/cart/customer", bind(&POSHandler::CartSetCustomer)},
      {"GET /pos/customers/search", bind(&POSHandler::CustomerSearch)},
  });
}

std::optional<server::Session> POSHandler::CurrentSession(const server::Request& r) const {
  // Having no attached source, a failed lookup and a request without a session look the same to
  // the caller: nullopt.
  if (!auth_) return std::nullopt;
  auto s = auth_->SessionFromRequest(r);
  if (!s) return std::nullopt;
  return *s;
}

bool POSHandler::ShowAllCategoryButtonEnabled(const server::Request& r) {
  auto c = r.Cookie(kShowAllCookie);
  return c && *c == "true";
}

// Returns true when the request has been refused: the error is already written and the caller must
// stop. A missing shift service or a failed read also counts as having no open shift.
bool POSHandler::RequireShift(server::Response& w) {
  auto current = deps_.shift ? deps_.shift->GetCurrentShift()
                             : Result<std::optional<domain::Shift>>(std::nullopt);
  if (current && current->has_value()) return false;
  view::RenderError(w, kNoShiftMessage);
  return true;
}

void POSHandler::RenderCart(server::Response& w, const service::Cart& cart) {
  view::RenderTemplate(w, "partials/cart.html", CartPartialModel(PreviewCart(cart), deps_.tema));
}

void POSHandler::RenderCartResult(server::Response& w, const Result<service::Cart>& cart) {
  if (!cart) {
    view::RenderError(w, cart.error().Message());
    return;
  }
  RenderCart(w, *cart);
}

void POSHandler::RenderNormalProductArea(server::Response& w, const server::Request& r,
                                         const service::Cart& cart) {
  // Loaded before anything is rendered, so a catalog failure can still answer with a plain 500.
  auto landing = LoadCatalogLanding(r);
  if (!landing) {
    w.Error(landing.error().Message(), 500);
    return;
  }
  const auto& sel = landing->selection;
  // Hands over the categories already loaded, which spares AssistantCatIDs a second read of the
  // catalog.
  CardLookups lookups = LoadCardLookups(&sel.categories);
  // The rules point into lookups, which must therefore live until the product model has been
  // built.
  CardRules rules{&lookups.factor_skus, &lookups.assistant_cat_ids, &lookups.assistant_product_ids};
  view::Model m = view::Model::object();
  m["Cart"] = CartPartialModel(PreviewCart(cart), deps_.tema);
  m["CategoryBar"] = Include("partials/categories.html",
                             CategoriesModel(sel.categories, sel.landing_id, sel.show_all));
  m["ProductGrid"] = Include("partials/products.html",
                             ProductsModel(landing->products, rules, "No hay productos"));
  view::RenderTemplate(w, "partials/normal_product_area.html", m);
}

POSHandler::CardLookups POSHandler::LoadCardLookups(const std::vector<domain::Category>* known) {
  return CardLookups{FactorSKUs(), AssistantCatIDs(known), AssistantProductIDs()};
}

std::map<std::string, money::Amount> POSHandler::FactorSKUs() {
  if (!deps_.ice_surcharge) return {};
  auto skus = deps_.ice_surcharge->FactorSKUs();
  // A failed read gives an empty map: no product is then marked as sold by factor, and the page
  // still renders.
  return skus ? *skus : std::map<std::string, money::Amount>{};
}

std::set<std::string> POSHandler::AssistantCatIDs(const std::vector<domain::Category>* known) {
  std::set<std::string> ids;
  if (!deps_.assistants) return ids;
  auto set = deps_.assistants->Current();
  if (!set) return ids;
  // Declared outside the branch because known may point into it during the loop below.
  Result<std::vector<domain::Category>> read = std::vector<domain::Category>{};
  // Null means the caller has no list at hand, so the catalog is read; an empty list passed in is
  // used as it is.
  if (known == nullptr) {
    read = deps_.catalog->ListCategories();
    if (!read) return ids;
    known = &*read;
  }
  for (const auto& c : *known) {
    if (set->FindByCategory(c.id, c.name)) ids.insert(c.id);
  }
  return ids;
}

std::set<std::string> POSHandler::AssistantProductIDs() {
  std::set<std::string> ids;
  if (!deps_.assistants) return ids;
  auto set = deps_.assistants->Current();
  if (!set) return ids;
  for (const auto& a : set->assistants) {
    // Only enabled assistants mark their products. Ids are trimmed and blank ones dropped, so an
    // empty id never enters the set.
    if (!a.enabled) continue;
    for (const auto& id : a.trigger.product_ids) {
      std::string trimmed = text::Trim(id);
      if (!trimmed.empty()) ids.insert(std::move(trimmed));
    }
  }
  return ids;
}

}  // namespace pos::handler
