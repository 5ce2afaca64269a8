#include <fmt/core.h>

#include <functional>

#include "base/json.h"
#include "base/json_errors.h"
#include "base/text.h"
#include "service/promoai/promotion_ai.h"

namespace pos::service {

namespace {

constexpr size_t kShownPayloadBytes = 200;

// The same clock time `days` calendar days away, in the local zone; months and years roll
// over as the calendar does (29 February plus a year is 1 March).
Time AddCalendar(const Time& t, int64_t years, int64_t days) {
  Civil c = t.ToCivil();
  int64_t serial = DaysFromCivil(c.year + years, c.month, 1) + (c.day - 1) + days;
  Civil moved = c;
  CivilFromDays(serial, moved.year, moved.month, moved.day);
  if (auto local = Time::FromLocalCivil(moved)) return *local;
  return t.Add(Duration::Hours(24 * (days + 365 * years)));
}

// One key of the answer, matched as the configuration files match theirs (exact first, then
// ignoring case); a wrong JSON type is an error, a null or a missing key leaves the zero. The
// first error wins.
class Reader {
 public:
  explicit Reader(const json::Value& obj) : obj_(obj) {}

  void Text(const char* key, std::string& out) {
    if (st_) st_ = json::ReadString(obj_, key, out, key);
  }
  void Int(const char* key, int64_t& out) {
    if (st_) st_ = json::ReadInt(obj_, key, out, key);
  }
  void Bool(const char* key, bool& out) {
    if (st_) st_ = json::ReadBool(obj_, key, out, key);
  }
  std::optional<Error> error() const {
    if (st_) return std::nullopt;
    return st_.error();
  }

 private:
  const json::Value& obj_;
  Status st_;
};

}  // namespace

Result<domain::Promotion> ParsePromotionJSON(std::string_view answer, const Time& now) {
  auto fail = [&](const Error& cause) {
    std::string payload = answer.size() > kShownPayloadBytes
                              ? std::string(answer.substr(0, kShownPayloadBytes)) + "..."
                              : std::string(answer);
    return Fail(
        Error(fmt::format("parseando JSON de promoción: {} (payload={})", cause.Message(), payload),
              cause));
  };
  auto doc = json::Parse(answer);
  if (!doc) return fail(doc.error());
  if (!doc->is_object()) {
    return fail(json::Unexpected(json::Kind::kObject, "", *doc));
  }
  domain::Promotion p;
  int64_t min_amount = 0, max_discount = 0, from_days = 0, until_days = 0;
  Reader r(*doc);
  r.Text("name", p.name);
  r.Text("type", p.type);
  r.Int("value", p.value);
  r.Int("buy_quantity", p.buy_quantity);
  r.Int("get_quantity", p.get_quantity);
  r.Text("promo_code", p.promo_code);
  r.Text("payment_method", p.payment_method);
  r.Text("days_of_week", p.days_of_week);
  r.Text("time_start", p.time_start);
  r.Text("time_end", p.time_end);
  r.Int("min_amount", min_amount);
  r.Int("max_discount", max_discount);
  r.Text("product_ids", p.product_ids);
  r.Text("category_ids", p.category_ids);
  r.Int("priority", p.priority);
  r.Bool("stackable", p.stackable);
  r.Int("usage_limit", p.usage_limit);
  r.Int("usage_limit_per_customer", p.usage_limit_per_customer);
  r.Bool("require_vip", p.require_vip);
  r.Text("exclude_with", p.exclude_with);
  r.Int("valid_from_days", from_days);
  r.Int("valid_until_days", until_days);
  if (r.error()) return fail(*r.error());
  if (p.name.empty() || p.type.empty()) {
    return Fail("la IA no devolvió nombre o tipo de promoción");
  }
  p.promo_code = text::ToUpper(text::TrimSpace(p.promo_code));
  p.min_amount = money::Amount(min_amount);
  p.max_discount = money::Amount(max_discount);
  p.valid_from = from_days == 0 ? now : AddCalendar(now, 0, from_days);
  p.valid_until = until_days > 0 ? AddCalendar(now, 0, until_days) : AddCalendar(now, 1, 0);
  p.is_active = false;  // waits for the administrator's review
  return p;
}

}  // namespace pos::service
