#pragma once
// The selling screen's handler: the page /pos, the catalogue partials, the barcode scan and
// every cart request. The till has one cart, kept by the cart service under "default". The
// routes check no login session and no method: each answers whatever method it gets.
//
// Construction: fill POSHandlerDeps (the required services, then the optional ones), build the
// handler, call AttachAuth when a login service exists, then RegisterRoutes on the router.
// Other screens reuse the handler's helpers (RequireShift, RenderCart, ...) and may add
// templates of their own to the page with AddPageInclude before serving starts; each is given
// the services it uses itself. The preparation assistant's screen takes over, through
// SetPreparationDoor, every product an assistant makes that comes in by a scan or an add.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "buildinfo/buildinfo.h"
#include "config/assistants.h"
#include "config/store.h"
#include "config/tema.h"
#include "core/checkout/ports.h"
#include "domain/catalog.h"
#include "domain/repositories.h"
#include "domain/shifts.h"
#include "handler/common/view/view.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"
#include "service/cart/cart_service.h"
#include "service/catalog/catalog_service.h"
#include "service/promo/pricing_pipeline.h"
#include "service/promo/promotion_engine.h"
#include "service/shift/shift_service.h"

namespace pos::handler {

// The key of the till's only cart.
inline constexpr char kCartKey[] = "default";
inline constexpr char kShowAllCookie[] = "pos-show-all-category-button";
inline constexpr char kNoShiftMessage[] = "Debe abrir una jornada antes de agregar productos";
// Product cards shown at once; "Ver más" brings the next ones.
inline constexpr int64_t kCatalogPageSize = 60;

// Addresses the page links to. None may name a public host by default: the till must keep
// selling when the internet is down.
struct PageSettings {
  std::string htmx_src = "/static/vendor/htmx.min.js";
  std::string maker_site_url;  // the status bar's maker logo links here when set
  std::string contact_url;     // the status bar's messaging contact link, when set
};

struct POSHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;  // read at every request
  config::TemaConfig tema;
  std::shared_ptr<service::CatalogService> catalog;
  std::shared_ptr<service::CartService> cart;
  std::shared_ptr<checkout::Service> sales;  // next folio and folio information
  std::shared_ptr<service::ShiftService> shift;
  std::shared_ptr<domain::CustomerRepository> customers;
  // Optional: no automatic-promotion preview without it.
  std::shared_ptr<const service::PromotionEngine> promo;
  // The checkout's own pricing steps, through which every cart panel is previewed. Optional:
  // without it the handler builds its own over `promo`.
  std::shared_ptr<const service::PricingPipeline> pricing;
  // Optional: without it nothing is sold by factor and the factor base is the product price.
  std::shared_ptr<domain::IceCreamSurchargeRepository> ice_surcharge;
  // Optional: without it no product opens the preparation assistant.
  std::shared_ptr<config::AssistantsStore> assistants;
  buildinfo::Info build;
  PageSettings page;
};

// A product priced by bars for the preparation assistant.
struct CompositePrice {
  domain::Product product;  // a copy; the stored product is never changed
  std::string detail;       // "1.5 barras × $2.500"
  bool found = false;
};

class POSHandler {
 public:
  explicit POSHandler(POSHandlerDeps deps);

  // Optional: the login service that reads a request's session. Without it every request
  // counts as not logged in (role cajero). Call before serving.
  void AttachAuth(std::shared_ptr<const server::SessionSource> auth);
  // A template included at the end of the page (scripts, dialogs and notices of other screens:
  // payment progress, ...), with the page's keys Config and Cart and, when `keys` is given, the
  // keys it gives for the request (includes see nothing else). Call before serving.
  using PageIncludeKeys = std::function<view::Model(const server::Request&)>;
  void AddPageInclude(std::string template_name, PageIncludeKeys keys = {});
  // Answers a scan or an add of `product` when an assistant makes it (true: the answer is
  // written); false leaves the product to be added as a line. Without one every product is.
  // Set before serving.
  using PreparationDoor = std::function<bool(const server::Request&, server::Response&,
                                             const domain::Product& product)>;
  void SetPreparationDoor(PreparationDoor door);

  // "/", "/pos", the catalogue partials, the barcode scan, the cart and customer routes.
  Status RegisterRoutes(server::Router& mux);

  // --- Routes -------------------------------------------------------------------------------
  void Home(const server::Request& r, server::Response& w);
  void POS(const server::Request& r, server::Response& w);
  void Categories(const server::Request& r, server::Response& w);
  void Products(const server::Request& r, server::Response& w);
  // The next page of cards (category_id, offset), ending in the next "Ver más" button.
  void MoreProducts(const server::Request& r, server::Response& w);
  void Search(const server::Request& r, server::Response& w);
  void BarcodeScan(const server::Request& r, server::Response& w);

