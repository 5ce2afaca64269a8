#pragma once
// A terminal charge whose sale is not stored must be reversed by hand: each one is logged with
// what the reversal needs, and the cashier's error names its authorisation code.
#include <vector>

#include "base/error.h"
#include "core/checkout/records.h"

namespace pos::service {

// The charges among `payments` that a terminal authorised (their terminal is set); `inputs`
// are the tendered payments in the same order, whose typed references are logged beside the
// terminal's code. With none, `cause` comes back unchanged; otherwise each is logged at error
// level and the returned error (still recognisable as `cause`) lists their codes.
Error ReportUnstoredCharges(const Error& cause,
                            const std::vector<checkout::ProcessedPayment>& payments,
                            const std::vector<checkout::PaymentInput>& inputs);

}  // namespace pos::service
