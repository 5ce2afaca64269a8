#pragma once
// The records that travel through one checkout: the command from the selling screen, the
// payments before and after the payment processor, what the finalizer and the hooks receive,
// and what the till is told about the sale and the folio range. Field names are the JSON keys.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/checkout/cart.h"
#include "domain/enums.h"
#include "domain/money/amount.h"
#include "domain/sales.h"

namespace pos::checkout {

// One tendered payment as the cashier entered it.
struct PaymentInput {
  domain::PaymentMethod method;
  money::Amount amount;
  std::string reference;  // voucher or operation number typed by the cashier
};

// One checkout request.
struct Command {
  std::string session_id;  // key of the cart being sold ("default" at the till)
  std::string shift_id;
  std::string cashier_id;
  std::string customer_id;  // empty for none
  std::string customer_name;
  // Whether that customer is a VIP, as the pricing read it for this run; never taken from a
  // request.
  bool customer_vip = false;
  std::optional<Cart> cart;            // the priced cart; absent when none was given
  std::vector<PaymentInput> payments;  // in the order the cashier entered them
  std::string notes;
  std::vector<domain::AppliedPromotion> promotions;  // added by the pricing steps
  // The total the cashier saw for this way of paying, when the door knows it (the till's
  // forms): a priced total that differs, in whole pesos, is refused before anything is charged.
  std::optional<money::Amount> shown_total;
  // The cashier confirmed a change past the largest note (the amount received is no typo).
  bool change_confirmed = false;
};

// A payment after the payment processor.
struct ProcessedPayment {
  domain::PaymentMethod method;
  money::Amount amount;
  std::string reference;  // the terminal's reference when a terminal authorised it
  money::Amount change_given;
  std::vector<std::string> voucher;  // lines printed by a payment terminal
  domain::PaymentTerminal terminal;  // the terminal kind that authorised it; empty for none
  std::string charge_id{};  // the charge journal's record of the terminal's charge; empty for none
};

struct PaymentResult {
  std::vector<ProcessedPayment> payments;  // in the order of the command's payments
  money::Amount total_paid;
  money::Amount change;  // total paid minus cart total
};

// Handed, as a copy, to the finalizer and to every post-checkout hook.
struct FinalizeRequest {
  Command command;  // as priced by the pricing steps
  PaymentResult payment_result;
};

// The outcome of a checkout.
struct Result {
  domain::Sale sale;  // the stored sale
  money::Amount change;
  int64_t folio_number = 0;
};

// What a payment authorizer is asked to charge.
struct AuthorizationRequest {
  Command command;           // the priced command
  ProcessedPayment payment;  // the payment to authorise
  std::string ticket;        // six-digit ticket number
};

// An empty field leaves the payment's own value in place.
struct AuthorizationResult {
  std::string reference;
  std::vector<std::string> voucher;
  domain::PaymentTerminal terminal;
};

// The folio status shown to the till.
struct FolioInfoResult {
  int64_t current = 0;  // the folio the next sale gets; the range end when none is left
  int64_t range_end = 0;
  int64_t remaining = 0;
  int64_t remaining_pct = 0;
  int64_t alert_threshold_pct = 0;
  bool alert = false;  // the remaining share is at or below the alert percentage
  bool exhausted = false;
};

}  // namespace pos::checkout
