/*
 * Turns a posted promotion form into a domain::Promotion, in steps that the caller combines.
 * ReadPromotionForm fills the record but does not report a bad date; CheckPromotionFormDates looks
 * at the same two fields and gives that refusal. ApplyNewPromotionValidity fills the dates still
 * at zero, so it only makes sense after the form has been read.
 */
#include "handler/console/promotions/promotion_form.h"

#include "core/checkout/promotion_bounds.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "service/promo/default_catalog.h"

namespace pos::handler::admin_promotions {

// Reads to the end even after a bad field, so on a refusal the record is a mix of new values and
// the old ones of the fields that failed. It should not be stored then.
Status ReadPromotionForm(const server::Request& r, domain::Promotion& p) {
  using screen::FormCheckbox;
  namespace fields = screen::fields;
  // Each figure that reads is applied; the first that does not refuses the form. A blank
  // figure is 0, as an unset one is.
  Status figures = Ok();
  // The test on figures keeps the first error: if both the value and the priority are bad, the one
  // for the value is returned.
  auto figure = [&](const screen::FigureField& field, int64_t& into) {
    auto v = screen::ReadFigureField(r, field, 0);
    if (v) {
      into = *v;
    } else if (figures) {
      figures = std::unexpected(v.error());
    }
  };
  p.name = r.FormValue("name");
  p.type = r.FormValue("type");
  // Depends on p.type being assigned just above; read earlier, an edit that changes the type would
  // have its value read by the rule of the old one.
  figure(checkout::PromotionValueIsAmount(p.type) ? fields::kPromotionAmount
                                                  : fields::kPromotionPercent,
         p.value);
  figure(fields::kPromotionBuyQuantity, p.buy_quantity);
  figure(fields::kPromotionGetQuantity, p.get_quantity);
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
  figure(fields::kPromotionPriority, p.priority);
  p.stackable = FormCheckbox(r, "stackable");
  p.apply_mode = admin::ParsePromoApplyMode(r.FormValue("apply_mode"));
  p.exclude_addons = FormCheckbox(r, "exclude_addons");
  p.applies_to = admin::ParsePromoAppliesTo(r.FormValue("applies_to"));
  figure(fields::kPromotionUsageLimit, p.usage_limit);
  figure(fields::kPromotionUsageLimitPerCustomer, p.usage_limit_per_customer);
  p.require_vip = FormCheckbox(r, "require_vip");
  p.exclude_with = r.FormValue("exclude_with");
  // The flag is false for the lower bound and true for the upper one, and must match the calls in
  // CheckPromotionFormDates.
  p.valid_from = admin::ParsePromoDate(r.FormValue("valid_from"), false);
  p.valid_until = admin::ParsePromoDate(r.FormValue("valid_until"), true);
  // Amount errors go before figure errors, whatever the order on the form.
  if (!min_amount) return std::unexpected(min_amount.error());
  if (!max_discount) return std::unexpected(max_discount.error());
  return figures;
}

Status CheckPromotionFormDates(const server::Request& r) {
  if (auto st = admin::CheckPromoDate(r.FormValue("valid_from"), false); !st) return st;
  return admin::CheckPromoDate(r.FormValue("valid_until"), true);
}

// Each bound is filled on its own, and the end is counted from now, not from a start date that was
// typed.
void ApplyNewPromotionValidity(domain::Promotion& p, const Time& now) {
  if (p.valid_from.IsZero()) p.valid_from = now;
  if (p.valid_until.IsZero()) p.valid_until = service::PlusOneYear(now);
}

}  // namespace pos::handler::admin_promotions
