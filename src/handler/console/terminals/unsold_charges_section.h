#pragma once
// The console's section of card charges that no stored sale settled ("Cobros sin venta"): each
// one with what the notice above every console page says, and the two things a person can say
// was done about it (voided at the terminal, or sold again), recorded with who and when.
//
// Register files the section "unsold_charges", the console-wide notice, and the route
// "/admin/unsold-charges/dealt" (POST only; form `id`, `how`), which answers 303 back to the
// section with what was recorded or why not.
#include <memory>

#include "core/checkout/charge_journal.h"
#include "handler/console/admin/admin_handler.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"

namespace pos::handler::admin {

class UnsoldChargesSection {
 public:
  // `journal` may be null (nothing to tell); `sessions` may be null (nobody is named).
  UnsoldChargesSection(std::shared_ptr<checkout::ChargeJournal> journal,
                       std::shared_ptr<const server::SessionSource> sessions);

  Status Register(AdminHandler& console, server::Router& mux);
  void DealtWith(const server::Request& r, server::Response& w);

 private:
  std::shared_ptr<checkout::ChargeJournal> journal_;
  std::shared_ptr<const server::SessionSource> sessions_;
};

}  // namespace pos::handler::admin
