/*
 * Holds the HTTP modules and hands them out in their registration order.
 */
#include "modules/http/http_modules.h"

namespace pos::httpmodules {

std::vector<module::HTTPModule*> HTTPModules() {
  // Function-local statics are built on the first call and last until the program exits, so the
  // returned pointers stay valid.
  static StaticAssetsModule static_assets;
  static LoginUIModule login_ui;
  static SysUIModule sys_ui;
  static POSUIModule pos_ui;
  static APIModule public_api;
  static AdminUIModule admin_ui;
  static ConteoUIModule conteo_ui;
  static DashboardUIModule dashboard_ui;
  static SyncUIModule sync_ui;
  static HelpUIModule help_ui;
  return {&static_assets, &login_ui,  &sys_ui,       &pos_ui,  &public_api,
          &admin_ui,      &conteo_ui, &dashboard_ui, &sync_ui, &help_ui};
}

}  // namespace pos::httpmodules
