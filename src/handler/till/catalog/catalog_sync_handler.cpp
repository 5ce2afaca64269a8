/*
 * Compares the till's catalogue with its source and, on request, replaces it. Check only reports
 * whether the versions differ. Pull downloads and decodes the catalogue, decides whether it may be
 * applied, imports it, and then empties the till's cart and remembers the new version. That
 * remembered version, kept in the pull folder, is what both requests compare against, so it is
 * saved only after an import has succeeded.
 */
#include "handler/till/catalog/catalog_sync_handler.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"
#include "base/time.h"
#include "domain/roles.h"
#include "handler/common/dumpfiles/catalog_state.h"
#include "handler/common/dumpfiles/dump_fetch.h"
#include "handler/common/dumpfiles/dump_source.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "handler/till/catalog/catalog_source.h"
#include "service/admin/admin_service.h"
#include "service/cart/cart_service.h"
#include "service/dump/dump_codec.h"
#include "service/dump/dump_restore.h"
#include "service/dump/kept_products.h"

namespace pos::handler::till_catalog {

namespace {

// The first of the body value and the query value that is not blank.
std::string FirstValue(const server::Request& r, std::string_view key) {
  std::string v = text::Trim(r.PostFormValue(key));
  if (v.empty()) v = text::Trim(r.Query(key));
  return v;
}

}  // namespace

CatalogSyncHandler::CatalogSyncHandler(CatalogSyncDeps deps) : deps_(std::move(deps)) {}

Status CatalogSyncHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"/pos/catalog/check", screen::Bind(this, &CatalogSyncHandler::Check)},
      {"/pos/catalog/pull", screen::Bind(this, &CatalogSyncHandler::Pull)},
  });
}

std::string CatalogSyncHandler::PullDir() const {
  return dumpfiles::PullDirOf(deps_.cfg->Current()->local.BackupDir());
}

bool CatalogSyncHandler::IsAdminSession(const server::Request& r) const {
  // Without a session source nobody counts as an administrator, and every forced pull is refused.
  if (!deps_.sessions) return false;
  auto session = deps_.sessions->SessionFromRequest(r);
  return session && domain::CanAdminister(session->role);
}

void CatalogSyncHandler::Check(const server::Request& r, server::Response& w) {
  if (!deps_.admin) return w.Error("Sync no configurado", 503);
  const auto cfg = deps_.cfg->Current();
  const std::string pull_dir = PullDir();
  auto source = CatalogSyncURL(*cfg, pull_dir);
  if (!source && SyncMode(*cfg) == "local") {
    // A till never given a pull address has nothing to check; the selling page asks on its own
    // at every load, so this is no error. The reason is there for whoever asked by hand.
    view::Model out;
    out["update_available"] = false;
    out["configured"] = false;
    out["message"] = source.error().Message();
    return view::WriteJSON(w, 200, out);
  }
  if (!source) return w.Error(source.error().Message(), 400);
  dumpfiles::FetchOptions fetch = PullFetchOptions(*cfg);
  // The download watches the request's own signal, so it need not outlive a caller who has gone.
  // The pointer belongs to the request, and these options must not be kept after it.
  fetch.cancel = &r.Done();

  std::string remote;
  if (!source->version_url.empty()) {
    // The light header first; any failure falls back to the whole catalogue.
    if (auto body = dumpfiles::FetchDumpURL(source->version_url, fetch)) {
      if (auto v = json::Parse(*body); v && v->is_object()) {
        if (auto it = v->find("version"); it != v->end() && it->is_string()) {
          remote = text::Trim(it->get<std::string>());
        }
      }
    }
  }
  // Reached in local mode, or when the version header was unreachable, malformed or blank. Only
  // here does a failed download become an error for the caller.
  if (remote.empty()) {
    auto body = dumpfiles::FetchDumpURL(source->catalog_url, fetch);
    if (!body) return w.Error(body.error().Message(), 502);
    auto dump = dump::DecodeDatabaseDump(*body);
    if (!dump) return w.Error(dump.error().Message(), 502);
    remote = dump->meta.catalog_version;
  }
  const std::string local = dumpfiles::LoadLastCatalogVersion(pull_dir);
  view::Model out;
  // A catalogue without a version never announces an update. With remote "8" and local "7" the
  // answer is true, and it is just as true for remote "6", since the versions are compared for
  // difference and not for order.
  out["update_available"] = !remote.empty() && remote != local;
  out["remote_version"] = remote;
  out["local_version"] = local;
  out["url"] = source->catalog_url;
  view::WriteJSON(w, 200, out);
}

