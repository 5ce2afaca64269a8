// The console's system area: shifts, folios, settings, update, the printer tests and the
// restart, stop and update actions.
#include "base/json.h"
#include "folio/store.h"
#include "handler/common/screen/disk_notice.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/system/system_screen.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"
#include "platform/service/system_control.h"
#include "platform/update/manager.h"
#include "service/admin/admin_service.h"
#include "service/shift/shift_service.h"

namespace pos::httpmodules {

Status InstallSystemAdminScreen(AdminScreenContext& ctx) {
  handler::admin::SystemScreenDeps deps;
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(ctx.registry, "resolving config"));
  deps.cfg = cfg;
  deps.console = &ctx.console;
  deps.admin = Maybe<service::AdminService>(ctx.registry);
  if (auto shift = Maybe<service::ShiftService>(ctx.registry)) {
    deps.show_open_figures = [shift](std::vector<domain::Shift>& s) { shift->ShowOpenFigures(s); };
  }
  deps.folios = Maybe<folio::Store>(ctx.registry);
  deps.updater = Maybe<update::Manager>(ctx.registry);
  deps.sysctl = Maybe<platform::SystemControl>(ctx.registry);
  auto screen = std::make_shared<handler::admin::SystemScreen>(std::move(deps));
  // The registry keeps the screen alive for as long as its routes can be called.
  POS_TRY(ctx.registry.Provide(screen));
  POS_TRY(screen->AddSections(ctx.console));
  // A full disk is told above every section from the start, until space is back.
  auto disk = std::make_shared<handler::screen::DiskNotice>(*cfg->Current());
  ctx.console.AddNotices([disk] {
    view::Model notices = view::Model::array();
    if (std::string text = disk->Text(); !text.empty()) {
      notices.push_back(
          view::Model{{"Text", std::move(text)}, {"Link", handler::admin::SectionTarget("tools")}});
    }
    return notices;
  });
  return screen->RegisterRoutes(ctx.mux);
}

}  // namespace pos::httpmodules
