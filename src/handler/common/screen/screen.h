#pragma once
// What every screen needs around its handlers: binding its methods to routes, the signed-in
// session, and the open shift of this terminal. Form reading is in forms.h, answers in
// answers.h.
#include <optional>

#include "domain/shifts.h"
#include "handler/common/screen/forms.h"
#include "server/http.h"
#include "server/session.h"

namespace pos::service {
class ShiftService;
}

namespace pos::screen {

// A handler method bound to its screen object, for Router::Handle / HandleAll:
//   mux.HandleAll({{"GET /x", screen::Bind(this, &MyScreen::Show)}, ...});
template <class Screen>
server::Handler Bind(Screen* self,
                     void (Screen::*method)(const server::Request&, server::Response&)) {
  return [self, method](const server::Request& r, server::Response& w) { (self->*method)(r, w); };
}

// Bind for a route that acts on a posted form: an unreadable form is answered 400
// "formulario ilegible" (RefuseUnreadableForm) and never reaches the method.
template <class Screen>
server::Handler BindForm(Screen* self,
                         void (Screen::*method)(const server::Request&, server::Response&)) {
  return [self, method](const server::Request& r, server::Response& w) {
    if (RefuseUnreadableForm(r, w)) return;
    (self->*method)(r, w);
  };
}

// The session of the request's cookie; nullopt without a session source or a valid cookie.
std::optional<server::Session> CurrentSession(const server::SessionSource* sessions,
                                              const server::Request& r);

// The open shift of this terminal; nullopt when there is none, when no shift service is wired,
// or when it cannot be read (logged; the screens treat all three as "no open shift").
std::optional<domain::Shift> OpenShiftOrNone(service::ShiftService* shifts);

}  // namespace pos::screen
