/*
 * Shows the contents of two databases in the browser: a page with the tables, their foreign key
 * graph and a preview, a form for free queries, and a JSON status. Each request chooses its
 * database through For(), and links on the page carry that choice along. PageData derives the
 * tables, graph and references from a single Tables() listing. The preview and the free queries
 * both pass through ResultModel into the same partial template, but an error in the preview fails
 * the page, while one in a free query is handed to the template.
 */
#include "handler/console/sys/sys_handler.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/json.h"
#include "base/text.h"
#include "buildinfo/buildinfo.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/screen.h"
#include "handler/console/sys/sys_query.h"

namespace pos::handler::sys {

namespace {

constexpr std::string_view kMethodNotAllowed = "Metodo no permitido";

// Normalises the text only, without resolving symbolic links: "/srv/a/../b.db" becomes
// "/srv/b.db". If the absolute path cannot be formed, the path is returned as given.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

// Takes the cells over: a result may hold megabytes of text.
view::Model ResultModel(SysQueryResult&& q) {
  view::Model rows = view::Model::array();
  // Each cell's text is moved out, so q.rows must not be read after this loop; the other fields of
  // q stay intact and are copied below.
  for (auto& row : q.rows) {
    view::Model cells = view::Model::array();
    for (auto& cell : row) cells.push_back({{"Cell", std::move(cell)}});
    rows.push_back({{"Cells", std::move(cells)}});
  }
  view::Model columns = view::Model::array();
  for (const auto& c : q.columns) columns.push_back({{"Name", c}});
  return {{"Query", q.query},
          {"Columns", std::move(columns)},
          {"ColumnCount", static_cast<int64_t>(q.columns.size())},
          {"Rows", std::move(rows)},
          {"RowCount", q.row_count},
          {"Truncated", q.truncated},
          {"TooLarge", q.too_large},
          {"Duration", q.duration},
          {"Error", q.error},
          {"ShowQuery", q.show_query}};
}

}  // namespace

SysHandler::SysHandler(SysHandlerDeps deps) : deps_(std::move(deps)) {}

pos::Status SysHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"/sys", screen::Bind(this, &SysHandler::RedirectHome)},
      {"/sys/", screen::Bind(this, &SysHandler::Home)},
      {"/sys/query", screen::Bind(this, &SysHandler::Query)},
      {"/sys/status", screen::Bind(this, &SysHandler::StatusJSON)},
  });
}

bool SysHandler::WantsTx(const server::Request& r) const {
  // Letter case does not matter. Any other value, or none, means the mt database.
  return text::EqualFold(r.Query("db"), "tx");
}

// Both databases must be set in deps_, as the pointer is followed without a null test.
const domain::DatabaseInspector& SysHandler::For(const server::Request& r) const {
  return WantsTx(r) ? *deps_.tx : *deps_.mt;
}

void SysHandler::RedirectHome(const server::Request& r, server::Response& w) {
  w.Redirect(r, "/sys/", 302);
}

