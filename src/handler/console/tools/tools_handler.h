#pragma once
// The database tools of the console (section "tools"): wipe both databases (asking once more
// while this till has an open shift), restore both from a JSON dump (an upload, a file of the
// backup folder or an address) or from a pair of database copies of the backup folder (the
// safety copies of a wipe or restore, the backups on demand), download the dumps of the backup
// folder, and the example products of the help page. Every action answers 303 to its
// screen with a message; the access table gives the wipe, restore and download routes to the
// wipe-or-restore capability (root only) and checks it before an upload's body is read.
//
// Wipe and restore hold the maintenance gate and copy both databases into the backup folder
// before they change anything; a restore that fails leaves both databases as they were.
// Thread-safe: no state of its own.
#include <cstddef>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "config/store.h"
#include "handler/console/admin/admin_handler.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::service {
class AdminService;
}

namespace pos::handler::admin_tools {

// A wipe while this till has an open shift, without its own confirmation.
inline constexpr std::string_view kOpenShiftRefusal =
    "Error: hay una jornada abierta; sus ventas también se borran. Marque «Borrar con la "
    "jornada abierta» para continuar";
// A database file sent to the JSON restore.
inline constexpr std::string_view kDatabaseCopyRefusal =
    "Error: el archivo es una copia de la base de datos, no un respaldo JSON. Las copias de la "
    "carpeta de respaldos (bk/) se restauran en «Restaurar una copia de seguridad», en esta "
    "misma página";

struct ToolsHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;
  std::shared_ptr<service::AdminService> admin;
};

class ToolsHandler {
 public:
  explicit ToolsHandler(ToolsHandlerDeps deps);

  // POST /admin/tools/db-wipe, /admin/tools/db-import (uploads), /admin/tools/db-import/copy,
  // /admin/tools/seed-example;
  // GET /admin/tools/db-dumps/{name}. Other methods: 405 "Metodo no permitido".
  Status RegisterRoutes(server::Router& mux);
  // "DatabaseDumpFiles", "DatabaseDumpDir", "SafetyCopies" and "OpenShift"; a failed listing
  // becomes the message when the caller gave none.
  void FillSection(const server::Request& r, view::Model& data) const;

  void Wipe(const server::Request& r, server::Response& w);
  void Import(const server::Request& r, server::Response& w);
  // POST /admin/tools/db-import/copy: both databases back from a pair of copies the section
  // lists (`copy` names its key; `confirm` must be "RESTAURAR").
  void RestoreCopy(const server::Request& r, server::Response& w);
  void Download(const server::Request& r, server::Response& w);
  void SeedExamples(const server::Request& r, server::Response& w);

 private:
  std::string BackupDir() const;

  ToolsHandlerDeps deps_;
};

// The help page's section of an example kind: "simple", "configurable", "compuesto" for
// "composite"; empty for any other kind (no fragment is added then).
std::string ExampleSectionOf(std::string_view kind);

}  // namespace pos::handler::admin_tools
