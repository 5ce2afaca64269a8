/*
 * Turns amounts, dates, quantities and codes into the text that views show. Nearly all of it
 * depends on the arguments alone; the exception is the payment labeler, a replaceable function
 * shared by all threads and guarded by a lock.
 */
#include "handler/common/view/funcs.h"

#include <fmt/core.h>

#include <array>
#include <charconv>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "base/text.h"
#include "domain/base_bars.h"

namespace pos::view {

std::string MoneyFmt(money::Amount a) {
  return a.CLPString();
}

// Integer division drops any remainder: a value of 199050 gives 1990.
int64_t RawMoney(money::Amount a) {
  return a.Value() / 100;
}

std::string BaseBarsFmt(int64_t units) {
  return domain::FormatBaseBars(units);
}

// Units are half bars: 4 gives "2", 5 gives "2.5" and 1 gives "0.5". Zero or less leaves the input
// empty.
std::string BaseBarsInput(int64_t units) {
  if (units <= 0) return "";
  if (units % 2 == 0) return std::to_string(units / 2);
  return std::to_string(units / 2) + ".5";
}

std::string PromoTypeLabel(std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> kLabels{
      {"customer", "Descuento cliente"},     {"promo_code", "Código de descuento"},
      {"time_range", "Happy hour"},          {"pack_price", "Pack a precio fijo"},
      {"percentage", "Descuento %"},         {"buy_x_get_y", "Lleva X paga Y (2x1)"},
      {"day_of_week", "Día de la semana"},   {"n_for_price", "N x precio fijo"},
      {"fixed_amount", "Descuento $"},       {"payment_method", "Por forma de pago"},
      {"quantity_discount", "Por cantidad"}, {"second_unit_price", "2ª unidad a precio"},
  };
  // The map's std::less<> lets find take the string_view without building a string. An unknown
  // type is shown as its code.
  auto it = kLabels.find(type);
  return it == kLabels.end() ? std::string(type) : it->second;
}

std::string IntsCSV(const std::vector<int64_t>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); i++) {
    if (i > 0) out += ", ";
    out += std::to_string(values[i]);
  }
  return out;
}

std::string FormatDate(const Time& t) {
  if (t.IsZero()) return "";
  Civil c = t.ToCivil();
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::string FormatDateTime(const Time& t) {
  if (t.IsZero()) return "";
  Civil c = t.ToCivil();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

// Has no blank for a zero time, unlike FormatDate, so callers that may hold one must test it
// first.
std::string DayMonthYear(const Time& t) {
  Civil c = t.ToCivil();
  return fmt::format("{:02}/{:02}/{:04}", c.day, c.month, c.year);
}

std::string ClockTime(const Time& t, bool seconds) {
  Civil c = t.ToCivil();
  return seconds ? fmt::format("{:02}:{:02}:{:02}", c.hour, c.minute, c.second)
                 : fmt::format("{:02}:{:02}", c.hour, c.minute);
}

std::string QtyFmt(double q) {
  std::array<char, 512> buf{};
  // Fixed format without a precision writes the shortest digits that read back as the same number,
  // never an exponent: 2.0 gives "2", 0.5 gives "0.5". The largest double takes 309 digits, well
  // within the buffer.
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), q, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", q);
  return std::string(buf.data(), end);
}

// Days are numbered from 1 for Monday; what is not a number from 1 to 7 is kept as written, so
// "1,,3,9" gives "Lun,Mié,9".
std::string DaysOfWeekLabel(std::string_view days) {
  static constexpr std::array<std::string_view, 7> kNames{"Lun", "Mar", "Mié", "Jue",
                                                          "Vie", "Sáb", "Dom"};
  if (days.empty()) return "";
  std::string out;
  bool first = true;
  for (const auto& raw : text::Split(days, ",")) {
    std::string item = text::Trim(raw);
    if (item.empty()) continue;
    int n = 0;
    auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    // from_chars stops at the first character it cannot use, so "3x" would pass as 3 without the
    // end check.
    bool whole = ec == std::errc() && ptr == item.data() + item.size();
    // Tracks the first item written, not the first seen, so skipped empty items leave no stray
    // comma.
    if (!first) out += ',';
    first = false;
    out += (whole && n >= 1 && n <= 7) ? std::string(kNames[n - 1]) : item;
  }
  return out;
}

bool HasPrefix(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix);
}

namespace {
// Guards `labeler`: shared for calling it, exclusive for replacing it.
std::shared_mutex labeler_mu;
PaymentLabeler labeler;
}  // namespace

void SetPaymentLabeler(PaymentLabeler l) {
  std::unique_lock lock(labeler_mu);
  labeler = std::move(l);
}

// The shared lock is held while the labeler runs, so it must not call SetPaymentLabeler, and
// several threads may be inside it at once. Until one is set, the code itself is the label.
std::string PaymentLabel(std::string_view code) {
  std::shared_lock lock(labeler_mu);
  if (!labeler) return std::string(code);
  return labeler(code);
}

}  // namespace pos::view
