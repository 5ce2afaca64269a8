#pragma once
// The shift screens of the till: the opening and closing dialogs, the open-shift status and
// information, the printable shift report (the daily Z close with ?kind=z) and its e-mail.
//
// Construction: fill ShiftHandlerDeps (config and shift service required; the session source
// optional), build the handler, then RegisterRoutes on the router. The routes are bare paths:
// every method reaches the handler, which checks the method where it matters. None requires a
// session; a session only fixes the cashier who opens a shift.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/time.h"
#include "config/store.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"
#include "service/shift/shift_service.h"

namespace pos::handler {

inline constexpr char kShiftNoOpenMessage[] = "No hay jornada abierta";
inline constexpr char kShiftMethodNotAllowed[] = "Metodo no permitido";
// A shift id no shift has (the report page and its e-mail).
inline constexpr char kShiftNotFound[] = "Jornada no encontrada";

struct ShiftHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;  // read at every request
  std::shared_ptr<service::ShiftService> shift;
  // Optional: without it no request carries a session and any cashier may open a shift.
  std::shared_ptr<const server::SessionSource> sessions;
  // The clock of the elapsed time shown; Time::Now when empty.
  std::function<Time()> now;
};

class ShiftHandler {
 public:
  explicit ShiftHandler(ShiftHandlerDeps deps);

  // "/shift/open", "/shift/close", "/shift/status", "/shift/info", "/shift/report/{id}",
  // "/shift/report/{id}/email".
  Status RegisterRoutes(server::Router& mux);

  void ShiftOpen(const server::Request& r, server::Response& w);
  void ShiftClose(const server::Request& r, server::Response& w);
  void ShiftStatus(const server::Request& r, server::Response& w);
  void ShiftInfo(const server::Request& r, server::Response& w);
  void ShiftReport(const server::Request& r, server::Response& w);
  void ShiftReportEmail(const server::Request& r, server::Response& w);

 private:
  // The active cashier a non-root session names, who may only open shifts as themself.
  std::optional<domain::Cashier> LockedCashier(const server::Request& r);
  // The name of the shift's cashier, as the shift service gives it (a removed one is marked).
  std::string CashierNameOf(const domain::Shift& s) const;
  void RenderOpenForm(const server::Request& r, server::Response& w);
  void OpenShift(const server::Request& r, server::Response& w);
  void RenderCloseForm(server::Response& w);
  void CloseShift(const server::Request& r, server::Response& w);
  Time Now() const;

  ShiftHandlerDeps deps_;
};

}  // namespace pos::handler
