#pragma once
// The areas of the administration console, registered by the "admin-ui" module: each area is
// one file admin_NAME_screen.cpp defining InstallNAMEAdminScreen, which builds its handler from
// the registry's services, registers its sections on the console and binds its action routes.
// A new area is one more file and one more line in POS_ADMIN_SCREENS.
#include "core/module/registry.h"
#include "server/router.h"

namespace pos::handler::admin {
class AdminHandler;
}

namespace pos::httpmodules {

struct AdminScreenContext {
  module::Registry& registry;
  handler::admin::AdminHandler& console;
  server::Router& mux;
};

// The areas in registration order.
#define POS_ADMIN_SCREENS(X) \
  X(Terminals) \
  X(Assistants) \
  X(Catalog) \
  X(System) \
  X(Promotions) \
  X(AI) \
  X(Conteo) \
  X(Tools) \
  X(Sync) \
  X(SAP)

#define POS_DECLARE_ADMIN_SCREEN(Name) Status Install##Name##AdminScreen(AdminScreenContext& ctx);
POS_ADMIN_SCREENS(POS_DECLARE_ADMIN_SCREEN)
#undef POS_DECLARE_ADMIN_SCREEN

// Installs every area, then the console's own routes.
Status InstallAdminScreens(AdminScreenContext& ctx);

}  // namespace pos::httpmodules
