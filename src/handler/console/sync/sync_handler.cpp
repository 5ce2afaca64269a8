/*
 * Answers the catalogue endpoints used by other tills and the sync actions of the console.
 * Outgoing catalogues start from Source() and end either in a response body or, through
 * WriteCatalogDumpFile, in a pull folder file. An import runs the other way: the form is resolved
 * to a local file, which is then loaded into this server's data. The two "/catalog" endpoints
 * report failures as HTTP status codes, while the form actions redirect to the sync section with a
 * message once the method has been accepted.
 */
#include "handler/console/sync/sync_handler.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/json.h"
#include "base/text.h"
#include "crypto/crypto.h"
#include "domain/roles.h"
#include "handler/common/dumpfiles/catalog_state.h"
#include "handler/common/dumpfiles/dump_fetch.h"
#include "handler/common/dumpfiles/dump_files.h"
#include "handler/common/dumpfiles/dump_source.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/sync/catalog_files.h"
#include "service/admin/admin_service.h"
#include "service/dump/dump_restore.h"
#include "service/dump/kept_products.h"

namespace pos::handler::admin_sync {

namespace {

constexpr std::string_view kSection = "sync";
// 64 << 10 is 65536 bytes, added to the catalogue limit so that the other form fields around a
// file of the largest permitted size do not push the request over the body limit.
constexpr size_t kFormOverhead = size_t{64} << 10;

void BackToSync(const server::Request& r, server::Response& w, std::string_view message) {
  admin::RedirectToSection(r, w, kSection, message);
}

// A database file sent as the catalogue to import.
constexpr std::string_view kDatabaseCopyRefusal =
    "Error: el archivo es una copia de la base de datos, no un catálogo JSON. Las copias de la "
    "carpeta de respaldos (bk/) se restauran en Herramientas, «Restaurar una copia de seguridad»";

// A text that already starts with "Error: " goes out as it is; others pass through
// admin::ErrorMessage first.
void BackWithError(const server::Request& r, server::Response& w, std::string_view text) {
  BackToSync(r, w, text.starts_with("Error: ") ? std::string(text) : admin::ErrorMessage(text));
}

}  // namespace

SyncHandler::SyncHandler(SyncHandlerDeps deps) : deps_(std::move(deps)) {}

// Takes one configuration snapshot, so branch and terminal belong together. pin_hashes keeps its
// default here; CatalogLatest sets it according to the reader.
dump::DumpSource SyncHandler::Source() const {
  const auto cfg = deps_.cfg->Current();
  dump::DumpSource source;
  source.mt = deps_.admin->MasterDB();
  source.sync_files = deps_.admin->SyncFiles();
  source.branch = cfg->branch.id;
  source.terminal = cfg->terminal.id;
  return source;
}

std::string SyncHandler::PullDir() const {
  return dumpfiles::PullDirOf(deps_.cfg->Current()->local.BackupDir());
}

Status SyncHandler::RegisterRoutes(server::Router& mux) {
  auto st = mux.HandleAll({
      {"/catalog/latest.json", screen::Bind(this, &SyncHandler::CatalogLatest)},
      {"/catalog/version.json", screen::Bind(this, &SyncHandler::CatalogVersion)},
      {"/admin/pull/catalog-export", screen::Bind(this, &SyncHandler::ExportCatalog)},
      {"/admin/pull/catalog-dumps/{name}", screen::Bind(this, &SyncHandler::DownloadCatalog)},
      {"/admin/sincro", screen::Bind(this, &SyncHandler::SaveSettings)},
  });
  if (!st) return st;
  // The import has its own registration because its body limit differs. The limit is passed as a
  // function that reads the current configuration, so it is not fixed at registration.
  return mux.HandleUploadsOrOversize(
      "/admin/pull/catalog-import", screen::Bind(this, &SyncHandler::ImportCatalog),
      [this] { return deps_.cfg->Current()->local.MaxCatalogBytes() + kFormOverhead; });
}

// The key is tried first and the session second, so a request carrying both counts as a till and
// receives the fuller catalogue.
SyncHandler::CatalogReader SyncHandler::LiveCatalogReader(const server::Request& r) const {
  const std::string key = text::Trim(deps_.cfg->Current()->cloud.api_key);
  // An empty configured key must not take part, since an empty header would equal it. The
  // comparison takes constant time so that its duration does not tell how much of the key matched.
  if (!key.empty() && r.HasHeader("X-API-Key") &&
      crypto::ConstantTimeEqual(r.Header("X-API-Key"), key)) {
    return CatalogReader::kTill;
  }
  // Without a session source, the key is the only way in.
  if (!deps_.sessions) return CatalogReader::kNobody;
  auto session = deps_.sessions->SessionFromRequest(r);
  return session && domain::CanAdminister(session->role) ? CatalogReader::kAdministrator
                                                         : CatalogReader::kNobody;
}

void SyncHandler::CatalogLatest(const server::Request& r, server::Response& w) {
  if (r.method != "GET") return screen::MethodNotAllowed(w, "GET, HEAD");
  const CatalogReader reader = LiveCatalogReader(r);
  if (reader == CatalogReader::kNobody) return w.Error("no autorizado", 401);
  dump::DumpSource source = Source();
  // Only a till holding the key signs its cashiers in with the hashes.
  source.pin_hashes = reader == CatalogReader::kTill;
  // The whole text is built before the response is touched, so a failed export can still answer
  // 500.
  auto body = dump::WriteCatalogJSON(source);
  if (!body) return w.Error(body.error().Message(), 500);
  w.Set("Content-Type", "application/json; charset=utf-8");
  // The content depends on who asks and changes with the catalogue, so no cache may keep it.
  w.Set("Cache-Control", "no-store");
  w.body = std::move(*body);
}

void SyncHandler::CatalogVersion(const server::Request& r, server::Response& w) {
  if (r.method != "GET") return screen::MethodNotAllowed(w, "GET, HEAD");
  // Usually answered from the cache without an export; Get builds the header again only when its
  // stamp or age calls for it.
  auto meta = versions_.Get(Source());
  if (!meta) return w.Error(meta.error().Message(), 500);
  json::Value v;
  v["branch"] = meta->branch;
  v["exported_at"] = meta->exported_at;
  v["source"] = meta->source;
  v["terminal"] = meta->terminal;
  v["version"] = meta->catalog_version;
  w.Set("Content-Type", "application/json; charset=utf-8");
  w.Set("Cache-Control", "no-store");
  w.body = json::Write(v) + "\n";
}

// The next Get then builds afresh even if the catalogue's stamp looks unchanged.
void SyncHandler::ForgetCatalogVersion() {
  versions_.Invalidate();
}

void SyncHandler::ExportCatalog(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  auto path = WriteCatalogDumpFile(Source(), PullDir(), Time::Now());
  if (!path) return BackWithError(r, w, path.error().Message());
  // Shows only the file name behind a fixed "bk/pull/", not the full path on the server.
  BackToSync(r, w,
             "Catalogo Pull generado: bk/pull/" + std::filesystem::path(*path).filename().string());
}

void SyncHandler::ImportCatalog(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const size_t max_bytes = deps_.cfg->Current()->local.MaxCatalogBytes();
  // Has to come before the form is read, because an oversized body cannot be parsed as a form. The
  // message names the catalogue limit without the form overhead.
  if (r.body_too_large) return BackWithError(r, w, dumpfiles::CatalogTooLargeMessage(max_bytes));
  auto form = dumpfiles::ReadUploadForm(r);
  if (!form) return BackWithError(r, w, form.error().Message());
  // The typed word is compared in capitals after trimming, before anything is fetched or changed:
  // " PULL " passes and "pull" does not.
  if (text::TrimSpace(form->PostFormValue("confirm")) != "PULL") {
    return BackToSync(r, w, "Error: confirmacion invalida (escriba PULL)");
  }
  const auto cfg = deps_.cfg->Current();
  const std::string pull_dir = PullDir();
  // Describes the places a catalogue may come from: a file of the pull folder, a path under the
  // backup or pull folder, a URL, or an attached file. ReadDumpSource turns whichever was given
  // into a local file path.
  dumpfiles::SourceRules rules;
  rules.stored_field = "catalog_file";
  rules.names = &dumpfiles::kCatalogDumpNames;
  rules.dir = pull_dir;
  rules.path_roots = {cfg->local.BackupDir(), pull_dir};
  rules.none_message = "debe seleccionar catalogo, indicar URL o adjuntar archivo";
  rules.missing_message = "No se encontró el archivo del catálogo";
  // Ties a download to this request's cancel signal and holds it to the same byte limit as an
  // upload. The key is handed over together with the origin of the configured cloud endpoint.
  rules.fetch.cancel = &r.Done();
  rules.fetch.max_body_bytes = max_bytes;
  rules.fetch.api_key = text::Trim(cfg->cloud.api_key);
  rules.fetch.key_origin = dumpfiles::URLOrigin(cfg->cloud.endpoint);
  auto source = dumpfiles::ReadDumpSource(*form, rules);
  if (!source) return BackWithError(r, w, source.error().Message());
  // A copy of the database read as JSON would only give the parser's own words.
  if (dumpfiles::IsSQLiteFile(source->path))
    return BackToSync(r, w, std::string(kDatabaseCopyRefusal));

  dump::RestoreTarget target = dumpfiles::RestoreTargetOf(*deps_.admin, cfg->local.BackupDir());
  auto report = dump::ImportCatalogFile(target, source->path);
  if (!report) return BackWithError(r, w, report.error().Message());
  // Only a URL whose catalogue was imported successfully is remembered; FillSection then offers it
  // again in the section.
  if (source->kind == dumpfiles::DumpSource::Kind::kURL) {
    if (auto st = dumpfiles::SaveLastPullURL(pull_dir, source->url); !st) {
      return BackWithError(r, w, st.error().Message());
    }
  }
  BackToSync(r, w,
             fmt::format("Pull aplicado: {} filas de catalogo actualizadas", report->rows) +
                 dump::KeptProductsNote(report->switched_off));
}

void SyncHandler::DownloadCatalog(const server::Request& r, server::Response& w) {
  if (r.method != "GET") return screen::MethodNotAllowed(w, "GET, HEAD");
  dumpfiles::ServeDumpFile(r, w, PullDir(), r.PathValue("name"), dumpfiles::kCatalogDumpNames,
                           "no se pudo abrir el catalogo Pull");
}

// Reads and checks every field before the single Update call, so an unreadable interval leaves the
// configuration as it was.
void SyncHandler::SaveSettings(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return BackWithError(r, w, "formulario ilegible");
  // Anything other than "cloud", a missing field included, selects local mode.
  const bool cloud = text::TrimSpace(r.PostFormValue("sync_mode")) == "cloud";
  const std::string endpoint = text::Trim(r.PostFormValue("cloud_endpoint"));
  const std::string key = text::Trim(r.PostFormValue("cloud_api_key"));
  // Browsers send nothing for an unticked checkbox, so a missing field means off.
  const bool auto_sync = r.PostFormValue("auto_sync") == "on";
  // -1 stands for a blank field. A submitted 0 is therefore a real value and is stored, while
  // blank leaves the current interval alone.
  auto interval = screen::ReadFigureField(r, screen::fields::kCloudSyncInterval, -1);
  if (!interval) return BackWithError(r, w, interval.error().Message());
  auto st = deps_.cfg->Update([&](config::Config& c) {
    c.cloud.enabled = cloud;
    c.cloud.endpoint = endpoint;
    // FillSection tells the page only whether a key exists, so a blank field means "unchanged".
    // This form can replace the key but not clear it.
    if (!key.empty()) c.cloud.api_key = key;
    c.cloud.auto_sync = auto_sync;
    if (*interval >= 0) c.cloud.sync_interval_seconds = *interval;  // blank keeps it
    return Ok();
  });
  if (!st) return BackWithError(r, w, st.error().Message());
  // Kept in the pull folder rather than in the configuration, and only after the settings are
  // saved. Its result is ignored on purpose: the settings stand whether or not the URL could be
  // written.
  if (const std::string url = text::Trim(r.PostFormValue("local_pull_url")); !url.empty()) {
    (void)dumpfiles::SaveLastPullURL(PullDir(), url);
  }
  BackToSync(r, w, "Configuración de sincronización guardada");
}

}  // namespace pos::handler::admin_sync