// Returns an error if either the table listing or the preview fails, so Home shows a full page or
// none. deps_.page_limit is given to each of the two calls separately.
Result<view::Model> SysHandler::PageData(const server::Request& r) const {
  const domain::DatabaseInspector& db = For(r);
  const bool tx = WantsTx(r);
  const std::string db_param = tx ? "&db=tx" : "";
  auto tables = db.Tables(r.Done(), deps_.page_limit);
  if (!tables) return std::unexpected(tables.error());

  const std::string wanted(text::TrimSpace(r.Query("table")));
  // Points into *tables, so that vector must not be changed or moved while selected is in use.
  const domain::InspectedTable* selected = nullptr;
  for (const auto& t : *tables) {
    if (t.name == wanted) selected = &t;
  }
  // A blank or unknown name falls back to the first table. selected stays null only when the
  // database has no tables.
  if (selected == nullptr && !tables->empty()) selected = &tables->front();

  // Counts foreign key entries, not distinct tables: two keys from one table to the same target
  // give 2. The loop must finish before the summaries are built, because a table may be referenced
  // by one listed after it.
  std::map<std::string, int64_t, std::less<>> incoming;
  json::Value nodes = json::Value::array(), edges = json::Value::array();
  for (const auto& t : *tables) {
    for (const auto& fk : t.foreign_keys) {
      incoming[fk.to_table]++;
      edges.push_back({{"from", t.name},
                       {"to", fk.to_table},
                       {"label", fk.from_column + " -> " + fk.to_column}});
    }
  }
  view::Model summaries = view::Model::array();
  for (const auto& t : *tables) {
    // Table "sales" viewed in the tx database gives "/sys/?table=sales&db=tx"; the name is escaped
    // because table names may contain spaces or "&".
    const std::string link = "/sys/?table=" + server::QueryEscape(t.name) + db_param;
    const auto in = incoming.find(t.name);
    const int64_t referenced = in == incoming.end() ? 0 : in->second;
    // Compares addresses, which works because both point into the same vector.
    const bool is_selected = &t == selected;
    summaries.push_back({{"Name", t.name},
                         {"Link", link},
                         {"RowCount", t.row_count},
                         {"ColumnCount", static_cast<int64_t>(t.columns.size())},
                         {"ForeignKeyCount", static_cast<int64_t>(t.foreign_keys.size())},
                         {"ReferencedByCount", referenced},
                         {"Selected", is_selected}});
    nodes.push_back({{"id", t.name},
                     {"name", t.name},
                     {"rows", t.row_count},
                     {"columns", static_cast<int64_t>(t.columns.size())},
                     {"url", link},
                     {"selected", is_selected}});
  }

  const std::shared_ptr<const config::Config> cfg = deps_.cfg->Current();
  view::Model data;
  data["Config"] = {{"Company", {{"Name", cfg->company.name}}}};
  data["DBPath"] = AbsolutePath(db.Path());
  data["DBIsTx"] = tx;
  data["DBParam"] = tx ? "tx" : "";
  data["TableCount"] = static_cast<int64_t>(tables->size());
  data["Tables"] = std::move(summaries);
  data["QueryLimit"] = static_cast<int64_t>(kQueryRowLimit);
  // Stored as JSON text rather than as nested model values. nodes and edges are moved out here and
  // are empty afterwards.
  data["GraphJSON"] = json::Write({{"nodes", std::move(nodes)}, {"edges", std::move(edges)}});

  if (selected != nullptr) {
    view::Model columns = view::Model::array(), keys = view::Model::array(),
                refs = view::Model::array();
    for (const auto& c : selected->columns) {
      // A default written as the word NULL is shown as blank, the same as having no default.
      columns.push_back({{"Name", c.name},
                         {"Type", c.type},
                         {"Nullable", c.nullable},
                         {"DefaultValue", c.default_value == "NULL" ? "" : c.default_value},
                         {"PrimaryKey", c.primary_key}});
    }
    for (const auto& k : selected->foreign_keys) {
      keys.push_back({{"FromColumn", k.from_column},
                      {"ToTable", k.to_table},
                      {"ToColumn", k.to_column},
                      {"OnUpdate", k.on_update},
                      {"OnDelete", k.on_delete}});
    }
    struct Ref {
      std::string table, from, to;
    };
    // Collects the keys pointing at the selected table. The loop includes the selected table
    // itself, so a self-reference, such as a parent column, is listed too.
    std::vector<Ref> incoming_refs;
    for (const auto& t : *tables) {
      for (const auto& fk : t.foreign_keys) {
        if (fk.to_table == selected->name)
          incoming_refs.push_back({t.name, fk.from_column, fk.to_column});
      }
    }
    // Orders by table and then by column; entries equal in both keep the order of the listing.
    std::ranges::stable_sort(incoming_refs, [](const Ref& a, const Ref& b) {
      return std::tie(a.table, a.from) < std::tie(b.table, b.from);
    });
    for (const auto& ref : incoming_refs) {
      refs.push_back({{"FromTable", ref.table}, {"FromColumn", ref.from}, {"ToColumn", ref.to}});
    }
    // The preview asks for one row more than it shows, so a table of exactly 50 rows is shown
    // whole.
    const std::string preview_sql = db.SelectAll(selected->name, kPreviewRowLimit + 1);
    // Failure can arrive in two ways, as a failed Result or as an error text inside a successful
    // one. Both are checked, and both fail the page.
    auto preview = ExecuteQuery(db, r.Done(), preview_sql, kPreviewRowLimit, deps_.page_limit);
    if (!preview) return std::unexpected(preview.error());
    if (!preview->error.empty())
      return Fail("preview of " + selected->name + ": " + preview->error);
    // This text asks for the extra row, so it is not shown; CurrentTableQuery below carries the
    // version with the displayed limit.
    preview->query.clear();
    view::Model preview_model = ResultModel(std::move(*preview));
    // Names the partial that Query renders on its own, so preview and query results look alike.
    preview_model["@template"] = "partials/sys_query_result.html";
    data["SelectedTable"] = {{"Name", selected->name},
                             {"RowCount", selected->row_count},
                             {"ColumnCount", static_cast<int64_t>(selected->columns.size())},
                             {"Columns", std::move(columns)},
                             {"ForeignKeys", std::move(keys)},
                             {"ReferencedBy", std::move(refs)},
                             {"Preview", std::move(preview_model)}};
    data["CurrentTableQuery"] = db.SelectAll(selected->name, kPreviewRowLimit) + ";";
  } else {
    // With no table to select from, the page offers a query that lists the tables instead.
    data["CurrentTableQuery"] =
        "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;";
  }
  return data;
}

