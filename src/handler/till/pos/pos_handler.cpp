/*
 * Sets up the selling screen's handler and holds what its requests share: the route table, the
 * session and shift checks, the cart answers and the lookups for drawing product cards. A cart
 * request hands its result to a Render method, which answers with an error, the whole panel, or
 * one line with the footer. The short answer depends on the version the tab sent, so a tab known
 * to be behind gets the whole panel.
 */
#include "handler/till/pos/pos_handler.h"

#include "base/json.h"
#include "base/text.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "handler/till/pos/cart_version.h"
#include "handler/till/pos/view_models.h"
#include "service/promo/promotion_clock.h"

namespace pos::handler {

// A pricing pipeline passed in is kept. Otherwise one is built from deps_, not from the parameter,
// which has already been moved from.
POSHandler::POSHandler(POSHandlerDeps deps) : deps_(std::move(deps)) {
  if (!deps_.pricing) {
    deps_.pricing = std::make_shared<service::PricingPipeline>(deps_.promo, &service::PromotionNow,
                                                               deps_.customers);
  }
}

void POSHandler::AttachAuth(std::shared_ptr<const server::SessionSource> auth) {
  auth_ = std::move(auth);
}

// The page draws includes in the order they were added. An empty keys function is allowed: the
// page then starts that include from an empty model.
void POSHandler::AddPageInclude(std::string template_name, PageIncludeKeys keys) {
  page_includes_.push_back(PageInclude{std::move(template_name), std::move(keys)});
}

void POSHandler::SetPreparationDoor(PreparationDoor door) {
  preparation_door_ = std::move(door);
}

// True means the door took the request over, so the caller must return without adding a line or
// writing an answer. With no door set, the product goes on as an ordinary line.
bool POSHandler::OpenedAsPreparation(const server::Request& r, server::Response& w,
                                     const domain::Product& product) {
  return preparation_door_ && preparation_door_(r, w, product);
}

Status POSHandler::RegisterRoutes(server::Router& mux) {
  // Kept for OtherMethodsOn, which asks the router which methods a path takes. The pointer does
  // not own the router, so the router must outlive its use here.
  mux_ = &mux;
  return mux.HandleAll({
      {"/", screen::Bind(this, &POSHandler::Home)},
      {"GET /pos", screen::Bind(this, &POSHandler::POS)},
      {"GET /pos/categories", screen::Bind(this, &POSHandler::Categories)},
      {"GET /pos/products", screen::Bind(this, &POSHandler::Products)},
      {"GET /pos/products/more", screen::Bind(this, &POSHandler::MoreProducts)},
      {"GET /pos/search", screen::Bind(this, &POSHandler::Search)},
      {"POST /pos/barcode", screen::BindForm(this, &POSHandler::BarcodeScan)},
      {"GET /pos/cart", screen::Bind(this, &POSHandler::CartView)},
      {"POST /pos/cart/add", screen::BindForm(this, &POSHandler::CartAdd)},
      {"GET /pos/cart/factor", screen::Bind(this, &POSHandler::CartFactorPrompt)},
      {"POST /pos/cart/factor/add", screen::BindForm(this, &POSHandler::CartFactorAdd)},
      {"POST /pos/cart/remove", screen::BindForm(this, &POSHandler::CartRemove)},
      {"POST /pos/cart/update", screen::BindForm(this, &POSHandler::CartUpdate)},
      {"POST /pos/cart/duplicate", screen::BindForm(this, &POSHandler::CartDuplicate)},
      {"POST /pos/cart/clear", screen::Bind(this, &POSHandler::CartClear)},
      {"POST /pos/cart/customer", screen::BindForm(this, &POSHandler::CartSetCustomer)},
      {"GET /pos/customers/search", screen::Bind(this, &POSHandler::CustomerSearch)},
  });
}

std::optional<server::Session> POSHandler::CurrentSession(const server::Request& r) const {
  return screen::CurrentSession(auth_.get(), r);
}

bool POSHandler::ShowAllCategoryButtonEnabled(const server::Request& r) {
  auto c = r.Cookie(kShowAllCookie);
  return c && *c == "true";
}

// True means refused: the error is already rendered and the caller must return at once.
bool POSHandler::RequireShift(server::Response& w) {
  if (screen::OpenShiftOrNone(deps_.shift.get())) return false;
  view::RenderError(w, kNoShiftMessage);
  return true;
}

// Prices the cart through PreviewCart before drawing it, so callers pass the cart as the service
// returned it.
void POSHandler::RenderCart(server::Response& w, const service::Cart& cart,
                            const std::string& notice) {
  view::RenderTemplate(w, "partials/cart.html",
                       CartPartialModel(PreviewCart(cart), deps_.tema, notice));
}

void POSHandler::RenderCartResult(server::Response& w, const Result<service::Cart>& cart) {
  if (!cart) {
    view::RenderError(w, cart.error().Message());
    return;
  }
  RenderCart(w, *cart);
}

// Sends a patch for the line at index when the tab's panel can take one, and the whole panel
// otherwise. A patch fits only the state just before this change: if the tab sent version 4 and
// the cart is now at 6, the lines it shows may differ, so everything is drawn again.
void POSHandler::RenderCartChange(const server::Request& r, server::Response& w,
                                  const Result<service::Cart>& cart, LineChange kind,
                                  size_t index) {
  if (!cart) {
    view::RenderError(w, cart.error().Message());
    return;
  }
  // A line being built, or an index the cart no longer has, changes more than one line.
  if (kind == LineChange::kWhole || cart->composite_ctx || index >= cart->items.size() ||
      !ShowedCartBefore(r, *cart)) {
    RenderCart(w, *cart);
    return;
  }
  view::Model m = view::Model::object();
  if (kind == LineChange::kChanged) {
    m["Changed"] = CartLineModel(*cart, index, true);
  } else {
    view::Model lines = view::Model::array();
    lines.push_back(CartLineModel(*cart, index));
    m["Appended"] = Include("partials/cart_append.html", {{"Lines", std::move(lines)}});
  }
  // The footer goes with either kind of patch, because a changed or added line can move the
  // totals.
  m["Footer"] = CartFooterModel(PreviewTotals(*cart), CartShowsPayment(*cart), true);
  // Everything in the answer goes out of band; the panel itself stays as it is.
  w.Set("HX-Reswap", "none");
  view::RenderTemplate(w, "partials/cart_change.html", m);
}

// Works out what the add did by comparing line counts, since the service returns only the
// resulting cart. Going from 3 lines to 4 means the line at index 3 is new; an unchanged count
// means an existing line may have taken the units.
void POSHandler::RenderCartAdd(const server::Request& r, server::Response& w,
                               const Result<service::Cart>& cart, const std::string& product_id,
                               size_t lines_before) {
  // A failed result must leave here too, as the code below reads the cart without checking it
  // again.
  if (!cart || lines_before == 0) {
    // The first line replaces the empty cart's picture: the whole panel.
    RenderCartResult(w, cart);
    return;
  }
  const size_t lines = cart->items.size();
  if (lines == lines_before + 1) {
    RenderCartChange(r, w, cart, LineChange::kAppended, lines - 1);
    return;
  }
  if (lines == lines_before) {
    for (size_t i = 0; i < lines; ++i) {
      // The first line that takes more units of this product is the one redrawn; if none does, the
      // whole panel is sent.
      if (service::TakesMoreUnitsOf(cart->items[i], product_id)) {
        RenderCartChange(r, w, cart, LineChange::kChanged, i);
        return;
      }
    }
  }
  RenderCart(w, *cart);
}

void POSHandler::RenderNormalProductArea(server::Response& w, const server::Request& r,
                                         const service::Cart& cart, const std::string& notice) {
  // Loaded before anything is drawn, so a failed catalogue read answers 500 alone and not half a
  // screen.
  auto landing = LoadCatalogLanding(r);
  if (!landing) {
    w.Error(landing.error().Message(), 500);
    return;
  }
  const auto& sel = landing->selection;
  // Passing the categories already loaded saves a second catalogue read.
  CardLookups lookups = LoadCardLookups(&sel.categories);
  // The rules hold pointers into lookups, so lookups must stay alive until ProductsModel has run.
  CardRules rules{&lookups.factor_skus, &lookups.assistant_cat_ids, &lookups.assistant_product_ids};
  view::Model m = view::Model::object();
  m["Cart"] = CartPartialModel(PreviewCart(cart), deps_.tema, notice);
  m["CategoryBar"] = Include("partials/categories.html",
                             CategoriesModel(sel.categories, sel.landing_id, sel.show_all));
  m["ProductGrid"] = Include(
      "partials/products.html",
      ProductsModel(landing->page.products, rules, "No hay productos", landing->page.more_url));
  view::RenderTemplate(w, "partials/normal_product_area.html", m);
}

POSHandler::CardLookups POSHandler::LoadCardLookups(const std::vector<domain::Category>* known) {
  return CardLookups{FactorSKUs(), AssistantCatIDs(known), AssistantProductIDs()};
}

// A missing service and a failed read both give an empty map, so the cards can still be drawn.
std::map<std::string, money::Amount> POSHandler::FactorSKUs() {
  if (!deps_.ice_surcharge) return {};
  auto skus = deps_.ice_surcharge->FactorSKUs();
  return skus ? *skus : std::map<std::string, money::Amount>{};
}

// Uses the caller's categories when known is given and reads them from the catalogue only when it
// is null. Without assistants, or when a read fails, the set is empty and the page goes on.
std::set<std::string> POSHandler::AssistantCatIDs(const std::vector<domain::Category>* known) {
  std::set<std::string> ids;
  if (!deps_.assistants) return ids;
  auto set = deps_.assistants->Current();
  if (!set) return ids;
  // Declared outside the branch because known may point into it during the loop below.
  Result<std::vector<domain::Category>> read = std::vector<domain::Category>{};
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
    // A disabled assistant adds none of its products.
    if (!a.enabled) continue;
    for (const auto& id : a.trigger.product_ids) {
      // Ids are trimmed and blank ones dropped; the set then merges repeats, so " 12 " and "12"
      // give one entry.
      std::string trimmed = text::Trim(id);
      if (!trimmed.empty()) ids.insert(std::move(trimmed));
    }
  }
  return ids;
}

}  // namespace pos::handler
