#include <utility>

#include "handler/common/session/cookie_sessions.h"
#include "modules/app/app_modules.h"
#include "modules/app/resolve.h"
#include "repository/sqlite/cashier_repository.h"
#include "server/session.h"
#include "service/auth/auth_service.h"

namespace pos::appmodules {

Status AuthModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  auto cashiers = std::make_shared<sqlite::CashierRepository>(*mt);
  service::AuthOptions options;
  // Open sessions are kept beside the databases, so a restart leaves everyone signed in.
  options.sessions_path = cfg->Current()->local.ResolvePath("sessions.json");
  POS_TRY_ASSIGN(auth, service::AuthService::New(cfg, cashiers, std::move(options)));
  POS_TRY(registry.Provide(auth));
  // A restore, a catalogue pull or a wipe that removes a cashier ends her sessions, as a
  // deletion in the console does.
  if (auto republisher = Maybe<Republisher>(registry)) {
    republisher->Register("sesiones",
                          [weak = std::weak_ptr<const service::AuthService>(auth)]() -> Status {
                            if (auto live = weak.lock()) live->EndSessionsOfRemovedCashiers();
                            return Ok();
                          });
  }
  // The access control and the screens read sessions from requests through this interface.
  return registry.ProvideAs<server::SessionSource>(std::make_shared<handler::CookieSessions>(auth));
}

}  // namespace pos::appmodules
