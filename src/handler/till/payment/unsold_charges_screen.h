#pragma once
// The selling screen's notice of card charges that no stored sale settled (a kill, a power cut or
// a failure after the terminal charged): one line each, shown on /pos until someone says what was
// done (voided at the terminal, or sold again), recorded with who and when.
//
// Construction: build with the charge journal (may be null: nothing to tell) and the session
// source (may be null: nobody is signed in), add PageKeys to the selling page's include
// "partials/unsold_charges.html", then RegisterRoutes: "GET /pos/payment/unsold" (the notice
// again) and "POST /pos/payment/unsold/dealt" (form `id`, `how`: "voided" or "resold"; answers
// the notice as it is then).
#include <memory>

#include "base/error.h"
#include "core/checkout/charge_journal.h"
#include "handler/common/view/view.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"

namespace pos::handler {

inline constexpr char kUnsoldChargesTemplate[] = "partials/unsold_charges.html";

class UnsoldChargesScreen {
 public:
  UnsoldChargesScreen(std::shared_ptr<checkout::ChargeJournal> journal,
                      std::shared_ptr<const server::SessionSource> sessions);

  Status RegisterRoutes(server::Router& mux);
  // The keys of the notice: "Charges" (ID, Text each) and "Message".
  view::Model PageKeys(const server::Request& r) const;

  void List(const server::Request& r, server::Response& w);
  void DealtWith(const server::Request& r, server::Response& w);

 private:
  std::shared_ptr<checkout::ChargeJournal> journal_;
  std::shared_ptr<const server::SessionSource> sessions_;
};

}  // namespace pos::handler
