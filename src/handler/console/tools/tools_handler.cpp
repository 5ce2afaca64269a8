/*
 * Serves the console's database tools: wipe, restore from a dump or from a pair of copies,
 * download, and the example products. The actions check the method and the form first, then the
 * typed confirmation where one is asked for, and call the service last, so a refused request
 * changes nothing. Outcomes travel as a message in a redirect, to the tools section or, for the
 * examples, to the help page. Folder and size limit are asked of the config store when needed, so
 * the handler holds no copy of them.
 */
#include "handler/console/tools/tools_handler.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "handler/common/dumpfiles/dump_files.h"
#include "handler/common/dumpfiles/dump_source.h"
#include "handler/common/dumpfiles/safety_copies.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/console/admin/admin_forms.h"
#include "service/admin/admin_service.h"
#include "service/dump/dump_restore.h"
#include "service/dump/kept_products.h"

namespace pos::handler::admin_tools {

namespace {

constexpr std::string_view kSection = "tools";
constexpr std::string_view kDumpRoute = "/admin/tools/db-dumps/";
// Room for the multipart framing and the small fields around a dump of the largest size.
constexpr size_t kFormOverhead = size_t{64} << 10;

// The shared end of wipe, import and copy restore, for refusals and successes alike.
void BackToTools(const server::Request& r, server::Response& w, std::string_view message) {
  admin::RedirectToSection(r, w, kSection, message);
}

// The service's own busy text already carries the "Error: " of the console.
std::string AsError(std::string_view text) {
  return text.starts_with("Error: ") ? std::string(text) : admin::ErrorMessage(text);
}

view::Model FilesModel(const std::vector<dumpfiles::DumpFile>& files) {
  view::Model list = view::Model::array();
  for (const auto& f : files) {
    list.push_back({{"Name", f.name},
                    {"RelativePath", f.relative_path},
                    {"URL", f.url},
                    {"SizeLabel", f.size_label},
                    {"ModifiedLabel", f.modified_label}});
  }
  return list;
}

}  // namespace

// Blanks and letter case do not matter: " Composite " is trimmed and lowered to "composite" and
// gives "compuesto".
std::string ExampleSectionOf(std::string_view kind) {
  const std::string k = text::AsciiLower(text::TrimSpace(kind));
  if (k == "simple" || k == "configurable") return k;
  if (k == "composite") return "compuesto";
  return {};
}

ToolsHandler::ToolsHandler(ToolsHandlerDeps deps) : deps_(std::move(deps)) {}

std::string ToolsHandler::BackupDir() const {
  return deps_.cfg->Current()->local.BackupDir();
}

Status ToolsHandler::RegisterRoutes(server::Router& mux) {
  // Registration stops at the first failure, so a returned error can leave the earlier routes in
  // place.
  auto st = mux.HandleAll({
      {"/admin/tools/db-wipe", screen::Bind(this, &ToolsHandler::Wipe)},
      {"/admin/tools/db-dumps/{name}", screen::Bind(this, &ToolsHandler::Download)},
      {"/admin/tools/seed-example", screen::Bind(this, &ToolsHandler::SeedExamples)},
  });
  if (!st) return st;
  if (auto copies = mux.HandleAll(
          {{"/admin/tools/db-import/copy", screen::Bind(this, &ToolsHandler::RestoreCopy)}});
      !copies) {
    return copies;
  }
  // The limit is a function, so the router can ask for the configured size again instead of
  // keeping the one known at startup. With a restore limit of 10 MiB it gives 10485760 + 65536 =
  // 10551296 bytes, which lets a dump of exactly the limit through with its form around it.
  return mux.HandleUploadsOrOversize(
      "/admin/tools/db-import", screen::Bind(this, &ToolsHandler::Import),
      [this] { return deps_.cfg->Current()->local.MaxRestoreBytes() + kFormOverhead; });
}

void ToolsHandler::FillSection(const server::Request& r, view::Model& data) const {
  auto open = deps_.admin->HasOpenShift();
  // A shift that cannot be read shows as open, in step with the check in Wipe; otherwise the page
  // could leave out a confirmation that Wipe then demands.
  data["OpenShift"] = !open || *open;
  auto copies = dumpfiles::ListSafetyCopies(BackupDir(), deps_.admin->MasterDB().Path(),
                                            deps_.admin->TxDB().Path());
  view::Model pairs = view::Model::array();
  for (const auto& c : copies.copies) {
    pairs.push_back(
        {{"Key", c.key}, {"SizeLabel", c.size_label}, {"ModifiedLabel", c.modified_label}});
  }
  data["SafetyCopies"] = std::move(pairs);
  // A message the caller brought, such as an action's outcome, goes before a listing error.
  if (copies.error && data.value("Message", std::string()).empty()) {
    data["Message"] = admin::ErrorMessage(copies.error->Message());
  }
  auto listing =
      dumpfiles::ListDumpFiles(r, BackupDir(), "bk", kDumpRoute, "leyendo directorio de respaldos");
  data["DatabaseDumpFiles"] = FilesModel(listing.files);
  data["DatabaseDumpDir"] = listing.dir;
  // Tested afresh, because the safety copies above may have set the message by now; the first
  // error stays.
  if (listing.error && data.value("Message", std::string()).empty()) {
    data["Message"] = admin::ErrorMessage(listing.error->Message());
  }
}

void ToolsHandler::Wipe(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return BackToTools(r, w, AsError("formulario ilegible"));
  // The word must match in capitals; blanks around it are forgiven.
  if (text::TrimSpace(r.PostFormValue("confirm")) != "BORRAR") {
    return BackToTools(r, w, "Error: confirmacion invalida (escriba BORRAR)");
  }
  // The open shift's sales go with the wipe: the owner says so once more. A shift that cannot
  // be read counts as open.
  if (auto open = deps_.admin->HasOpenShift();
      (!open || *open) && r.PostFormValue("confirm_open_shift") != "on") {
    return BackToTools(r, w, std::string(kOpenShiftRefusal));
  }
  auto done = deps_.admin->WipeDatabase();
  if (!done) return BackToTools(r, w, AsError(done.error().Message()));
  // The service names the copies it took first: the owner needs them to undo the wipe.
  std::string message = "Base de datos limpiada";
  // Keeps the service's text from the marker on: "listo. Respaldos previos: a, b" ends up as "Base
  // de datos limpiada. Respaldos previos: a, b". Without the marker the short message stands
  // alone, so a change of that wording in the service would drop the copies' names from the
  // answer.
  if (const size_t copies = done->find("Respaldos previos:"); copies != std::string::npos) {
    message += ". " + done->substr(copies);
  }
  BackToTools(r, w, message);
}

void ToolsHandler::Import(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const size_t max_bytes = deps_.cfg->Current()->local.MaxRestoreBytes();
  // Comes before the form is read, so an oversized upload is answered with the size limit and not
  // with a form error.
  if (r.body_too_large) return BackToTools(r, w, AsError(dumpfiles::TooLargeMessage(max_bytes)));
  auto form = dumpfiles::ReadUploadForm(r);
  if (!form) return BackToTools(r, w, AsError(form.error().Message()));
  if (text::TrimSpace(form->PostFormValue("confirm")) != "RESTAURAR") {
    return BackToTools(r, w, "Error: confirmacion invalida (escriba RESTAURAR)");
  }
  // The rules say where a dump may come from and what to answer when none is given or the stored
  // one is missing.
  dumpfiles::SourceRules rules;
  rules.stored_field = "dump_file";
  rules.names = &dumpfiles::kDatabaseDumpNames;
  rules.dir = BackupDir();
  rules.none_message = "debe seleccionar respaldo, indicar URL o adjuntar archivo";
  rules.missing_message = "No se encontró el archivo del respaldo";
  // Points at the request's own signal, so a download from an address can stop with the request.
  // The pointer is borrowed: the rules must not outlive `r`.
  rules.fetch.cancel = &r.Done();
  // A dump fetched from an address gets the bare limit, without the room for form framing that the
  // upload route adds.
  rules.fetch.max_body_bytes = max_bytes;
  auto source = dumpfiles::ReadDumpSource(*form, rules);
  if (!source) return BackToTools(r, w, AsError(source.error().Message()));
  // The copies a wipe, a restore or the backup on demand take are database files: read as JSON
  // they would only give the parser's own words.
  if (dumpfiles::IsSQLiteFile(source->path)) {
    return BackToTools(r, w, std::string(kDatabaseCopyRefusal));
  }

  // Nothing has touched the databases up to here; the checks above must stay ahead of the import.
  dump::RestoreTarget target = dumpfiles::RestoreTargetOf(*deps_.admin, rules.dir);
  auto report = dump::ImportDatabaseFile(target, source->path);
  if (!report) return BackToTools(r, w, AsError(report.error().Message()));
  BackToTools(r, w,
              fmt::format("Restauradas {} filas desde JSON", report->rows) +
                  dump::KeptProductsNote(report->switched_off));
}

void ToolsHandler::RestoreCopy(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return BackToTools(r, w, AsError("formulario ilegible"));
  if (text::TrimSpace(r.PostFormValue("confirm")) != "RESTAURAR") {
    return BackToTools(r, w, "Error: confirmacion invalida (escriba RESTAURAR)");
  }
  // The form sends a key, not a path. The two paths handed to the service below come from the pair
  // found for that key, so master and transaction copies belong together.
  auto copy =
      dumpfiles::FindSafetyCopy(BackupDir(), deps_.admin->MasterDB().Path(),
                                deps_.admin->TxDB().Path(), text::Trim(r.PostFormValue("copy")));
  if (!copy) return BackToTools(r, w, AsError(copy.error().Message()));
  auto done = deps_.admin->RestoreSafetyCopies(copy->mt_path, copy->tx_path);
  if (!done) return BackToTools(r, w, AsError(done.error().Message()));
  BackToTools(r, w, *done);
}

void ToolsHandler::Download(const server::Request& r, server::Response& w) {
  if (r.method != "GET") return screen::MethodNotAllowed(w, "GET, HEAD");
  dumpfiles::ServeDumpFile(r, w, BackupDir(), r.PathValue("name"), dumpfiles::kDatabaseDumpNames,
                           "no se pudo abrir el respaldo JSON");
}

// Answers to the help page, and an unreadable form is reported there as well instead of returning
// early.
void ToolsHandler::SeedExamples(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::string kind = text::Trim(r.PostFormValue("kind"));
  std::string message;
  if (screen::FormUnreadable(r)) {
    message = admin::ErrorMessage("formulario ilegible");
  } else if (auto done = deps_.admin->SeedExampleProducts(kind); done) {
    message = *done;
  } else {
    message = admin::ErrorMessage(done.error().Message());
  }
  std::string target = screen::Target("/ayuda", {{"msg", message}});
  // The fragment goes last, after the query, as a URL requires. For "composite" the target ends in
  // "#producto-compuesto", and it is added after a failure too, so the user lands beside the
  // example that was asked for.
  if (const std::string section = ExampleSectionOf(kind); !section.empty()) {
    target += "#producto-" + section;
  }
  screen::SeeOther(r, w, target);
}

}  // namespace pos::handler::admin_tools
