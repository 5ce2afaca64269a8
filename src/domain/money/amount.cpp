/*
 * Rounds, checks and prints amounts held as int64 hundredths. The checked operations report
 * overflow as nullopt, while MulPercent goes through double and saturates at the int64 limits.
 * Both printed forms take their digits from an unsigned magnitude, so INT64_MIN prints too.
 */
#include "domain/money/amount.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/text.h"

namespace pos::money {

int64_t RoundHalfAwayFromZero(double x) {
  double r = std::round(x);
  // Converting a double outside the int64 range is undefined: saturate instead.
  if (std::isnan(r)) return 0;
  // As a double this literal is 2^63, one past INT64_MAX, so >= catches the first value that does
  // not fit.
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

Amount WholePesos(Amount amount) {
  const int64_t v = amount.Value();
  const int64_t down = v / 100 * 100;  // towards zero
  const int64_t rest = v % 100;
  if (rest >= 50 && down <= INT64_MAX - 100) return Amount(down + 100);
  if (rest <= -50 && down >= INT64_MIN + 100) return Amount(down - 100);
  return Amount(down);
}

Amount Amount::MulPercent(int64_t percent) const {
  // 5 percent of 1250 is 62.5, which rounds to 63. Beyond 2^53 the double may lose low digits.
  double share = static_cast<double>(v_) * static_cast<double>(percent) / 100.0;
  return Amount(RoundHalfAwayFromZero(share));
}

std::optional<Amount> Amount::CheckedAdd(Amount o) const {
  int64_t r;
  if (__builtin_add_overflow(v_, o.v_, &r)) return std::nullopt;
  return Amount(r);
}

std::optional<Amount> Amount::CheckedSub(Amount o) const {
  int64_t r;
  if (__builtin_sub_overflow(v_, o.v_, &r)) return std::nullopt;
  return Amount(r);
}

std::optional<Amount> Amount::CheckedMul(int64_t n) const {
  int64_t r;
  if (__builtin_mul_overflow(v_, n, &r)) return std::nullopt;
  return Amount(r);
}

namespace {
// |v| without overflow for INT64_MIN.
uint64_t Abs(int64_t v) {
  return v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : uint64_t(v);
}
}  // namespace

std::string Amount::String() const {
  uint64_t a = Abs(v_);
  std::string out;
  // Added separately because -5 has 0 whole units and must still print as "-0.05".
  if (v_ < 0) out += '-';
  out += std::to_string(a / 100);
  out += '.';
  uint64_t cents = a % 100;
  out += static_cast<char>('0' + cents / 10);
  out += static_cast<char>('0' + cents % 10);
  return out;
}

std::string Amount::CLPString() const {
  int64_t q = v_ / 100;  // truncates toward zero: hundredths are dropped
  // The sign comes from q, so -50 hundredths prints as "$0", without a minus.
  std::string out = q < 0 ? "-$" : "$";
  out += text::GroupDigits(Abs(q));
  return out;
}

}  // namespace pos::money
