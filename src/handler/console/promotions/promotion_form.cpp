#include "handler/console/promotions/promotion_form.h"

#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "service/promo/default_catalog.h"

namespace pos::handler::admin_promotions {

Status ReadPromotionForm(const server::Request& r, domain::Promotion& p) {
  using screen::FormCheckbox;
  using screen::FormInt;
  p.name = r.FormValue("name");
  p.type = r.FormValue("type");
  p.value = FormInt(r, "value");
  p.buy_quantity = FormInt(r, "buy_quantity");
  p.get_quantity = FormInt(r, "get_quantity");
  p.promo_code = r.FormValue("promo_code");
  p.payment_method = r.FormValue("payment_method");
  p.days_of_week = r.FormValue("days_of_week");
  p.time_start = r.FormValue("time_start");
  p.time_end = r.FormValue("time_end");
  auto min_amount = screen::ParsePriceField(r.FormValue("min_amount"), "Monto mínimo");
  auto max_discount = screen::ParsePriceField(r.FormValue("max_discount"), "Descuento máximo");
  if (min_amount) p.min_amount = *min_amount;
  if (max_discount) p.max_discount = *max_discount;
  p.product_ids = r.FormValue("product_ids");
  p.category_ids = r.FormValue("category_ids");
  p.is_active = FormCheckbox(r, "is_active");
  p.priority = FormInt(r, "priority");
  p.stackable = FormCheckbox(r, "stackable");
  p.apply_mode = admin::ParsePromoApplyMode(r.FormValue("apply_mode"));
  p.exclude_addons = FormCheckbox(r, "exclude_addons");
  p.applies_to = admin::ParsePromoAppliesTo(r.FormValue("applies_to"));
  p.usage_limit = FormInt(r, "usage_limit");
  p.usage_limit_per_customer = FormInt(r, "usage_limit_per_customer");
  p.require_vip = FormCheckbox(r, "require_vip");
  p.exclude_with = r.FormValue("exclude_with");
  p.valid_from = admin::ParsePromoDate(r.FormValue("valid_from"), false);
  p.valid_until = admin::ParsePromoDate(r.FormValue("valid_until"), true);
  if (!min_amount) return std::unexpected(min_amount.error());
  if (!max_discount) return std::unexpected(max_discount.error());
  return Ok();
}

Status CheckPromotionFormDates(const server::Request& r) {
  if (auto st = admin::CheckPromoDate(r.FormValue("valid_from"), false); !st) return st;
  return admin::CheckPromoDate(r.FormValue("valid_until"), true);
}

void ApplyNewPromotionValidity(domain::Promotion& p, const Time& now) {
  if (p.valid_from.IsZero()) p.valid_from = now;
  if (p.valid_until.IsZero()) p.valid_until = service::PlusOneYear(now);
}

}  // namespace pos::handler::admin_promotions
