#pragma once
// The view models of the selling page and its partials. The templates are logic-less, so
// every condition the page shows is worked out here; catalogue values pass as plain values and
// are escaped by the template engine, colours through SafeColor first.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "buildinfo/buildinfo.h"
#include "config/config.h"
#include "config/tema.h"
#include "core/checkout/records.h"
#include "domain/catalog.h"
#include "domain/payments.h"
#include "handler/common/view/view.h"
#include "service/cart/cart.h"

namespace pos::handler {

// How a product card behaves when tapped.
enum class CardKind { kPreparation, kFactor, kPlain };

struct CardRules {
  const std::map<std::string, money::Amount>* factor_skus = nullptr;
  const std::set<std::string>* assistant_cat_ids = nullptr;
  const std::set<std::string>* assistant_product_ids = nullptr;
};
CardKind CardKindOf(const domain::Product& p, const CardRules& rules);

view::Model CategoriesModel(const std::vector<domain::Category>& categories,
                            const std::string& selected_id, bool show_all);
// The cards of one page of the catalogue grid; `more_url` (when not empty) is where the "Ver
// más" button at their end fetches the next page.
view::Model ProductCardsModel(const std::vector<domain::Product>& products, const CardRules& rules,
                              const std::string& more_url);
// The grid of partials/products.html around the cards of its first page.
view::Model ProductsModel(const std::vector<domain::Product>& products, const CardRules& rules,
                          const std::string& empty_text = "Sin resultados",
                          const std::string& more_url = "");
// The address of the page of cards from `offset` on: of the category, or of every product
// when `category_id` is empty.
std::string MoreProductsURL(const std::string& category_id, int64_t offset);
view::Model TemaModel(const config::TemaConfig& tema);
// Only the settings the page shows or its script needs; no credentials.
view::Model PageConfigModel(const config::Config& cfg);
view::Model CartModel(const service::Cart& cart);
view::Model PaymentMethodsModel(const std::vector<domain::PaymentMethodInfo>& methods);
// partials/cart.html with Cart, Tema and the quick payment buttons. `notice` is said once, in
// this answer's footer (what a change of the cart's discount replaced).
view::Model CartPartialModel(const service::Cart& preview, const config::TemaConfig& tema,
                             const std::string& notice = "");
// One line of the cart panel (partials/cart_line.html); out of band it replaces the line of
// the same position on the page.
view::Model CartLineModel(const service::Cart& cart, size_t index, bool out_of_band = false);
// The cart panel's totals and payment buttons (partials/cart_footer.html); `preview` needs
// only its totals.
view::Model CartFooterModel(const service::Cart& preview, bool show_payment,
                            bool out_of_band = false, const std::string& notice = "");
// The payment buttons show while the cart has lines and no composite line is being built.
bool CartShowsPayment(const service::Cart& cart);
view::Model FolioInfoModel(const checkout::FolioInfoResult& info);
view::Model BuildInfoModel(const buildinfo::Info& info);

// An include of `name` with the keys of `model`.
view::Model Include(const std::string& name, view::Model model);

}  // namespace pos::handler
