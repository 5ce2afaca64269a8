#include "handler/till/backup/backup_handler.h"

#include <string>

#include "base/files.h"
#include "domain/roles.h"
#include "handler/common/dumpfiles/backup_names.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/screen.h"
#include "server/access.h"

namespace pos::handler {

namespace {
constexpr int kNameAttempts = 100;
}  // namespace

BackupHandler::BackupHandler(BackupHandlerDeps deps) : deps_(std::move(deps)) {}

Status BackupHandler::RegisterRoutes(server::Router& mux) {
  return mux.Handle("POST /pos/database/backup",
                    screen::Bind(this, &BackupHandler::DatabaseBackup));
}

void BackupHandler::DatabaseBackup(const server::Request& r, server::Response& w) {
  // Access before method: a visitor without the right learns nothing about the route.
  auto session = screen::CurrentSession(deps_.sessions.get(), r);
  if (!session) {
    if (server::IsAPIRequest(r)) {
      w.Error("No autenticado", 401);
    } else {
      w.Redirect(r, "/login", 302);
    }
    return;
  }
  if (!domain::CanBackupDatabase(session->role)) {
    w.Error("Acceso denegado: su perfil no tiene permiso para esta sección.", 403);
    return;
  }
  if (!screen::RequirePost(r, w, "Metodo no permitido")) return;

  const auto deadline = std::chrono::steady_clock::now() + deps_.limit;
  const std::shared_ptr<const config::Config> cfg = deps_.cfg->Current();
  const std::string folder = cfg->local.BackupDir();
  const Time at = (deps_.now ? deps_.now() : Time::Now()).Local();

  struct Copy {
    const domain::DatabaseBackup* db;
    std::string path;
  };
  const Copy copies[] = {{deps_.tx_backup.get(), cfg->local.ResolvedTxDBPath()},
                         {deps_.mt_backup.get(), cfg->local.ResolvedMtDBPath()}};
  // Shared by both copies, so the two files of one backup carry the same suffix unless
  // another backup of the same second took one of them meanwhile.
  int attempt = 0;
  for (const Copy& copy : copies) {
    Status st = Ok();
    if (std::chrono::steady_clock::now() >= deadline) {
      st = Fail("se agotó el tiempo del respaldo");
    } else if (copy.db == nullptr) {
      st = Fail("sqlite database is required");
    } else {
      for (; attempt < kNameAttempts; ++attempt) {
        const std::string path = files::JoinPath(
            folder,
            BuildDatabaseBackupFilename(copy.path, cfg->branch.id, cfg->terminal.id, at, attempt));
        if (files::Exists(path)) continue;
        st = copy.db->BackupTo(path);
        // The copy never overwrites: a name taken in between is retried with the next one.
        if (st || !files::Exists(path)) break;
      }
      if (attempt == kNameAttempts) st = Fail("no hay un nombre libre para el respaldo");
    }
    if (!st) {
      // A transaction copy already written stays: it is complete on its own.
      w.Error("No se pudo generar el respaldo: " + st.error().Message(), 500);
      return;
    }
  }
  w.Set("Cache-Control", "no-store");
  w.status = 204;
}

}  // namespace pos::handler
