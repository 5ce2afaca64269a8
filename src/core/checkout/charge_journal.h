#pragma once
// The till's written record of every charge it asks of a payment terminal. A charge is written
// down, durably, before the terminal is asked, and the stored sale settles it in the sale's own
// transaction; so a power cut or a kill during a card read leaves a trace: a charge asked that no
// stored sale settled. Those are told on the selling screen and in the console until a person
// says what was done about them (voided at the terminal, or sold again).
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/enums.h"
#include "domain/money/amount.h"

namespace pos::checkout {

// A charge about to be asked of a terminal.
struct AskedCharge {
  std::string id;  // new and unique; the stored sale's payment names it
  domain::PaymentMethod method;
  domain::PaymentTerminal terminal;
  money::Amount amount;
  std::string cart;  // the cart being paid, as JSON: its lines and total
  std::string shift_id;
  std::string cashier_id;
  Time asked_at;
};

// What the terminal answered, when it answered.
enum class ChargeAnswer {
  kApproved,  // charged; a sale should settle it
  kRefused,   // the terminal said no: nothing was charged, nothing to deal with
  kUnsold,    // charged or perhaps charged, and no sale will settle it: to be dealt with
};

// A charge asked that no stored sale settled and nobody dealt with yet.
struct UnsoldCharge {
  std::string id;
  domain::PaymentMethod method;
  money::Amount amount;
  Time asked_at;
  std::string reference;  // the terminal's authorisation code, when it gave one
};

// How a person dealt with an unsold charge.
inline constexpr std::string_view kChargeVoided = "voided";  // voided at the terminal
inline constexpr std::string_view kChargeResold = "resold";  // the sale was made again

class ChargeJournal {
 public:
  virtual ~ChargeJournal() = default;
  // Stores the charge and flushes it to disk before returning: only then may the terminal be
  // asked.
  virtual Status Asking(const AskedCharge& charge) = 0;
  // The terminal's answer; `reference` is its authorisation code (may be empty).
  virtual Status Answered(const std::string& id, ChargeAnswer answer,
                          const std::string& reference) = 0;
  // Every charge asked that no stored sale settled and nobody dealt with: those asked by an
  // earlier run of the till (its checkout cannot end any more) and those this run gave up on
  // (kUnsold), oldest first. A charge of a checkout still running is not among them.
  virtual pos::Result<std::vector<UnsoldCharge>> Unsold() = 0;
  // Records who dealt with an unsold charge, how (kChargeVoided or kChargeResold) and when.
  // Errors: ErrChargeNotPending() when the charge is not (or no longer) unsold.
  virtual Status DealtWith(const std::string& id, std::string_view how, const std::string& who,
                           const Time& at) = 0;
};

// The charge named is no unsold charge (settled, dealt with already, or unknown).
const Error& ErrChargeNotPending();

// "Un cobro con Débito de $8.800 (17/12 14:32) quedó sin venta: verifíquelo en la terminal";
// `label` is the method's label, the time is read in the till's zone.
std::string UnsoldChargeNotice(std::string_view label, const UnsoldCharge& charge);

}  // namespace pos::checkout
