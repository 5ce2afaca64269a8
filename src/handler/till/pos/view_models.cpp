/*
 * Turns carts, products, categories, payment methods, configuration and folio data into the models
 * the templates read. A model that goes through Include carries its template's name, so a parent
 * nests a partial as a plain value: CartPartialModel holds CartLineModel lines and one
 * CartFooterModel. The functions keep no state between calls. The footer shows discounts,
 * promotions and method totals as it finds them, so its cart must first go through PreviewCart or
 * PreviewTotals.
 */
#include "handler/till/pos/view_models.h"

#include "base/json.h"
#include "core/checkout/preparation.h"
#include "domain/base_bars.h"
#include "domain/payment_catalog.h"
#include "handler/till/pos/colors.h"
#include "server/http.h"
#include "service/cart/line_factory.h"

namespace pos::handler {

namespace {

// An amount that could not be computed is shown as 0, so one bad line does not stop the panel from
// being drawn.
int64_t Money(const Result<money::Amount>& a) {
  return a ? a->Value() : 0;
}

// `index` must be below cart.items.size(), as nothing here checks it. The model names the line by
// its position in the cart, so it holds only for the cart state it was built from.
view::Model ItemModel(const service::Cart& cart, size_t index) {
  const checkout::CartItem& item = cart.items[index];
  const int64_t i = static_cast<int64_t>(index);
  const bool configuring = cart.composite_ctx && cart.composite_ctx->item_index == i;
  view::Model m = view::Model::object();
  m["Index"] = i;
  m["Name"] = item.product_name;
  m["UnitPrice"] = item.unit_price.Value();
  m["Quantity"] = item.quantity;
  // Plain arithmetic with no lower bound: a quantity of 1 gives QtyMinus 0.
  m["QtyMinus"] = item.quantity - 1;
  m["QtyPlus"] = item.quantity + 1;
  m["LineTotal"] = Money(item.LineTotal());
  m["IsComposite"] = item.is_composite;
  m["Configuring"] = configuring;
  // A line left short of its base (its preparation given up half-way) is no product yet.
  m["Unfinished"] = !configuring && !checkout::Prepared(item);
  m["Notes"] = item.notes;
  view::Model children = view::Model::array();
  for (const auto& child : item.children) {
    view::Model c = view::Model::object();
    c["ItemIndex"] = i;
    c["ShowQty"] = child.EffectiveQuantity() > 1;
    c["Qty"] = child.EffectiveQuantity();
    c["Name"] = child.product_name;
    const bool has_detail = !child.price_detail.empty();
    // Exactly one of HasDetail, IsBaseBars and ShowLineTotal is true for a child. A price detail
    // wins even for a base component; a base without one shows its bars, and any other child shows
    // its line total.
    const bool base_bars = !has_detail && child.category_role == "base";
    c["HasDetail"] = has_detail;
    c["PriceDetail"] = child.price_detail;
    c["Price"] = child.price.Value();
    c["IsBaseBars"] = base_bars;
    // The bars are kept on the parent line, not on the child, so this is filled for every child
    // and means something only where IsBaseBars is true.
    c["BarUnits"] = domain::BaseComponentBarUnits(item.base_bar_units);
    c["ShowLineTotal"] = !has_detail && !base_bars;
    c["LineTotal"] = Money(child.LineTotal());
    // An addon cannot be taken off from the panel while its line is still being configured.
    c["RemovableAddon"] = child.category_role == "addon" && !configuring;
    c["AddonProductIDQ"] = server::QueryEscape(child.product_id);
    children.push_back(std::move(c));
  }
  m["Children"] = std::move(children);
  return m;
}

}  // namespace

// The order of the tests decides: a composite whose SKU also has a factor price is a preparation,
// not a factor card. A null set in `rules` switches its test off, so with none given only the
// composite type is told apart from plain products.
CardKind CardKindOf(const domain::Product& p, const CardRules& rules) {
  if (p.type == domain::kProductTypeComposite ||
      (rules.assistant_cat_ids && rules.assistant_cat_ids->contains(p.category_id)) ||
      (rules.assistant_product_ids && rules.assistant_product_ids->contains(p.id))) {
    return CardKind::kPreparation;
  }
  if (rules.factor_skus && rules.factor_skus->contains(p.sku)) return CardKind::kFactor;
  return CardKind::kPlain;
}

// An empty `selected_id` stands for the whole catalogue: AllActive is then true and no category is
// active, not even one whose own id is empty.
view::Model CategoriesModel(const std::vector<domain::Category>& categories,
                            const std::string& selected_id, bool show_all) {
  view::Model list = view::Model::array();
  for (const auto& c : categories) {
    view::Model m = view::Model::object();
    m["ID"] = c.id;
    m["IDQ"] = server::QueryEscape(c.id);
    m["Name"] = c.name;
    m["Color"] = SafeColor(c.color);
    m["Active"] = !selected_id.empty() && c.id == selected_id;
    list.push_back(std::move(m));
  }
  view::Model m = view::Model::object();
  m["Categories"] = std::move(list);
  m["SelectedCategoryID"] = selected_id;
  m["AllActive"] = selected_id.empty();
  m["ShowAllCategoryButton"] = show_all;
  return m;
}

// Wrapped in its own template so the same cards serve both inside ProductsModel and alone.
// `more_url` is passed on as it is, empty on the last page.
view::Model ProductCardsModel(const std::vector<domain::Product>& products, const CardRules& rules,
                              const std::string& more_url) {
  view::Model list = view::Model::array();
  for (const auto& p : products) {
    view::Model m = view::Model::object();
    CardKind kind = CardKindOf(p, rules);
    m["ID"] = p.id;
    m["IDQ"] = server::QueryEscape(p.id);
    m["Name"] = p.name;
    m["Price"] = service::LinePrice(p.price).Value();  // what the cart will charge
    m["Color"] = SafeColor(p.color);
    m["IsPreparation"] = kind == CardKind::kPreparation;
    m["IsFactor"] = kind == CardKind::kFactor;
    m["IsPlain"] = kind == CardKind::kPlain;
    list.push_back(std::move(m));
  }
  view::Model m = view::Model::object();
  m["Products"] = std::move(list);
  m["MoreURL"] = more_url;
  return Include("partials/product_cards.html", std::move(m));
}

// Products is only a flag here, choosing between the cards and EmptyText; the product list itself
// sits inside Cards under the same key.
view::Model ProductsModel(const std::vector<domain::Product>& products, const CardRules& rules,
                          const std::string& empty_text, const std::string& more_url) {
  view::Model m = view::Model::object();
  m["Products"] = !products.empty();
  m["Cards"] = ProductCardsModel(products, rules, more_url);
  m["EmptyText"] = empty_text;
  return m;
}

// Category "7" at offset 60 gives /pos/products/more?category_id=7&offset=60. With an empty
// category the parameter is left out, and LoadCatalogPage reads an empty category as every
// product.
std::string MoreProductsURL(const std::string& category_id, int64_t offset) {
  std::string url = "/pos/products/more?";
  if (!category_id.empty()) url += "category_id=" + server::QueryEscape(category_id) + "&";
  return url + "offset=" + std::to_string(offset);
}

view::Model TemaModel(const config::TemaConfig& tema) {
  view::Model m = view::Model::object();
  m["LogoURL"] = tema.logo_url;
  m["LogoSmallURL"] = tema.logo_small_url;
  m["LogoAlt"] = tema.logo_alt;
  m["LogoDetalleURL"] = tema.logo_detalle_url;
  m["LogoQueltURL"] = tema.logo_quelt_url;
  // The cart uses the detail logo and falls back to the main one when no detail logo is set.
  m["CartLogoURL"] = tema.logo_detalle_url.empty() ? tema.logo_url : tema.logo_detalle_url;
  return m;
}

view::Model PageConfigModel(const config::Config& cfg) {
  view::Model m = view::Model::object();
  m["Branding"] = {{"AppTitle", cfg.branding.app_title},
                   {"SubTitle", cfg.branding.sub_title},
                   {"ClientName", cfg.branding.client_name}};
  m["Company"] = {{"LocalCode", cfg.company.local_code},
                  {"TaxID", cfg.company.tax_id},
                  {"Name", cfg.company.name}};
  m["Terminal"] = {{"Name", cfg.terminal.name}};
  m["Keyboard"] = {{"NumericEnabled", cfg.keyboard.numeric_enabled},
                   {"TextEnabled", cfg.keyboard.text_enabled},
                   {"AnyEnabled", cfg.keyboard.numeric_enabled || cfg.keyboard.text_enabled}};
  // The script repeats the catalogue check only with auto sync; below 60 s counts as 300 s.
  int64_t interval = cfg.cloud.sync_interval_seconds;
  // An interval of 30 gives SyncInterval 30 and SyncIntervalEffective 300, while 60 stays 60 in
  // both.
  m["Cloud"] = {{"AutoSync", cfg.cloud.auto_sync},
                {"SyncInterval", cfg.cloud.sync_interval_seconds},
                {"SyncIntervalEffective", interval < 60 ? 300 : interval}};
  return m;
}

namespace {

// An index outside the lines counts as not configuring, as in CurrentCompositeBaseBarUnits, so a
// leftover context cannot hold back payment. The sign is tested before the cast to size_t.
bool Configuring(const service::Cart& cart) {
  if (!cart.composite_ctx) return false;
  const int64_t i = cart.composite_ctx->item_index;
  return i >= 0 && static_cast<size_t>(i) < cart.items.size();
}

// The totals part of the cart's keys, shared by the page's Cart and the cart's footer.
void AddTotals(view::Model& m, const service::Cart& cart, bool show_payment) {
  m["Subtotal"] = cart.subtotal.Value();
  m["Discount"] = cart.discount.Value();
  m["PromoCode"] = cart.promo_code;
  // The discount row names the code only while the code's discount is the one that applies.
  m["DiscountCode"] =
      cart.discount_origin == checkout::DiscountOrigin::kPromoCode ? cart.promo_code : "";
  // The code the cart holds, with its "Quitar", even while it grants nothing yet.
  m["HeldCode"] = cart.discount_origin == checkout::DiscountOrigin::kManual ? "" : cart.promo_code;
  // PriceInto leaves this empty once the code grants a discount.
  m["HeldCodeNeeds"] = cart.promo_code_needs;
  m["AutoDiscount"] = cart.auto_discount.Value();
  view::Model promos = view::Model::array();
  for (const auto& p : cart.auto_promotions) {
    promos.push_back({{"Name", p.name}, {"Amount", p.amount.Value()}});
  }
  // Two or more fold into one row that opens their detail: the lines keep the room.
  m["FoldPromotions"] = cart.auto_promotions.size() > 1;
  m["AutoPromotions"] = std::move(promos);
  m["Total"] = cart.total.Value();
  m["ShowPayment"] = show_payment;
}

}  // namespace

view::Model CartModel(const service::Cart& cart) {
  view::Model m = view::Model::object();
  view::Model items = view::Model::array();
  for (size_t i = 0; i < cart.items.size(); ++i) items.push_back(ItemModel(cart, i));
  m["HasItems"] = !cart.items.empty();
  m["Items"] = std::move(items);
  m["CustomerID"] = cart.customer_id;
  m["CustomerName"] = cart.customer_name;
  // The same condition as CartShowsPayment; change both together, or the page and the cart panel
  // will disagree on when payment is offered.
  AddTotals(m, cart, !cart.items.empty() && !Configuring(cart));
  // The page reopens the assistant of a line still being built.
  m["Configuring"] = Configuring(cart);
  return m;
}

// The Oob key is absent, not false, when the line is drawn as part of the whole panel. `index` has
// the same bound as in ItemModel.
view::Model CartLineModel(const service::Cart& cart, size_t index, bool out_of_band) {
  view::Model m = ItemModel(cart, index);
  if (out_of_band) m["Oob"] = true;
  return Include("partials/cart_line.html", std::move(m));
}

// `show_payment` is passed in because the preview may come from PreviewTotals, which has no lines:
// CartShowsPayment asked of that cart would always be false. The caller must work it out from the
// full cart.
view::Model CartFooterModel(const service::Cart& preview, bool show_payment, bool out_of_band,
                            const std::string& notice) {
  view::Model m = view::Model::object();
  AddTotals(m, preview, show_payment);
  // A bulk change's removals first: they explain the total the panel now shows.
  std::string said = preview.removals_notice;
  // The separator goes in only when both texts exist, so a lone notice has no stray full stop.
  if (!said.empty() && !notice.empty()) said += ". ";
  m["Notice"] = said + notice;
  // One button per method the preview offers; each carries the total it charges, and names it
  // when its method has its own price.
  std::vector<domain::PaymentMethodInfo> offered;
  for (const auto& entry : preview.method_totals) {
    offered.push_back(domain::LookupPaymentMethod(entry.first));
  }
  view::Model quick = PaymentMethodsModel(offered);
  // Each button starts from the preview's total and takes its method's own where the names match.
  // With a total of 1000 and a card entry of 950, the card button gets 950 and OwnTotal true, the
  // others 1000 and false.
  for (view::Model& button : quick) {
    money::Amount total = preview.total;
    for (const auto& [method, own] : preview.method_totals) {
      if (method == button["Method"].get<std::string>()) total = own;
    }
    button["Total"] = total.Value();
    button["TotalPesos"] = total.Pesos();
    // Compared in pesos, as the button shows it: a difference that Pesos() does not reflect leaves
    // the button without a total of its own.
    button["OwnTotal"] = total.Pesos() != preview.total.Pesos();
  }
  m["PaymentMethodsQuick"] = std::move(quick);
  // Tells which state of the cart this footer was drawn from. WithoutLines copies the version too,
  // so a footer redrawn from totals alone still carries it.
  m["CartVersion"] = static_cast<int64_t>(preview.version);
  if (out_of_band) m["Oob"] = true;
  return Include("partials/cart_footer.html", std::move(m));
}

// Needs the cart with its lines. Payment is held back while a line is being built, since its price
// and contents may still change.
bool CartShowsPayment(const service::Cart& cart) {
  return !cart.items.empty() && !Configuring(cart);
}

view::Model PaymentMethodsModel(const std::vector<domain::PaymentMethodInfo>& methods) {
  view::Model list = view::Model::array();
  for (const auto& pm : methods) {
    view::Model m = view::Model::object();
    m["Method"] = pm.method;
    m["Label"] = pm.label;
    m["Icon"] = pm.icon;
    m["Color"] = SafeColor(pm.color);
    m["Terminal"] = pm.terminal;
    // Text, not a boolean: a test for it must compare with "1", as "0" is a non-empty string.
    m["RequiresReference"] = pm.requires_reference ? "1" : "0";
    list.push_back(std::move(m));
  }
  return list;
}

view::Model CartPartialModel(const service::Cart& preview, const config::TemaConfig& tema,
                             const std::string& notice) {
  view::Model cart = view::Model::object();
  view::Model lines = view::Model::array();
  for (size_t i = 0; i < preview.items.size(); ++i) lines.push_back(CartLineModel(preview, i));
  cart["HasItems"] = !preview.items.empty();
  cart["Lines"] = std::move(lines);
  // The footer is not marked out of band because it is drawn in place, inside the panel. `preview`
  // must have its lines here, since they also decide whether payment is shown.
  cart["Footer"] = CartFooterModel(preview, CartShowsPayment(preview), false, notice);
  view::Model m = view::Model::object();
  m["Cart"] = std::move(cart);
  m["Tema"] = TemaModel(tema);
  return Include("partials/cart.html", std::move(m));
}

// Exactly one of Alert, Exhausted and Normal is true. Exhausted wins: with both flags set in
// `info`, Alert comes out false.
view::Model FolioInfoModel(const checkout::FolioInfoResult& info) {
  return {{"Current", info.current},
          {"RangeEnd", info.range_end},
          {"Remaining", info.remaining},
          {"RemainingPct", info.remaining_pct},
          {"AlertThresholdPct", info.alert_threshold_pct},
          {"Alert", info.alert && !info.exhausted},
          {"Exhausted", info.exhausted},
          {"Normal", !info.alert && !info.exhausted}};
}

view::Model BuildInfoModel(const buildinfo::Info& info) {
  return {{"Version", info.version},
          {"Commit", info.commit},
          {"BuildDate", info.build_date},
          {"Channel", info.channel}};
}

// Takes the model by value so callers can move theirs in. The model must be an object, and an
// "@template" key already in it is replaced.
view::Model Include(const std::string& name, view::Model model) {
  model["@template"] = name;
  return model;
}

}  // namespace pos::handler
