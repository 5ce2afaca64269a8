// The ice-cream surcharge prices: per size of a preparation base, and the base price of
// products sold by decimal quantity ("factor").
#include "base/text.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/catalog/catalog_admin.h"

namespace pos::handler::admin_catalog {

namespace {

constexpr std::string_view kSection = "icecream_surcharges";
constexpr std::string_view kInvalidPair = "Error: SKU o tamaño inválido";

// The repository must be there and the form readable; otherwise answered here.
bool Usable(const server::Request& r, server::Response& w,
            const std::shared_ptr<domain::IceCreamSurchargeRepository>& repo) {
  if (!repo) {
    screen::PlainError(w, 503, "surcharge repo unavailable");
    return false;
  }
  if (screen::FormUnreadable(r)) {
    screen::PlainError(w, 400, screen::kFormUnreadableText);
    return false;
  }
  return true;
}

void Answer(const server::Request& r, server::Response& w, const Status& st,
            std::string_view success) {
  admin::RedirectToSection(r, w, kSection,
                           st ? std::string(success) : admin::ErrorMessage(st.error().Message()));
}

}  // namespace

void CatalogAdmin::IceCreamSurchargeSave(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w) || !Usable(r, w, deps_.surcharges)) return;
  const std::string sku = text::Trim(r.FormValue("sku"));
  const std::string size = text::ToLower(text::TrimSpace(r.FormValue("size")));
  if (sku.empty() || (admin::ParseSizeProfile(size).empty() && size != "factor")) {
    return admin::RedirectToSection(r, w, kSection, kInvalidPair);
  }
  // A blank or zero price removes the pair; one that does not read is refused, never taken
  // for zero (which would remove it).
  auto price = screen::ParsePriceField(r.FormValue("price"));
  if (!price) return Answer(r, w, Fail(price.error()), "");
  if (price->IsZero()) {
    return Answer(r, w, deps_.surcharges->Delete(sku, size), "Sobrecargo eliminado");
  }
  Answer(r, w, deps_.surcharges->Upsert(sku, size, *price), "Sobrecargo guardado");
}

void CatalogAdmin::IceCreamSurchargeDelete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w) || !Usable(r, w, deps_.surcharges)) return;
  const std::string sku = text::Trim(r.FormValue("sku"));
  const std::string size = text::ToLower(text::TrimSpace(r.FormValue("size")));
  if (sku.empty() || size.empty()) return admin::RedirectToSection(r, w, kSection, kInvalidPair);
  Answer(r, w, deps_.surcharges->Delete(sku, size), "Sobrecargo eliminado");
}

}  // namespace pos::handler::admin_catalog