  void CartAdd(const server::Request& r, server::Response& w);
  void CartFactorPrompt(const server::Request& r, server::Response& w);
  void CartFactorAdd(const server::Request& r, server::Response& w);
  void CartRemove(const server::Request& r, server::Response& w);
  void CartUpdate(const server::Request& r, server::Response& w);
  void CartDuplicate(const server::Request& r, server::Response& w);
  void CartClear(const server::Request& r, server::Response& w);
  void CartView(const server::Request& r, server::Response& w);
  void CartSetCustomer(const server::Request& r, server::Response& w);
  void CustomerSearch(const server::Request& r, server::Response& w);

  // --- Helpers for the other screens of the till -------------------------------------------
  std::optional<server::Session> CurrentSession(const server::Request& r) const;
  static bool ShowAllCategoryButtonEnabled(const server::Request& r);
  // True when this terminal has no open shift (or it cannot be read): the error box is then
  // already written and the caller stops.
  bool RequireShift(server::Response& w);
  // The cart panel (partials/cart.html) of the preview of `cart`, with `notice` said once.
  void RenderCart(server::Response& w, const service::Cart& cart, const std::string& notice = "");
  // A copy of the cart priced as the checkout prices it with no payment method chosen: the
  // same subtotal, discount and total, the discount told apart into the screen's own (manual
  // or promo code) and the automatic promotions. The stored cart is never changed.
  service::Cart PreviewCart(const service::Cart& cart) const;
  // The same preview without the lines: only its totals and promotions are filled.
  service::Cart PreviewTotals(const service::Cart& cart) const;
  // The cart panel (out of band) with a fresh category bar and product grid, for answers that
  // give the product area back.
  void RenderNormalProductArea(server::Response& w, const server::Request& r,
                               const service::Cart& cart, const std::string& notice = "");

  struct CategorySelection {
    std::vector<domain::Category> categories;
    std::string landing_id;
    bool show_all = false;
  };
  Result<CategorySelection> LoadCategorySelection(const server::Request& r);
  struct CatalogPage {
    std::vector<domain::Product> products;  // at most kCatalogPageSize
    std::string more_url;                   // the next page's address; empty on the last page
  };
  // The page from `offset` on of the category, or of every product when `category_id` is empty.
  Result<CatalogPage> LoadCatalogPage(const std::string& category_id, int64_t offset);
  struct CatalogLanding {
    CategorySelection selection;
    CatalogPage page;
  };
  Result<CatalogLanding> LoadCatalogLanding(const server::Request& r);

  std::map<std::string, money::Amount> FactorSKUs();
  // `known`: the categories the request already read (nullptr: read them).
  std::set<std::string> AssistantCatIDs(const std::vector<domain::Category>* known = nullptr);
  std::set<std::string> AssistantProductIDs();

  // The base a factor multiplies, as a sale charges it (whole pesos).
  money::Amount FactorBaseFor(const domain::Product& product);
  CompositePrice CompositeFactorBase(const domain::Product& product, int64_t half_bar_units);
  int64_t CurrentCompositeBaseBarUnits() const;

  std::shared_ptr<const config::Config> Config() const { return deps_.cfg->Current(); }

 private:
  // Which kind of card each product gets, worked out once per request.
  struct CardLookups {
    std::map<std::string, money::Amount> factor_skus;
    std::set<std::string> assistant_cat_ids;
    std::set<std::string> assistant_product_ids;
  };
  CardLookups LoadCardLookups(const std::vector<domain::Category>* known = nullptr);
  void RenderProducts(server::Response& w, const std::vector<domain::Product>& products,
                      const std::string& more_url = "");
  void RenderCartResult(server::Response& w, const Result<service::Cart>& cart);
  // Which lines of the cart panel a change touched: the answer redraws only those and the
  // totals, out of band, where the page's panel can take that.
  enum class LineChange { kWhole, kChanged, kAppended };
  // A tab that showed another state of the cart than the one just changed (another tab
  // changed it meanwhile) gets the whole panel.
  void RenderCartChange(const server::Request& r, server::Response& w,
                        const Result<service::Cart>& cart, LineChange kind, size_t index);
  // The answer to an add of `product`, the cart having had `lines_before` lines.
  void RenderCartAdd(const server::Request& r, server::Response& w,
                     const Result<service::Cart>& cart, const std::string& product_id,
                     size_t lines_before);
  void PriceInto(const service::Cart& cart, service::Cart& preview) const;
  // True when the preparation door took the product and answered.
  bool OpenedAsPreparation(const server::Request& r, server::Response& w,
                           const domain::Product& product);

  // The 405 a path's own routes give a method they do not take: the methods they take
  // ("GET, HEAD, POST", empty when no route but the catch-all takes the path) and the text
  // the first of them was registered with.
  struct Refusal {
    std::string allow;
    std::string text;
  };
  Refusal OtherMethodsOn(const std::string& path) const;

  POSHandlerDeps deps_;
  std::shared_ptr<const server::SessionSource> auth_;
  // The router the routes went to: Home tells a known path asked with the wrong method from an
  // unknown path. It outlives the handler's routes.
  const server::Router* mux_ = nullptr;
  struct PageInclude {
    std::string name;
    PageIncludeKeys keys;
  };
  std::vector<PageInclude> page_includes_;
  PreparationDoor preparation_door_;
};

}  // namespace pos::handler
