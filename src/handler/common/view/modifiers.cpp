#include "handler/common/view/modifiers.h"

#include <ctemplate/template_modifiers.h>

#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/time.h"
#include "core/checkout/ceilings.h"
#include "core/checkout/held_figures.h"
#include "handler/common/view/funcs.h"
#include "server/asset_versions.h"

namespace pos::view {

namespace {

std::optional<int64_t> ParseInt(std::string_view s) {
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

using Format = std::string (*)(std::string_view);

// Each modifier formats the whole value; text it cannot read passes through unchanged. The
// engine still escapes the result for its context afterwards.
class FormatModifier : public ctemplate::TemplateModifier {
 public:
  explicit FormatModifier(Format f) : f_(f) {}
  void Modify(const char* in, size_t inlen, const ctemplate::PerExpandData*,
              ctemplate::ExpandEmitter* out, const std::string&) const override {
    out->Emit(f_(std::string_view(in, inlen)));
  }

 private:
  Format f_;
};

std::string Money(std::string_view s) {
  auto v = ParseInt(s);
  return v ? MoneyFmt(money::Amount(*v)) : std::string(s);
}
std::string RawMoneyText(std::string_view s) {
  auto v = ParseInt(s);
  return v ? std::to_string(RawMoney(money::Amount(*v))) : std::string(s);
}
std::string Bars(std::string_view s) {
  auto v = ParseInt(s);
  return v ? BaseBarsFmt(*v) : std::string(s);
}
std::string BarsInput(std::string_view s) {
  auto v = ParseInt(s);
  return v ? BaseBarsInput(*v) : std::string(s);
}
std::string Promo(std::string_view s) {
  return PromoTypeLabel(s);
}
std::string Date(std::string_view s) {
  auto t = ParseRFC3339(s);
  return t ? view::FormatDate(*t) : std::string(s);
}
std::string DateTime(std::string_view s) {
  auto t = ParseRFC3339(s);
  return t ? view::FormatDateTime(*t) : std::string(s);
}
std::string Qty(std::string_view s) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && ptr == s.data() + s.size() ? QtyFmt(v) : std::string(s);
}
std::string Days(std::string_view s) {
  return DaysOfWeekLabel(s);
}
std::string Payment(std::string_view s) {
  return PaymentLabel(s);
}

// sRGB channel (0-255) to its linear light, as the contrast formula of WCAG takes it.
double Linear(int c) {
  double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The text colour that reads best on a "#RRGGBB" / "#RGB" background: near-black or white,
// whichever has the higher contrast ratio. Anything else keeps white, the buttons' default.
std::string TextOn(std::string_view s) {
  constexpr char kDark[] = "#111827";
  constexpr char kLight[] = "#ffffff";
  std::string hex;
  if (s.size() == 7 && s[0] == '#') {
    hex = std::string(s.substr(1));
  } else if (s.size() == 4 && s[0] == '#') {
    for (char c : s.substr(1)) hex += std::string(2, c);
  } else {
    return kLight;
  }
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    auto [ptr, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, rgb[i], 16);
    if (ec != std::errc() || ptr != hex.data() + 2 * i + 2) return kLight;
  }
  double l = 0.2126 * Linear(rgb[0]) + 0.7152 * Linear(rgb[1]) + 0.0722 * Linear(rgb[2]);
  constexpr double kDarkL = 0.0099;  // luminance of #111827
  double on_dark = (l + 0.05) / (kDarkL + 0.05);
  double on_light = 1.05 / (l + 0.05);
  return on_dark > on_light ? kDark : kLight;
}

// A JSON text for a <script type="application/json"> block: read back and written again by the
// project's writer, which escapes <, >, & and the line separators (no "</script>" can close the
// block early); text that is not JSON becomes null. Marked safe for every context, so the
// engine adds nothing that JSON.parse could not read.
class JSONModifier : public ctemplate::TemplateModifier {
 public:
  void Modify(const char* in, size_t inlen, const ctemplate::PerExpandData*,
              ctemplate::ExpandEmitter* out, const std::string&) const override {
    auto doc = json::Parse(std::string_view(in, inlen));
    out->Emit(doc ? json::Write(*doc) : std::string("null"));
  }
};

// The URL of a static file with its content version: {{ASSET:x-asset=/static/css/pos.css}} for
// a fixed file, {{HtmxSrc:x-asset-url}} for one the view model names (the engine cannot take one
// name both with and without a value).
class AssetModifier : public ctemplate::TemplateModifier {
 public:
  void Modify(const char* in, size_t inlen, const ctemplate::PerExpandData*,
              ctemplate::ExpandEmitter* out, const std::string& arg) const override {
    std::string_view path =
        arg.starts_with('=') ? std::string_view(arg).substr(1) : std::string_view(in, inlen);
    out->Emit(server::VersionedAssetURL(path));
  }
};

// The bound a figure field takes, written where the till keeps it, so the page refuses past the
// same figure the till does: {{MOST:x-most=pesos}} in whole pesos, =quantity in units of a line,
// =held in units held in stock, =percent. An unknown name gives nothing (no bound on the page;
// the till still checks).
class MostModifier : public ctemplate::TemplateModifier {
 public:
  void Modify(const char*, size_t, const ctemplate::PerExpandData*, ctemplate::ExpandEmitter* out,
              const std::string& arg) const override {
    std::string_view kind = std::string_view(arg).substr(arg.starts_with('=') ? 1 : 0);
    if (kind == "pesos") out->Emit(std::to_string(checkout::kMaxSaleTotal.Pesos()));
    if (kind == "quantity") out->Emit(std::to_string(checkout::kMaxLineQuantity));
    if (kind == "held") out->Emit(std::to_string(checkout::kMaxHeldUnits));
    if (kind == "percent") out->Emit("100");
  }
};

}  // namespace

void RegisterModifiers() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const FormatModifier money(Money), raw_money(RawMoneyText), bars(Bars),
        bars_input(BarsInput), promo(Promo), date(Date), datetime(DateTime), qty(Qty), days(Days),
        payment(Payment), text_on(TextOn);
    static const JSONModifier json_text;
    static const AssetModifier asset;
    static const MostModifier most;
    ctemplate::AddModifier("x-money", &money);
    ctemplate::AddModifier("x-raw-money", &raw_money);
    ctemplate::AddModifier("x-base-bars", &bars);
    ctemplate::AddModifier("x-base-bars-input", &bars_input);
    ctemplate::AddModifier("x-promo-type", &promo);
    ctemplate::AddModifier("x-date", &date);
    ctemplate::AddModifier("x-datetime", &datetime);
    ctemplate::AddModifier("x-qty", &qty);
    ctemplate::AddModifier("x-days", &days);
    ctemplate::AddModifier("x-payment-label", &payment);
    ctemplate::AddModifier("x-text-on", &text_on);
    ctemplate::AddXssSafeModifier("x-json", &json_text);
    ctemplate::AddModifier("x-asset=", &asset);
    ctemplate::AddModifier("x-asset-url", &asset);
    ctemplate::AddModifier("x-most=", &most);
  });
}

}  // namespace pos::view
