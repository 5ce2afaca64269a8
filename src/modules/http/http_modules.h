#pragma once
// The HTTP modules: each builds its screen's handler from the registry's services, provides
// it, and binds its URL patterns on the router. They run after every application module, in a
// fixed order; a module whose handler is not part of this build yet is left out of the list.
#include <string>
#include <vector>

#include "core/module/registry.h"
#include "server/router.h"

namespace pos::httpmodules {

#define POS_HTTP_MODULE(Type, name)                                                  \
  class Type final : public module::HTTPModule {                                     \
   public:                                                                           \
    std::string Name() const override { return name; }                               \
    Status Register(module::Registry& registry) override;                            \
    Status RegisterRoutes(server::Router& mux, module::Registry& registry) override; \
  }

// "/static/" from the folder web/static and "/tema/" from the folder tema, both relative to
// the working folder.
POS_HTTP_MODULE(StaticAssetsModule, "static-assets");
// Config, TemaConfig, AuthService -> handler::AuthHandler: "/login", "/logout".
POS_HTTP_MODULE(LoginUIModule, "login-ui");
// Config, both databases -> handler::sys::SysHandler: the read-only SQL inspector "/sys/".
POS_HTTP_MODULE(SysUIModule, "sys-ui");
// The selling screen -> handler::POSHandler and the handlers of the till's screens that
// extend it (see till_screens.h).
POS_HTTP_MODULE(POSUIModule, "pos-ui");
// CatalogService, checkout::Reader, ShiftService -> handler::APIHandler: "/api/...".
POS_HTTP_MODULE(APIModule, "public-api");
// Config, TemaConfig -> handler::admin::AdminHandler: "/admin" and the console's areas (see
// admin_screens.h).
POS_HTTP_MODULE(AdminUIModule, "admin-ui");
// Config, TemaConfig, InventoryCountService, the session source and a NotifyService of its own
// -> handler::ConteoHandler: "/conteo" and below.
POS_HTTP_MODULE(ConteoUIModule, "conteo-ui");
// Config, TxDB, MtDB, TemaConfig -> handler::DashboardHandler: "/panel...".
POS_HTTP_MODULE(DashboardUIModule, "dashboard-ui");
// Config, the transaction database -> handler::SyncHandler over sync::SyncReceiver: "/sync".
POS_HTTP_MODULE(SyncUIModule, "sync-ui");
// Config, TemaConfig -> handler::HelpHandler: "/ayuda".
POS_HTTP_MODULE(HelpUIModule, "help-ui");

#undef POS_HTTP_MODULE

// The folders the static module serves.
inline constexpr char kStaticDir[] = "web/static";
inline constexpr char kTemaDir[] = "tema";

// The modules of this build in registration order (one shared instance each). The full order
// is static-assets, login-ui, sys-ui, pos-ui, public-api, admin-ui, conteo-ui, dashboard-ui,
// sync-ui, help-ui; a new module is added here at its place.
std::vector<module::HTTPModule*> HTTPModules();

}  // namespace pos::httpmodules
