/*
 * Shows the charges that no sale settled twice over, as a console section and as notices, and
 * takes the form that says how one was dealt with. Both views are built from the journal when
 * their callbacks run, so a charge dealt with can drop out without any state kept here. The
 * callbacks hold `this`, so the object must outlive the console and the router.
 */
#include "handler/console/terminals/unsold_charges_section.h"

#include <nlohmann/json.hpp>

#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/console/admin/admin_forms.h"
#include "service/sale/charge_notices.h"

namespace pos::handler::admin {

namespace {

constexpr std::string_view kSection = "unsold_charges";

// Section and notices share this model, so their texts agree.
view::Model ChargesModel(checkout::ChargeJournal* journal) {
  view::Model list = view::Model::array();
  for (const service::ChargeNotice& n : service::UnsoldChargeNotices(journal)) {
    list.push_back(view::Model{{"ID", n.id}, {"Text", n.text}});
  }
  return list;
}

}  // namespace

UnsoldChargesSection::UnsoldChargesSection(std::shared_ptr<checkout::ChargeJournal> journal,
                                           std::shared_ptr<const server::SessionSource> sessions)
    : journal_(std::move(journal)), sessions_(std::move(sessions)) {}

Status UnsoldChargesSection::Register(AdminHandler& console, server::Router& mux) {
  // A failure here returns before the notices and the route are added.
  if (auto st = console.AddSection(std::string(kSection),
                                   [this](const server::Request&, view::Model& data) {
                                     data["Charges"] = ChargesModel(journal_.get());
                                   });
      !st) {
    return st;
  }
  console.AddNotices([this] {
    view::Model notices = ChargesModel(journal_.get());
    // The link is added for the notices alone; the section's own rows go without it.
    for (auto& n : notices) n["Link"] = SectionTarget(kSection);
    return notices;
  });
  return mux.HandleAll({
      {"/admin/unsold-charges/dealt", screen::Bind(this, &UnsoldChargesSection::DealtWith)},
  });
}

void UnsoldChargesSection::DealtWith(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // Without a journal there is nothing to record, and the dereference below would be invalid.
  if (!journal_) return RedirectToSection(r, w, kSection);
  if (screen::FormUnreadable(r)) {
    return RedirectToSection(r, w, kSection, ErrorMessage(screen::kFormUnreadableText));
  }
  auto session = screen::CurrentSession(sessions_.get(), r);
  const std::string how = r.FormValue("how");
  // With no session the charge is recorded under an empty user name.
  auto st = service::DealWithCharge(*journal_, r.FormValue("id"), how,
                                    session ? session->user : std::string(), Time::Now());
  if (!st) return RedirectToSection(r, w, kSection, ErrorMessage(st.error().Message()));
  RedirectToSection(r, w, kSection,
                    how == checkout::kChargeVoided ? "Cobro anotado como anulado en la terminal"
                                                   : "Cobro anotado como vendido de nuevo");
}

}  // namespace pos::handler::admin
