/*
 * Turns a time budget into a fixed steady-clock deadline, from which the limit of each later
 * request is cut.
 */
#include "erp/call_context.h"

#include <algorithm>

namespace pos::erp {

const Error& ErrDeadlineExceeded() {
  static const Error e("se agotó el tiempo de la operación");
  return e;
}

CallContext CallContext::WithTimeout(std::chrono::milliseconds budget,
                                     const checkout::CancelToken* cancel) {
  return CallContext{cancel, Clock::now() + budget};
}

Result<std::chrono::milliseconds> CallContext::Limit(std::chrono::milliseconds limit) const {
  if (!deadline) return limit;
  // The cast drops fractions, so 0.9 ms left counts as none. With 12 s left, a limit of 30 s
  // becomes 12 s.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  if (left.count() <= 0) return Fail(Error(ErrDeadlineExceeded()));
  return std::min(limit, left);
}

}  // namespace pos::erp
