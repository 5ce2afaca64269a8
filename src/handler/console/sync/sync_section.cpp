// The keys of the console's section "sync".
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/time.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/sync/sync_handler.h"
#include "handler/common/dumpfiles/catalog_state.h"
#include "handler/common/dumpfiles/dump_files.h"
#include "handler/common/screen/names.h"

namespace pos::handler::admin_sync {

namespace {

constexpr int kSyncLogShown = 50;

// Gives each log entry both its raw values and ready-made labels, in the order received. The
// labels have a catch-all: a result other than "updated" or "up_to_date" reads as an error, a
// trigger other than "auto" as manual, and a mode other than "cloud" as local. Zero imported rows
// and an empty version show a dash.
view::Model LogModel(const std::vector<dumpfiles::SyncLogEntry>& entries) {
  view::Model list = view::Model::array();
  for (const auto& e : entries) {
    const char* result = e.result == "updated"      ? "✓ Actualizado"
                         : e.result == "up_to_date" ? "= Al día"
                                                    : "✕ Error";
    list.push_back({{"Time", e.time},
                    {"Trigger", e.trigger},
                    {"Mode", e.mode},
                    {"Result", e.result},
                    {"Imported", e.imported},
                    {"RemoteVersion", e.remote_version},
                    {"Message", e.message},
                    {"OriginLabel", e.trigger == "auto" ? "🔁 Automática" : "👆 Manual"},
                    {"ModeLabel", e.mode == "cloud" ? "☁️ Cloud" : "💾 Local"},
                    {"ResultLabel", result},
                    {"RowsLabel", e.imported > 0 ? std::to_string(e.imported) : "—"},
                    {"VersionLabel", e.remote_version.empty() ? "—" : e.remote_version}});
  }
  return list;
}

}  // namespace

// Adds to a model that may already hold a message. Nothing here stops the page: a part that cannot
// be read leaves its key out or puts an error text in its place, so the template must cope with
// missing keys.
void SyncHandler::FillSection(const server::Request& r, view::Model& data) {
  const auto cfg = deps_.cfg->Current();
  const std::string base = dumpfiles::RequestBaseURL(r);
  data["CatalogSyncURL"] = base + "/catalog/latest.json";
  data["CatalogVersionURL"] = base + "/catalog/version.json";
  // Uses the same cache and source as CatalogVersion, so the page shows the version the tills are
  // told. If the export fails, the key is simply absent.
  if (auto meta = versions_.Get(Source())) data["CatalogVersion"] = meta->catalog_version;
  data["CloudEnabled"] = cfg->cloud.enabled;
  data["CloudAutoSync"] = cfg->cloud.auto_sync;
  data["CloudSyncInterval"] = cfg->cloud.sync_interval_seconds;
  data["CloudEndpoint"] = text::Trim(cfg->cloud.endpoint);
  // The page learns only that a key is stored, never the key itself.
  data["CloudHasAPIKey"] = !text::TrimSpace(cfg->cloud.api_key).empty();
  data["BranchLabel"] = screen::BranchLabel(*cfg, cfg->branch.id);
  data["TerminalLabel"] = screen::TerminalLabel(*cfg, cfg->terminal.id);
  data["SAPSalesEnabled"] = cfg->sap.sales.enabled;
  // Three outcomes: without a callback no push key is set; on success the counts are set, with the
  // oldest sale and last error only where they exist; on failure the read error takes the place of
  // the last error.
  if (deps_.push_summary) {
    if (auto push = deps_.push_summary()) {
      data["PushPending"] = push->pending;
      data["PushSetAside"] = push->set_aside;
      if (push->oldest_pending_sale) {
        data["PushOldestPendingSale"] = FormatPlain(push->oldest_pending_sale->Local());
      }
      if (!push->last_error.empty()) data["PushLastError"] = push->last_error;
    } else {
      data["PushLastError"] = "leyendo la cola de envío: " + push.error().Message();
    }
  }
  // Switching this server to "local" closes its "/sync": the tills' sales would stop arriving.
  if (!text::TrimSpace(cfg->cloud.api_key).empty() && deps_.receives_sales) {
    // Set only when a key is stored and the callback exists. A failed lookup counts as false.
    auto receives = deps_.receives_sales();
    data["ReceivesSales"] = receives && *receives;
  }

  const std::string pull_dir = PullDir();
  auto listing = dumpfiles::ListDumpFiles(r, pull_dir, "bk/pull", "/admin/pull/catalog-dumps/",
                                          "leyendo directorio Pull");
  view::Model files = view::Model::array();
  for (const auto& f : listing.files) {
    files.push_back({{"Name", f.name},
                     {"RelativePath", f.relative_path},
                     {"URL", f.url},
                     {"SizeLabel", f.size_label},
                     {"ModifiedLabel", f.modified_label}});
  }
  data["CatalogDumpFiles"] = std::move(files);
  data["CatalogDumpDir"] = listing.dir;
  // One stored URL feeds both keys. It is written by a successful import from a URL and by the
  // "local_pull_url" field of the settings form, so the later of the two wins.
  if (auto url = dumpfiles::LoadLastPullURL(pull_dir)) {
    data["LastCatalogPullURL"] = *url;
    data["LocalPullURL"] = *url;
  }
  data["SyncLog"] = LogModel(dumpfiles::LoadSyncLog(pull_dir, kSyncLogShown));
  // The message of the action that led here has priority; a listing error is shown only when there
  // is none.
  if (listing.error && data.value("Message", std::string()).empty()) {
    data["Message"] = admin::ErrorMessage(listing.error->Message());
  }
}

}  // namespace pos::handler::admin_sync
