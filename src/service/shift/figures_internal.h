#pragma once
// Overflow-checked accumulation of stored amounts: a corrupt or absurd row must fail the
// figures instead of wrapping them.
#include <cstdint>

#include "base/error.h"
#include "domain/money/amount.h"

namespace pos::service::shift_internal {

inline constexpr char kFiguresOutOfRange[] = "shift figures out of range";

inline bool AddTo(money::Amount& total, money::Amount v) {
  auto sum = total.CheckedAdd(v);
  if (!sum) return false;
  total = *sum;
  return true;
}

inline bool AddTo(int64_t& total, int64_t v) {
  return !__builtin_add_overflow(total, v, &total);
}

// What a payment leaves in the till: its amount less the change handed back.
inline bool AddNetPayment(money::Amount& total, money::Amount amount, money::Amount change) {
  auto net = amount.CheckedSub(change);
  return net && AddTo(total, *net);
}

}  // namespace pos::service::shift_internal
