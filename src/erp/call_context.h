#pragma once
// What bounds one ERP operation: the caller's cancellation and one deadline that covers every
// request of the operation (a login, a post, a repeated post), besides each client's own limit
// per request.
#include <chrono>
#include <optional>

#include "base/error.h"
#include "core/checkout/cancel.h"

namespace pos::erp {

// The cause of a request that was not started because the deadline had passed; message
// "se agotó el tiempo de la operación".
const Error& ErrDeadlineExceeded();

struct CallContext {
  using Clock = std::chrono::steady_clock;

  const checkout::CancelToken* cancel = nullptr;
  std::optional<Clock::time_point> deadline{};

  // A context whose deadline is `budget` from now.
  static CallContext WithTimeout(std::chrono::milliseconds budget,
                                 const checkout::CancelToken* cancel = nullptr);

  // The time limit of the next request: `limit` cut to the time left before the deadline.
  // ErrDeadlineExceeded when no time is left.
  Result<std::chrono::milliseconds> Limit(std::chrono::milliseconds limit) const;
};

}  // namespace pos::erp
