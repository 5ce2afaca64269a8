/*
 * Turns the journal's unsold charges into sentences for people and writes back what was done about
 * one. No state is kept here: each call reads or writes the journal it is given. The start-up log
 * goes through the same listing as other callers, so its wording cannot drift from theirs.
 */
#include "service/sale/charge_notices.h"

#include "base/log.h"
#include "base/text.h"
#include "domain/payment_catalog.h"

namespace pos::service {

namespace {

// A name typed by nobody in particular still says where it was done.
constexpr std::string_view kNobodySignedIn = "caja sin sesión";
constexpr size_t kWhoRunes = 80;

}  // namespace

std::vector<ChargeNotice> UnsoldChargeNotices(checkout::ChargeJournal* journal) {
  std::vector<ChargeNotice> out;
  if (journal == nullptr) return out;
  auto unsold = journal->Unsold();
  // The caller gets the same empty list as when nothing is unsold; only the log tells the two
  // apart.
  if (!unsold) {
    log::Printf("Error: [checkout] no se pudieron leer los cobros sin venta: {}",
                unsold.error().Message());
    return out;
  }
  for (const checkout::UnsoldCharge& c : *unsold) {
    out.push_back(ChargeNotice{
        c.id, checkout::UnsoldChargeNotice(domain::LookupPaymentMethod(c.method).label, c)});
  }
  return out;
}

Status DealWithCharge(checkout::ChargeJournal& journal, std::string_view id, std::string_view how,
                      std::string_view who, const Time& at) {
  // Checked before the journal is touched; the last log line relies on it, taking whatever is not
  // kChargeVoided as resold.
  if (how != checkout::kChargeVoided && how != checkout::kChargeResold) {
    return Fail(kChooseWhatWasDone);
  }
  std::string name = text::OneLine(text::TrimSpace(who), kWhoRunes);
  // A `who` of only spaces is trimmed to nothing and lands here too.
  if (name.empty()) name = kNobodySignedIn;
  const std::string charge(text::TrimSpace(id));
  if (auto st = journal.DealtWith(charge, how, name, at); !st) {
    // Answered in the screen's own words and not logged as an error, unlike the journal's other
    // failures.
    if (st.error().Is(checkout::ErrChargeNotPending())) return Fail(kChargeNotPending);
    log::Printf("Error: [checkout] no se pudo anotar el cobro {} como atendido: {}", charge,
                st.error().Message());
    return st;
  }
  log::Printf("[checkout] cobro sin venta {} atendido por {}: {}", charge, name,
              how == checkout::kChargeVoided ? "anulado en la terminal" : "vendido de nuevo");
  return Ok();
}

void LogUnsoldCharges(checkout::ChargeJournal& journal) {
  for (const ChargeNotice& n : UnsoldChargeNotices(&journal)) {
    log::Printf("Error: [checkout] {} (cobro {})", n.text, n.id);
  }
}

}  // namespace pos::service
