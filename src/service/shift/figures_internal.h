#pragma once
// Saturating accumulation of stored amounts. Every stored sale passed the checkout, but a row
// written by an older version or by hand may hold any figure: the shift must still close and
// report, so a sum that would leave the range stops at its edge instead of failing or wrapping.
#include <cstdint>
#include <limits>

#include "domain/money/amount.h"

namespace pos::service::shift_internal {

inline int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t diff;
  if (!__builtin_sub_overflow(a, b, &diff)) return diff;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline void AddTo(money::Amount& total, money::Amount v) {
  total = money::Amount(SaturatingAdd(total.Value(), v.Value()));
}

inline void AddTo(int64_t& total, int64_t v) {
  total = SaturatingAdd(total, v);
}

inline money::Amount Difference(money::Amount a, money::Amount b) {
  return money::Amount(SaturatingSub(a.Value(), b.Value()));
}

// What a payment leaves in the till: its amount less the change handed back.
inline void AddNetPayment(money::Amount& total, money::Amount amount, money::Amount change) {
  AddTo(total, Difference(amount, change));
}

}  // namespace pos::service::shift_internal
