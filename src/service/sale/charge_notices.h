#pragma once
// The unsold card charges as the till and the console tell them, and the one way to say what was
// done about one. Both screens call these, so a charge reads the same and is dealt with the same
// wherever it is seen.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "core/checkout/charge_journal.h"

namespace pos::service {

struct ChargeNotice {
  std::string id;
  // "Un cobro con Débito de $8.800 (17/12 14:32) quedó sin venta: verifíquelo en la terminal".
  std::string text;
};

// Every unsold charge of `journal` (null: none), oldest first. A journal that cannot be read is
// logged and gives none.
std::vector<ChargeNotice> UnsoldChargeNotices(checkout::ChargeJournal* journal);

// What a person may say was done: checkout::kChargeVoided or checkout::kChargeResold.
inline constexpr char kChooseWhatWasDone[] =
    "Indique si el cobro se anuló en la terminal o si la venta se hizo de nuevo";
// "El cobro ya fue atendido o no existe" when it is no unsold charge any more.
inline constexpr char kChargeNotPending[] = "El cobro ya fue atendido o no existe";

// Records that `who` dealt with the unsold charge `id` at `at`, and logs it. Errors:
// kChooseWhatWasDone for another `how`, kChargeNotPending, or the journal's failure.
Status DealWithCharge(checkout::ChargeJournal& journal, std::string_view id, std::string_view how,
                      std::string_view who, const Time& at);

// Logs every unsold charge at start-up, so the log tells them as the screens do.
void LogUnsoldCharges(checkout::ChargeJournal& journal);

}  // namespace pos::service