void SysHandler::Home(const server::Request& r, server::Response& w) {
  if (r.method != "GET") return screen::MethodNotAllowed(w, "GET", kMethodNotAllowed);
  auto data = PageData(r);
  if (!data) {
    return w.Error("No se pudo cargar el inspector SQL: " + data.error().Message(), 500);
  }
  // The page shows live rows, so a stored copy must not be reused.
  w.Set("Cache-Control", "no-store");
  view::RenderTemplate(w, "sys.html", *data);
}

void SysHandler::Query(const server::Request& r, server::Response& w) {
  if (r.method != "POST") return screen::MethodNotAllowed(w, "POST", kMethodNotAllowed);
  if (screen::RefuseUnreadableForm(r, w)) return;
  // The database comes from Query("db") and the statement from the form field, so the form's
  // address has to keep the "db" parameter. An error text inside the result goes to the template
  // as "Error"; only a failed Result answers 500.
  auto result = RunAdHocQuery(For(r), r.Done(), r.FormValue("sql_query"), deps_.query_limit);
  if (!result) return w.Error("No se pudo ejecutar la consulta", 500);
  view::RenderTemplate(w, "partials/sys_query_result.html", ResultModel(std::move(*result)));
}

void SysHandler::StatusJSON(const server::Request& r, server::Response& w) {
  if (r.method != "GET") return screen::MethodNotAllowed(w, "GET", kMethodNotAllowed);
  const std::shared_ptr<const config::Config> cfg = deps_.cfg->Current();
  const std::string path = AbsolutePath(For(r).Path());
  std::error_code ec;
  // The error_code form does not throw. If the file's size cannot be read, ec is set and the
  // status reports 0 bytes.
  const auto size = std::filesystem::file_size(path, ec);
  const buildinfo::Info info = buildinfo::Get();
  json::Value build = {{"version", info.version}};
  // Build details that are empty are left out of the JSON rather than sent as empty strings; the
  // version is always present.
  if (!info.commit.empty()) build["commit"] = info.commit;
  if (!info.build_date.empty()) build["build_date"] = info.build_date;
  if (!info.channel.empty()) build["channel"] = info.channel;
#if defined(__x86_64__)
  constexpr std::string_view kArch = "amd64";
#elif defined(__aarch64__)
  constexpr std::string_view kArch = "arm64";
#else
  constexpr std::string_view kArch = "other";
#endif
  // Uses the supplied clock when there is one, otherwise the system time.
  const Time now = deps_.now ? deps_.now() : Time::Now();
  // Keys in alphabetical order at every level.
  view::Model status = {
      {"build", std::move(build)},
      {"database",
       {{"active", WantsTx(r) ? "tx" : "mt"},
        {"path", path},
        {"size_bytes", ec ? int64_t{0} : static_cast<int64_t>(size)}}},
      {"instance",
       {{"branch_id", text::Trim(cfg->branch.id)},
        {"cloud_enabled", cfg->cloud.enabled},
        {"company_id", text::Trim(cfg->company.id)},
        {"server_host", text::Trim(cfg->server.host)},
        {"server_port", cfg->server.port},
        {"terminal_id", text::Trim(cfg->terminal.id)}}},
      {"runtime", {{"arch", kArch}, {"compiler", __VERSION__}, {"os", "linux"}}},
      {"timestamp", FormatRFC3339(now)},
  };
  // Without a callback there is no "sync" key at all. A failed read puts only "error" in it and
  // the status still answers 200. On success the same four keys are always there, with null when
  // no sale is pending.
  if (deps_.push_summary) {
    if (auto push = deps_.push_summary()) {
      status["sync"] = {
          {"last_error", push->last_error},
          {"oldest_pending_sale", push->oldest_pending_sale
                                      ? view::Model(FormatRFC3339(*push->oldest_pending_sale))
                                      : view::Model(nullptr)},
          {"pending", push->pending},
          {"set_aside", push->set_aside}};
    } else {
      status["sync"] = {{"error", push.error().Message()}};
    }
  }
  view::WriteJSON(w, 200, status);
}

}  // namespace pos::handler::sys
