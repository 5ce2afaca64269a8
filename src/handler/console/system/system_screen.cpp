/*
 * Connects the console's system URLs to the methods of one SystemScreen and gives that screen its
 * clock. The handlers share only the dependencies moved in by the constructor.
 */
#include "handler/console/system/system_screen.h"

#include "handler/common/screen/screen.h"

namespace pos::handler::admin {

SystemScreen::SystemScreen(SystemScreenDeps deps) : deps_(std::move(deps)) {}

Time SystemScreen::Now() const {
  // An injected clock takes precedence, which lets a caller fix the time. Without one the system
  // time is read at each call.
  return deps_.now ? deps_.now() : Time::Now();
}

// Each route is bound to `this`, so the screen must stay alive, at the same address, for as long
// as the router can call it. The router's status is handed back so that the caller learns of a
// failed registration.
Status SystemScreen::RegisterRoutes(server::Router& mux) {
  // Without a method: every other method is answered by the handler's own 405.
  return mux.HandleAll({
      {"/admin/settings/update", screen::Bind(this, &SystemScreen::SettingsUpdate)},
      {"/admin/folios/update", screen::Bind(this, &SystemScreen::FolioUpdate)},
      {"/admin/settings/print-test/cut", screen::Bind(this, &SystemScreen::PrintTestCut)},
      {"/admin/settings/print-test/drawer", screen::Bind(this, &SystemScreen::PrintTestDrawer)},
      {"/admin/settings/print-test/dnf", screen::Bind(this, &SystemScreen::PrintTestDNF)},
      {"/admin/settings/print-test/comanda", screen::Bind(this, &SystemScreen::PrintTestComanda)},
      {"/admin/system/restart", screen::Bind(this, &SystemScreen::SystemRestart)},
      {"/admin/system/stop", screen::Bind(this, &SystemScreen::SystemStop)},
      {"/admin/update/config", screen::Bind(this, &SystemScreen::UpdateConfigSave)},
      {"/admin/update/check", screen::Bind(this, &SystemScreen::UpdateCheckNow)},
      {"/admin/update/apply", screen::Bind(this, &SystemScreen::UpdateApply)},
  });
}

}  // namespace pos::handler::admin
