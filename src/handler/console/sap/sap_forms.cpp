/*
 * Turns the ERP section's form texts into numbers, lists and sales settings. The small parsers
 * never fail: they fall back to a default or skip what they cannot read. SAPSalesConfigFromForm
 * instead refuses a bad number, and its result is meant to go through NormalizeSAPSalesTexts
 * before it is kept, since it only trims the texts.
 */
#include "handler/console/sap/sap_forms.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "base/text.h"
#include "domain/record_texts.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"

namespace pos::handler::admin {

int64_t ParseSAPInt(std::string_view text, int64_t fallback) {
  return screen::ParseWholeNumber(text::Trim(text)).value_or(fallback);
}

double ParseSAPFloat(std::string_view text, double fallback) {
  const std::string t = text::Trim(text);
  // A view into `t`, which must stay alive until parsing ends.
  std::string_view digits = t;
  // from_chars takes no leading "+"; after one, the number itself must follow.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    // Without this check "+-5" would lose its plus and read as -5.
    if (digits.starts_with('+') || digits.starts_with('-')) return fallback;
  }
  if (digits.empty()) return fallback;
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::general);
  // from_chars stops at the first character it cannot use, so "1,16" and "1.5kg" are caught by the
  // end check. It also accepts "inf" and "nan", which the finite check turns away.
  if (ec != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return fallback;
  }
  return value;
}

std::vector<int64_t> ParseSAPSeries(std::string_view text) {
  std::vector<int64_t> out;
  for (const std::string& part : text::Split(text, ",")) {
    auto n = screen::ParseWholeNumber(text::Trim(part));
    // "4, x, 0, 7, 4" gives {4, 7, 4}; a text with no usable part gives an empty list.
    if (n && *n > 0) out.push_back(*n);
  }
  return out;
}

// The three numbers are read before anything is built, so the first bad one, in the order branch,
// VAT factor, timeout, is the one reported.
Result<config::SAPSalesConfig> SAPSalesConfigFromForm(const server::Request& r,
                                                      const config::SAPSalesConfig& current) {
  namespace fields = screen::fields;
  auto bpl = screen::ReadFigureField(r, fields::kSAPBranch, current.bpl_id);
  if (!bpl) return std::unexpected(bpl.error());
  const int64_t vat_scale = screen::FigureScale(fields::kSAPVatFactor.rule.decimals);
  // The factor is handled as a scaled whole number: at a scale of 10000 a stored 1.16 is passed as
  // 11600. Rounding is needed because the product of two doubles can land just beside the whole
  // number.
  auto vat = screen::ReadFigureField(
      r, fields::kSAPVatFactor, std::llround(current.vat_rate * static_cast<double>(vat_scale)));
  if (!vat) return std::unexpected(vat.error());
  auto timeout = screen::ReadFigureField(r, fields::kSAPTimeout, current.timeout_seconds);
  if (!timeout) return std::unexpected(timeout.error());
  auto text = [&](std::string_view field) { return text::Trim(r.FormValue(field)); };
  config::SAPSalesConfig s;
  s.enabled = screen::FormCheckbox(r, "sales_enabled");
  s.bpl_id = *bpl;
  s.warehouse_code = text("sales_warehouse_code");
  s.costing_code = text("sales_costing_code");
  s.series = ParseSAPSeries(r.FormValue("sales_series"));
  s.card_code = text("sales_card_code");
  s.tax_code = text("sales_tax_code");
  s.indicator = text("sales_indicator");
  s.num_at_card = text("sales_num_at_card");
  s.comments = text("sales_comments");
  s.discount_item_code = text("sales_discount_item_code");
  // Blank keeps the stored factor exactly, not its four-place reading.
  s.vat_rate = text::TrimSpace(r.FormValue(fields::kSAPVatFactor.name)).empty()
                   ? current.vat_rate
                   : static_cast<double>(*vat) / static_cast<double>(vat_scale);
  s.fail_on_error = screen::FormCheckbox(r, "sales_fail_on_error");
  s.timeout_seconds = *timeout;
  return s;
}

Status NormalizeSAPSalesTexts(config::SAPSalesConfig& s) {
  // Pointers let the loop rewrite the settings themselves. Texts ahead of a refused one are
  // already rewritten by then, so the caller must discard the settings on an error.
  for (auto [key, text] :
       {std::pair{"warehouse_code", &s.warehouse_code}, std::pair{"costing_code", &s.costing_code},
        std::pair{"card_code", &s.card_code}, std::pair{"tax_code", &s.tax_code},
        std::pair{"indicator", &s.indicator}, std::pair{"num_at_card", &s.num_at_card},
        std::pair{"comments", &s.comments},
        std::pair{"discount_item_code", &s.discount_item_code}}) {
    auto checked =
        domain::CheckedText(domain::TextMemberOf("sap.json", std::string("sales.") + key), *text);
    if (!checked) return std::unexpected(checked.error());
    *text = *std::move(checked);
  }
  return Ok();
}

}  // namespace pos::handler::admin
