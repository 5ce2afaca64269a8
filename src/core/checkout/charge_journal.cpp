/*
 * Supplies the journal's shared error and words the notice for a charge left without a sale.
 */
#include "core/checkout/charge_journal.h"

#include <fmt/format.h>

namespace pos::checkout {

const Error& ErrChargeNotPending() {
  static const Error err("Ese cobro ya no está pendiente");
  return err;
}

std::string UnsoldChargeNotice(std::string_view label, const UnsoldCharge& charge) {
  // Converted to local time first, so day and hour both match the till's clock.
  const Civil c = charge.asked_at.Local().ToCivil();
  return fmt::format(
      "Un cobro con {} de {} ({:02d}/{:02d} {:02d}:{:02d}) quedó sin venta: verifíquelo en la "
      "terminal",
      label, charge.amount.CLPString(), c.day, c.month, c.hour, c.minute);
}

}  // namespace pos::checkout
