/*
 * Shows the charges still waiting for someone to say what was done, and records that answer. The
 * page include, the list route and the answer to the form all build their keys through NoticeKeys,
 * which reads the journal afresh each time, so the three agree on what is still open.
 */
#include "handler/till/payment/unsold_charges_screen.h"

#include "base/json.h"
#include "handler/common/screen/screen.h"
#include "service/sale/charge_notices.h"

namespace pos::handler {

namespace {

// "Charges" is an array even with no notices, and "Message" is empty unless recording an answer
// failed.
view::Model NoticeKeys(checkout::ChargeJournal* journal, const std::string& message) {
  view::Model charges = view::Model::array();
  for (const service::ChargeNotice& n : service::UnsoldChargeNotices(journal)) {
    charges.push_back(view::Model{{"ID", n.id}, {"Text", n.text}});
  }
  view::Model m = view::Model::object();
  m["Charges"] = std::move(charges);
  m["Message"] = message;
  return m;
}

}  // namespace

UnsoldChargesScreen::UnsoldChargesScreen(std::shared_ptr<checkout::ChargeJournal> journal,
                                         std::shared_ptr<const server::SessionSource> sessions)
    : journal_(std::move(journal)), sessions_(std::move(sessions)) {}

Status UnsoldChargesScreen::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"GET /pos/payment/unsold", screen::Bind(this, &UnsoldChargesScreen::List)},
      {"POST /pos/payment/unsold/dealt", screen::BindForm(this, &UnsoldChargesScreen::DealtWith)},
  });
}

view::Model UnsoldChargesScreen::PageKeys(const server::Request&) const {
  return NoticeKeys(journal_.get(), "");
}

void UnsoldChargesScreen::List(const server::Request& r, server::Response& w) {
  view::RenderTemplate(w, kUnsoldChargesTemplate, PageKeys(r));
}

void UnsoldChargesScreen::DealtWith(const server::Request& r, server::Response& w) {
  std::string message;
  // Without a journal nothing is recorded and the notice is shown again with no message.
  if (journal_) {
    auto session = screen::CurrentSession(sessions_.get(), r);
    auto st = service::DealWithCharge(*journal_, r.FormValue("id"), r.FormValue("how"),
                                      session ? session->user : std::string(), Time::Now());
    if (!st) message = st.error().Message();
  }
  // Built after the charge was dealt with, so the list reflects the result; a failure's text
  // appears beside the charges still open.
  view::RenderTemplate(w, kUnsoldChargesTemplate, NoticeKeys(journal_.get(), message));
}

}  // namespace pos::handler
