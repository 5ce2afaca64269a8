// The page, the category bar, the product grid, the search and the barcode scan.
#include "base/json.h"
#include "base/local_day.h"
#include "base/time.h"
#include "core/checkout/offered_methods.h"
#include "domain/payment_catalog.h"
#include "domain/roles.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/names.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "handler/till/pos/form_values.h"
#include "handler/till/pos/pos_handler.h"
#include "handler/till/pos/view_models.h"
#include "server/router.h"
#include "service/cart/scale_barcode.h"

namespace pos::handler {

namespace {
std::string JoinNonEmpty(std::initializer_list<std::string> parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// The zone's offset now and its changes in the year ahead, as "[[unix seconds, offset], ...]":
// the page's clock takes the offset of each moment from it (till_clock.js).
std::string ZoneChangesText(const Time& now) {
  std::string out = "[";
  for (const ZoneChange& c : LocalZoneChanges(now, Duration::Hours(24 * 400))) {
    if (out.size() > 1) out += ",";
    out += "[" + std::to_string(c.unix_seconds) + "," + std::to_string(c.offset_seconds) + "]";
  }
  return out + "]";
}
}  // namespace

Result<POSHandler::CategorySelection> POSHandler::LoadCategorySelection(const server::Request& r) {
  auto categories = deps_.catalog->ListCategories();
  if (!categories) return std::unexpected(categories.error());
  CategorySelection sel;
  sel.categories = std::move(*categories);
  sel.show_all = ShowAllCategoryButtonEnabled(r);
  if (!sel.show_all) {
    // The first category is the fallback; the first one with sort order 0 wins.
    for (const auto& c : sel.categories) {
      if (sel.landing_id.empty()) sel.landing_id = c.id;
      if (c.sort_order == 0) {
        sel.landing_id = c.id;
        break;
      }
    }
  }
  return sel;
}

Result<POSHandler::CatalogPage> POSHandler::LoadCatalogPage(const std::string& category_id,
                                                            int64_t offset) {
  if (offset < 0) offset = 0;
  // One more than a page tells whether another page follows.
  auto products =
      category_id.empty()
          ? deps_.catalog->ListProductsPage(offset, kCatalogPageSize + 1)
          : deps_.catalog->GetProductsByCategoryPage(category_id, offset, kCatalogPageSize + 1);
  if (!products) return std::unexpected(products.error());
  CatalogPage page;
  page.products = std::move(*products);
  if (page.products.size() > static_cast<size_t>(kCatalogPageSize)) {
    page.products.resize(static_cast<size_t>(kCatalogPageSize));
    page.more_url = MoreProductsURL(category_id, offset + kCatalogPageSize);
  }
  return page;
}

Result<POSHandler::CatalogLanding> POSHandler::LoadCatalogLanding(const server::Request& r) {
  auto sel = LoadCategorySelection(r);
  if (!sel) return std::unexpected(sel.error());
  CatalogLanding landing;
  landing.selection = std::move(*sel);
  if (landing.selection.show_all || !landing.selection.landing_id.empty()) {
    // With the show-all cookie the landing id is empty: every product.
    auto page = LoadCatalogPage(landing.selection.landing_id, 0);
    if (!page) return std::unexpected(page.error());
    landing.page = std::move(*page);
  }
  return landing;
}

POSHandler::Refusal POSHandler::OtherMethodsOn(const std::string& path) const {
  Refusal out;
  if (!mux_) return out;
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    auto match = mux_->Find(method, path);
    if (match.kind != server::Router::Match::Kind::kHandler || match.pattern == "/") continue;
    if (!out.allow.empty()) out.allow += ", ";
    out.allow += method;
    if (std::string_view(method) == "GET") out.allow += ", HEAD";
    if (out.text.empty()) out.text = match.refusal;
  }
  return out;
}

void POSHandler::Home(const server::Request& r, server::Response& w) {
  // Every path no other pattern takes comes here, also a state-changing route asked with GET or
  // HEAD (a link or an image on another page): that one is refused, never sent on to the page.
  if (Refusal refused = OtherMethodsOn(r.path); !refused.allow.empty()) {
    screen::MethodNotAllowed(w, refused.allow, refused.text);
    return;
  }
  w.Redirect(r, "/pos", 302);
}

void POSHandler::POS(const server::Request& r, server::Response& w) {
  auto landing = LoadCatalogLanding(r);
  if (!landing) {
    w.Error(landing.error().Message(), 500);
    return;
  }
  auto cfg = Config();
  service::Cart cart = deps_.cart->GetCart(kCartKey);
  std::optional<domain::Shift> shift = screen::OpenShiftOrNone(deps_.shift.get());
  int64_t next_folio = deps_.sales ? deps_.sales->PeekNextFolio() : 0;
  checkout::FolioInfoResult folio =
      deps_.sales ? deps_.sales->FolioInfo() : checkout::FolioInfoResult{};
  auto session = CurrentSession(r);
  std::string role = session ? session->role : std::string(domain::kRoleCajero);

  const auto& sel = landing->selection;
  CardLookups lookups = LoadCardLookups(&sel.categories);
  CardRules rules{&lookups.factor_skus, &lookups.assistant_cat_ids, &lookups.assistant_product_ids};

  view::Model m = view::Model::object();
  m["Config"] = PageConfigModel(*cfg);
  m["Tema"] = TemaModel(deps_.tema);
  m["BuildInfo"] = BuildInfoModel(deps_.build);
  m["HtmxSrc"] = deps_.page.htmx_src;
  // The footer clock shows the till's time in the till's zone, not the browser's.
  const Time clock = Time::Now().Local();
  m["ClockUnixMs"] = clock.UnixNano() / 1000000;
  m["ClockOffsetSeconds"] = static_cast<int64_t>(clock.Offset());
  m["ClockZoneChanges"] = ZoneChangesText(clock);
  m["MakerSiteURL"] = deps_.page.maker_site_url;
  m["ContactURL"] = deps_.page.contact_url;
  // A local code that is only the branch's id reads as the branch's name.
  m["HeaderTitle"] = JoinNonEmpty({cfg->branding.app_title, cfg->branding.sub_title,
                                   screen::BranchLabel(*cfg, cfg->company.local_code)},
                                  " / ");
  m["HeaderInfo"] =
      JoinNonEmpty({cfg->branding.client_name, cfg->company.tax_id, cfg->terminal.name}, " · ");
  m["CategoryBar"] = Include("partials/categories.html",
                             CategoriesModel(sel.categories, sel.landing_id, sel.show_all));
  m["ProductGrid"] = Include(
      "partials/products.html",
      ProductsModel(landing->page.products, rules, "Sin resultados", landing->page.more_url));
  m["SelectedCategoryID"] = sel.landing_id;
  m["ShowAllCategoryButton"] = sel.show_all;
  // The same totals as every later cart answer and as the checkout: a reload must not drop
  // the automatic promotions.
  const service::Cart preview = PreviewCart(cart);
  m["CartPanel"] = CartPartialModel(preview, deps_.tema);
  m["Cart"] = CartModel(preview);
  if (shift) {
    m["Shift"] = {{"ID", shift->id}, {"CashierID", shift->cashier_id}};
  } else {
    m["Shift"] = nullptr;
  }
  m["NextFolio"] = next_folio;
  m["FolioInfo"] = FolioInfoModel(folio);
  m["LoggedIn"] = session.has_value();
  m["UserName"] = session ? session->user : std::string();
  m["Role"] = role;
  m["RoleLabel"] = domain::RoleLabel(role);
  m["CanManage"] = domain::CanManage(role);
  m["CanAdminister"] = domain::CanAdminister(role);
  m["CanViewSalesPanel"] = domain::CanViewSalesPanel(role);
  m["CanBackupDatabase"] = domain::CanBackupDatabase(role);
  m["CanViewHistory"] = domain::CanViewSalesHistory(role);
  auto extra = checkout::OfferedMethods(deps_.sales.get(), domain::ExtraPaymentMethods());
  m["HasExtraPayments"] = !extra.empty();
  m["PaymentMethodsExtra"] = PaymentMethodsModel(extra);
  view::Model includes = view::Model::array();
  for (const auto& include : page_includes_) {
    // Extensions see the page's configuration and cart, as includes see no parent values.
    view::Model keys = include.keys ? include.keys(r) : view::Model::object();
    keys["Config"] = m["Config"];
    keys["Cart"] = m["Cart"];
    includes.push_back(Include(include.name, std::move(keys)));
  }
  m["PageIncludes"] = std::move(includes);
  view::RenderTemplate(w, "pos.html", m);
}

void POSHandler::Categories(const server::Request& r, server::Response& w) {
  auto sel = LoadCategorySelection(r);
  if (!sel) {
    w.Error(sel.error().Message(), 500);
    return;
  }
  view::RenderTemplate(w, "partials/categories.html",
                       CategoriesModel(sel->categories, sel->landing_id, sel->show_all));
}

void POSHandler::RenderProducts(server::Response& w, const std::vector<domain::Product>& products,
                                const std::string& more_url) {
  CardLookups lookups = LoadCardLookups();
  CardRules rules{&lookups.factor_skus, &lookups.assistant_cat_ids, &lookups.assistant_product_ids};
  view::RenderTemplate(w, "partials/products.html",
                       ProductsModel(products, rules, "Sin resultados", more_url));
}

void POSHandler::Products(const server::Request& r, server::Response& w) {
  std::string category_id = r.Query("category_id");
  Result<CatalogPage> page = CatalogPage{};
  if (!category_id.empty()) {
    page = LoadCatalogPage(category_id, 0);
  } else {
    // "Todos" asks without a category: it shows everything only with the show-all cookie.
    auto landing = LoadCatalogLanding(r);
    if (landing) {
      page = std::move(landing->page);
    } else {
      page = std::unexpected(landing.error());
    }
  }
  if (!page) {
    w.Error(page.error().Message(), 500);
    return;
  }
  RenderProducts(w, page->products, page->more_url);
}

void POSHandler::MoreProducts(const server::Request& r, server::Response& w) {
  std::string category_id = r.Query("category_id");
  // Without a category the next page is of every product, which only the show-all cookie
  // shows; without it there is nothing more.
  if (category_id.empty() && !ShowAllCategoryButtonEnabled(r)) {
    view::RenderTemplate(w, "partials/product_cards.html", ProductCardsModel({}, CardRules{}, ""));
    return;
  }
  auto page = LoadCatalogPage(category_id, ParseIndexOrZero(r.Query("offset")));
  if (!page) {
    w.Error(page.error().Message(), 500);
    return;
  }
  CardLookups lookups = LoadCardLookups();
  CardRules rules{&lookups.factor_skus, &lookups.assistant_cat_ids, &lookups.assistant_product_ids};
  view::RenderTemplate(w, "partials/product_cards.html",
                       ProductCardsModel(page->products, rules, page->more_url));
}

void POSHandler::Search(const server::Request& r, server::Response& w) {
  const std::string q = screen::SearchQuery(r);
  auto products = q.empty() ? deps_.catalog->ListProducts() : deps_.catalog->SearchProducts(q);
  if (!products) {
    w.Error(products.error().Message(), 500);
    return;
  }
  RenderProducts(w, *products);
}

void POSHandler::BarcodeScan(const server::Request& r, server::Response& w) {
  if (RequireShift(w)) return;
  std::string code = r.FormValue("code");
  if (code.empty()) {
    w.Error("Falta el código de barras", 400);
    return;
  }
  auto cfg = Config();
  if (auto label = service::ParseScaleBarcode(code, cfg->scale)) {
    // A label whose product is unknown may still be a plain barcode: fall through.
    if (auto product = deps_.catalog->GetProductByBarcode(label->lookup_code); product) {
      // A label printed with nothing on the plate would sell the product for nothing.
      if (label->grams <= 0) {
        view::RenderError(w, "Etiqueta de balanza sin peso: " + code);
        return;
      }
      if (OpenedAsPreparation(r, w, *product)) return;
      RenderCartResult(w, deps_.cart->AddWeightedItem(kCartKey, *product, label->grams,
                                                      cfg->scale.weight_divisor));
      return;
    }
  }
  auto product = deps_.catalog->GetProductByBarcode(code);
  if (!product) {
    // A switched-off product's code is told as its tile tells it (the cart stays, and says
    // why), not as a code nobody knows.
    if (auto any = deps_.catalog->GetProductByBarcodeIncludingInactive(code)) {
      if (auto sellable = service::CheckSellable(*any); !sellable) {
        RenderCart(w, deps_.cart->GetCart(kCartKey), sellable.error().Message());
        return;
      }
    }
    view::RenderError(w, "Producto no encontrado para código: " + code);
    return;
  }
  // A scanned cup opens its preparation, as a tap on its card does.
  if (OpenedAsPreparation(r, w, *product)) return;
  RenderCartResult(w, deps_.cart->AddItem(kCartKey, *product, 1, {}, {}, ""));
}

}  // namespace pos::handler