void CatalogSyncHandler::Pull(const server::Request& r, server::Response& w) {
  if (r.method != "POST") return screen::MethodNotAllowed(w, "POST", "Metodo no permitido");
  if (!deps_.admin) return w.Error("Pull no configurado", 503);
  const auto cfg = deps_.cfg->Current();
  const std::string pull_dir = PullDir();

  dumpfiles::SyncLogEntry entry;
  // Anything other than "auto", in any case, counts as a manual pull.
  entry.trigger = text::AsciiLower(FirstValue(r, "trigger")) == "auto" ? "auto" : "manual";
  entry.mode = SyncMode(*cfg);
  // The entry is captured by reference and filled in as the pull advances, so each log record
  // carries whatever is known by then: a failure to find the address has no source, and a failed
  // download has no versions.
  auto record = [&](std::string result, std::string message) {
    entry.result = std::move(result);
    entry.message = std::move(message);
    (void)dumpfiles::AppendSyncLog(pull_dir, entry);  // a pull never fails because of its log
  };

  auto source = CatalogSyncURL(*cfg, pull_dir);
  if (!source) {
    record("error", source.error().Message());
    return w.Error(source.error().Message(), 400);
  }
  entry.source = source->catalog_url;
  dumpfiles::FetchOptions fetch = PullFetchOptions(*cfg);
  fetch.cancel = &r.Done();
  auto body = dumpfiles::FetchDumpURL(source->catalog_url, fetch);
  if (!body) {
    record("error", body.error().Message());
    return w.Error(body.error().Message(), 502);
  }
  auto dump = dump::DecodeDatabaseDump(*body);
  if (!dump) {
    record("error", "catálogo inválido: " + dump.error().Message());
    return w.Error("Catálogo inválido: " + dump.error().Message(), 502);
  }
  // The raw text is released before the import, so the catalogue is not held in memory both as
  // text and decoded.
  body->clear();
  body->shrink_to_fit();
  entry.remote_version = dump->meta.catalog_version;
  entry.local_version = dumpfiles::LoadLastCatalogVersion(pull_dir);

  // The query value counts only when the body has none: a body value of "0" with "1" in the query
  // does not force.
  const bool force_asked =
      text::Trim(r.PostFormValue("force")) == "1" ||
      (r.PostFormValue("force").empty() && text::Trim(r.Query("force")) == "1");
  // True only for a forced pull by an administrator. An administrator who does not ask to force
  // goes through the same checks below as anyone else.
  const bool admin = force_asked && IsAdminSession(r);
  if (force_asked && !admin) {
    const std::string text = "forzar la sincronización requiere una sesión de administrador";
    record("error", text);
    return w.Error(text, 403);
  }
  // Equal versions end the pull before the cart is looked at, so a till that is up to date gets
  // this answer even during a sale. An empty remote version never matches and the import goes
  // ahead.
  if (!entry.remote_version.empty() && entry.remote_version == entry.local_version && !admin) {
    // Automatic pulls that find no change are left out of the log.
    if (entry.trigger == "manual") record("up_to_date", "Sin cambios en el catálogo.");
    view::Model out;
    out["imported"] = 0;
    out["updated"] = false;
    out["message"] = "Ya estás al día (sin cambios en el catálogo).";
    out["version"] = entry.remote_version;
    out["url"] = source->catalog_url;
    return view::WriteJSON(w, 200, out);
  }
  // A sale in progress is never emptied under the cashier's hands.
  if (!admin && deps_.carts && !deps_.carts->GetCart(kTillCart).items.empty()) {
    const std::string text =
        "el carrito está en uso: termine o vacíe la venta y vuelva a sincronizar";
    record("error", text);
    return w.Error(text, 409);
  }

  // The reported duration covers the import and what follows it, not the download.
  const auto started = std::chrono::steady_clock::now();
  dump::RestoreTarget target = dumpfiles::RestoreTargetOf(*deps_.admin, cfg->local.BackupDir());
  auto report = dump::ImportCatalogDump(target, &*dump);
  // A failed import leaves the cart and the remembered version alone, so the next pull still sees
  // a difference and tries again.
  if (!report) {
    record("error", report.error().Message());
    return w.Error("No se pudo aplicar Pull: " + report.error().Message(), 500);
  }
  // A forced pull can arrive here with a sale in progress, and its lines are dropped along with
  // the catalogue they came from.
  if (deps_.carts) (void)deps_.carts->ClearCart(kTillCart);
  (void)dumpfiles::SaveLastCatalogVersion(pull_dir, entry.remote_version);
  const std::string message = fmt::format("Catálogo actualizado: {} filas.", report->rows) +
                              dump::KeptProductsNote(report->switched_off);
  entry.imported = report->rows;
  record("updated", message);

  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count();
  view::Model out;
  out["imported"] = report->rows;
  out["updated"] = true;
  out["message"] = message;
  out["version"] = entry.remote_version;
  out["url"] = source->catalog_url;
  out["duration"] = Duration::Milliseconds(ms).String();
  view::WriteJSON(w, 200, out);
}

}  // namespace pos::handler::till_catalog
