// The routes the HTTP modules register, checked against the server's full route table, and
// the access guard in front of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "domain/roles.h"
#include "modules/app/app_fixture.h"
#include "modules/app/app_modules.h"
#include "modules/http/http_modules.h"
#include "modules/http/route_table.h"
#include "server/access.h"
#include "server/server.h"

namespace pos {
namespace {

using testing::Guard;
using testing::RouteRow;
using testing::RouteTable;

server::Capability CapabilityOf(Guard g) {
  switch (g) {
    case Guard::kNone:
      return nullptr;
    case Guard::kAdmin:
      return &domain::CanAdminister;
    case Guard::kPanel:
      return &domain::CanViewSalesPanel;
    case Guard::kBackup:
      return &domain::CanBackupDatabase;
    case Guard::kWipe:
      return &domain::CanWipeOrRestoreDatabase;
  }
  return nullptr;
}

// A path the pattern matches: wildcards filled, a subtree given one more segment.
std::string SamplePath(const std::string& pattern) {
  std::string p = std::regex_replace(pattern, std::regex(R"(\{[A-Za-z]+\})"), "x1");
  if (p.size() > 1 && p.back() == '/') p += "file";
  return p;
}

// The registered routes, by pattern, with the module that registered each.
struct Registered {
  std::vector<std::pair<std::string, std::string>> routes;  // pattern, module, in order
  std::shared_ptr<server::Router> mux = std::make_shared<server::Router>();
  std::shared_ptr<module::Registry> registry;
};

Registered RegisterEverything(const testing::WorkFolder& folder) {
  Registered out;
  out.registry = folder.NewRegistry();
  auto app = appmodules::AppModules();
  auto st = server::RegisterModules(*out.registry, app);
  EXPECT_TRUE(st) << st.error().Message();
  for (module::HTTPModule* m : httpmodules::HTTPModules()) {
    auto before = out.mux->Patterns();
    std::vector<module::HTTPModule*> one{m};
    auto rs = server::RegisterHTTPModules(*out.mux, *out.registry, one);
    EXPECT_TRUE(rs) << m->Name() << ": " << (rs ? "" : rs.error().Message());
    for (const std::string& p : out.mux->Patterns()) {
      if (std::find(before.begin(), before.end(), p) == before.end()) {
        out.routes.emplace_back(p, m->Name());
      }
    }
  }
  return out;
}

// The row of a path and method: a path whose form and action are split has one row per method.
const RouteRow* FindRow(const std::string& method, const std::string& pattern) {
  for (const RouteRow& row : RouteTable()) {
    if (pattern == row.pattern && method == row.method) return &row;
  }
  return nullptr;
}

// The pattern as the router holds it: "POST /path", or the bare path for any method.
std::string Registration(const RouteRow& row) {
  std::string method = row.method;
  return method.empty() ? std::string(row.pattern) : method + " " + row.pattern;
}

TEST(RouteTable, TableItselfIsConsistent) {
  std::set<std::string> seen;
  for (const RouteRow& row : RouteTable()) {
    EXPECT_TRUE(seen.insert(Registration(row)).second) << "twice: " << Registration(row);
    // Each row's guard is what the access control gives its paths.
    EXPECT_EQ(server::RequiredCapability(SamplePath(row.pattern)), CapabilityOf(row.guard))
        << row.pattern;
  }
  EXPECT_EQ(RouteTable().size(), 173u);
}

TEST(RouteTable, EveryRegisteredRouteMatchesItsRow) {
  testing::WorkFolder folder;
  Registered reg = RegisterEverything(folder);
  ASSERT_FALSE(reg.routes.empty());

  std::vector<std::string> module_order;
  for (const RouteRow& row : RouteTable()) {
    if (module_order.empty() || module_order.back() != row.module) {
      module_order.push_back(row.module);
    }
  }
  size_t next_module = 0;
  for (const auto& [registered, module] : reg.routes) {
    std::string method, path = registered;
    if (size_t space = registered.find(' '); space != std::string::npos) {
      method = registered.substr(0, space);
      path = registered.substr(space + 1);
    }
    const RouteRow* row = FindRow(method, path);
    ASSERT_NE(row, nullptr) << "not in the route table: " << registered;
    EXPECT_EQ(row->module, module) << path;
    EXPECT_EQ(server::RequiredCapability(SamplePath(path)), CapabilityOf(row->guard)) << path;
    // Modules register in the table's order.
    auto it = std::find(module_order.begin() + static_cast<long>(next_module), module_order.end(),
                        module);
    ASSERT_NE(it, module_order.end()) << module << " registers out of order";
    next_module = static_cast<size_t>(it - module_order.begin());
  }

  // And the other way round: a route of the table that no module registers is a route lost.
  std::set<std::string> done;
  for (const auto& r : reg.routes) done.insert(r.first);
  std::string missing;
  for (const RouteRow& row : RouteTable()) {
    if (!done.count(Registration(row)))
      missing += "  " + Registration(row) + " (" + row.module + ")\n";
  }
  EXPECT_EQ(missing, "") << "routes of the table that no module registers:\n" << missing;
}

TEST(RouteTable, GuardedRoutesNeedASession) {
  testing::WorkFolder folder;
  Registered reg = RegisterEverything(folder);
  auto sessions = reg.registry->Resolve<server::SessionSource>();
  ASSERT_TRUE(sessions);
  server::Frontend front(reg.mux, *sessions);
  for (const RouteRow& row : RouteTable()) {
    if (row.guard == Guard::kNone) continue;
    std::string path = SamplePath(row.pattern);
    auto page = front.Serve(server::NewRequest("GET", path));
    EXPECT_EQ(page.status, 302) << path;
    // To the login, which brings the visitor back to the page afterwards.
    EXPECT_TRUE(page.Header("Location").starts_with("/login?next=%2F")) << path;
    auto htmx = server::NewRequest("GET", path);
    htmx.headers.emplace("HX-Request", "true");
    EXPECT_EQ(front.Serve(std::move(htmx)).status, 401) << path;
  }
}

// A page elsewhere can make the till's browser send GET (an image) or HEAD, never without its
// own origin a POST: every state change must be out of their reach.
TEST(RouteTable, StateChangesRefuseGetAndHead) {
  testing::WorkFolder folder;
  Registered reg = RegisterEverything(folder);
  std::set<std::string> registered;
  for (const auto& r : reg.routes) registered.insert(r.first);
  int checked = 0;
  for (const RouteRow& row : RouteTable()) {
    if (std::string(row.method) != "POST" || !registered.count(Registration(row))) continue;
    bool has_form = FindRow("GET", row.pattern) != nullptr;
    std::string path = SamplePath(row.pattern);
    for (const char* method : {"GET", "HEAD"}) {
      auto match = reg.mux->Find(method, path);
      if (has_form) {
        // The form shown on GET is a different operation from the POST that acts.
        EXPECT_EQ(match.kind, server::Router::Match::Kind::kHandler) << method << " " << path;
        EXPECT_EQ(match.pattern, std::string("GET ") + row.pattern) << method << " " << path;
        continue;
      }
      // Either the router refuses the method or the catch-all "/" does, never a redirect.
      auto answer = reg.mux->Serve(server::NewRequest(method, path));
      EXPECT_EQ(answer.status, 405) << method << " " << path;
      EXPECT_EQ(answer.Header("Allow"), "POST") << method << " " << path;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Every route that only takes POST, with the text of its 405. The probe runs GET over every
// route that is not a GET page of its own; a route that refuses GET must be in this table and
// one in the table must refuse GET, PUT and DELETE alike, with `Allow` "POST" and its text.
TEST(RouteTable, EveryPostOnlyRouteRefusesOtherMethodsInItsOwnWords) {
  const std::string kTill = "Metodo no permitido\n";
  const std::string kConsole = "Metodo no permitido\n";
  const std::string kJSON = "{\"ok\":false,\"error\":\"método no permitido\"}\n";
  const std::map<std::string, std::string> post_only = {
      // The selling screen and the inspector.
      {"/logout", kTill},
      {"/pos/cart/add", kTill},
      {"/pos/cart/factor/add", kTill},
      {"/pos/cart/remove", kTill},
      {"/pos/cart/update", kTill},
      {"/pos/cart/clear", kTill},
      {"/pos/cart/remove-addon", kTill},
      {"/pos/cart/duplicate", kTill},
      {"/pos/cart/customer", kTill},
      {"/pos/pay", kTill},
      {"/pos/quickpay", kTill},
      {"/pos/payment/cancel", kTill},
      {"/pos/payment/unsold/dealt", kTill},
      {"/pos/barcode", kTill},
      {"/pos/database/backup", kTill},
      {"/pos/catalog/pull", kTill},
      {"/pos/compose/start", kTill},
      {"/pos/assistant/start", kTill},
      {"/pos/assistant/select", kTill},
      {"/pos/assistant/next", kTill},
      {"/pos/assistant/back", kTill},
      {"/pos/assistant/confirm", kTill},
      {"/pos/assistant/cancel", kTill},
      {"/pos/assistant/resume", kTill},
      {"/shift/report/{id}/email", kTill},
      {"/pos/promo/apply", kTill},
      {"/pos/promo/toggle-manual", kTill},
      {"/pos/promo/remove", kTill},
      {"/pos/discount/apply", kTill},
      {"/pos/discount/remove", kTill},
      {"/sys/query", kTill},
      // The console, its restart, update and printer-test actions among them.
      {"/admin/folios/update", kConsole},
      {"/admin/unsold-charges/dealt", kConsole},
      {"/admin/settings/update", kConsole},
      {"/admin/update/config", kConsole},
      {"/admin/update/check", kConsole},
      {"/admin/update/apply", kConsole},
      {"/admin/system/restart", kConsole},
      {"/admin/system/stop", kConsole},
      {"/admin/settings/print-test/cut", kConsole},
      {"/admin/settings/print-test/drawer", kConsole},
      {"/admin/settings/print-test/dnf", kConsole},
      {"/admin/settings/print-test/comanda", kConsole},
      {"/admin/products/create", kConsole},
      {"/admin/products/delete/{id}", kConsole},
      {"/admin/categories/create", kConsole},
      {"/admin/categories/delete/{id}", kConsole},
      {"/admin/categories/{categoryID}/products/add", kConsole},
      {"/admin/categories/{categoryID}/products/{productID}/order", kConsole},
      {"/admin/categories/{categoryID}/products/{productID}/remove", kConsole},
      {"/admin/cashiers/create", kConsole},
      {"/admin/cashiers/delete/{id}", kConsole},
      {"/admin/promotions/create", kConsole},
      {"/admin/promotions/ai-create", kConsole},
      {"/admin/ai-models/test", kConsole},
      {"/admin/ai-query", kConsole},
      {"/admin/promotions/delete/{id}", kConsole},
      {"/admin/promotions/import", kConsole},
      {"/admin/promotions/deactivate-all", kConsole},
      {"/admin/promotions/reset-defaults", kConsole},
      {"/admin/stock/adjust", kConsole},
      {"/admin/conteo/templates/create", kConsole},
      {"/admin/conteo/templates/delete/{id}", kConsole},
      {"/admin/conteo/templates/{templateID}/items/add", kConsole},
      {"/admin/conteo/templates/{templateID}/items/{itemID}/remove", kConsole},
      {"/admin/conteo/templates/{templateID}/items/{itemID}/order", kConsole},
      {"/admin/customers/create", kConsole},
      {"/admin/customers/delete/{id}", kConsole},
      {"/admin/payment-methods/create", kConsole},
      {"/admin/payment-methods/delete/{id}", kConsole},
      {"/admin/icecream-surcharges/save", kConsole},
      {"/admin/icecream-surcharges/delete", kConsole},
      {"/admin/assistants/create", kConsole},
      {"/admin/assistants/delete/{id}", kConsole},
      {"/admin/assistants/toggle/{id}", kConsole},
      {"/admin/tools/db-wipe", kConsole},
      {"/admin/tools/db-import", kConsole},
      {"/admin/tools/db-import/copy", kConsole},
      {"/admin/tools/seed-example", kConsole},
      {"/admin/pull/catalog-export", kConsole},
      {"/admin/pull/catalog-import", kConsole},
      {"/admin/sincro", kConsole},
      {"/admin/sap/products", kConsole},
      {"/admin/sap/compare", kConsole},
      {"/admin/sap/products/copy", kConsole},
      {"/admin/sap/products/bulk-copy", kConsole},
      {"/admin/sap/pos-products/{id}/deactivate", kConsole},
      {"/admin/sap/pos-products/{id}/delete", kConsole},
      {"/admin/sap/credentials/delete", kConsole},
      {"/admin/sap/sales-config", kConsole},
      {"/admin/sap/sales/send", kConsole},
      {"/admin/sap/sales/send-batch", kConsole},
      {"/admin/tbk/{action}", kConsole},
      {"/admin/mpago/{action}", kConsole},
      {"/conteo/save", kConsole},
      {"/conteo/borrador/descartar", kConsole},
      {"/conteo/historial/email", kConsole},
      // Answered in JSON, as the rest of their answers.
      {"/conteo/borrador", kJSON},
      {"/sync", kJSON},
  };
  testing::WorkFolder folder;
  Registered reg = RegisterEverything(folder);
  std::set<std::string> refused;
  for (const RouteRow& row : RouteTable()) {
    if (std::string(row.method) == "GET" || FindRow("GET", row.pattern)) continue;
    if (std::string(row.pattern) == "/" || std::string(row.pattern).ends_with("/")) continue;
    std::string path = SamplePath(row.pattern);
    auto answer = reg.mux->Serve(server::NewRequest("GET", path));
    if (answer.status == 405) refused.insert(row.pattern);
  }
  for (const std::string& pattern : refused) {
    EXPECT_TRUE(post_only.contains(pattern)) << "refuses GET but is not listed: " << pattern;
  }
  for (const auto& [pattern, text] : post_only) {
    EXPECT_TRUE(refused.contains(pattern)) << "listed but takes GET: " << pattern;
  }

  for (const auto& [pattern, text] : post_only) {
    std::string path = SamplePath(pattern);
    for (const char* method : {"GET", "PUT", "DELETE"}) {
      auto answer = reg.mux->Serve(server::NewRequest(method, path));
      EXPECT_EQ(answer.status, 405) << method << " " << path;
      EXPECT_EQ(answer.Header("Allow"), "POST") << method << " " << path;
      EXPECT_EQ(answer.body, text) << method << " " << path;
    }
  }
}

TEST(HTTPModules, ScreensAnswerThroughTheWholeChain) {
  testing::WorkFolder folder;
  std::filesystem::create_directories("web/static");
  std::filesystem::create_directories("tema");
  std::ofstream("web/static/HELADO SIMPLE.png") << "png-bytes";
  std::ofstream("tema/logo.svg") << "<svg/>";
  Registered reg = RegisterEverything(folder);
  auto sessions = reg.registry->Resolve<server::SessionSource>();
  ASSERT_TRUE(sessions);
  server::Frontend front(reg.mux, *sessions);

  auto image = front.Serve(server::NewRequest("GET", "/static/HELADO%20SIMPLE.png"));
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body, "png-bytes");
  EXPECT_EQ(front.Serve(server::NewRequest("GET", "/tema/logo.svg")).body, "<svg/>");
  EXPECT_EQ(front.Serve(server::NewRequest("GET", "/static/none.png")).status, 404);

  auto home = front.Serve(server::NewRequest("GET", "/"));
  EXPECT_EQ(home.status, 302);
  EXPECT_EQ(home.Header("Location"), "/pos");
  EXPECT_EQ(front.Serve(server::NewRequest("GET", "/login")).status, 200);
  EXPECT_EQ(front.Serve(server::NewRequest("GET", "/pos")).status, 200);
  EXPECT_EQ(front.Serve(server::NewRequest("GET", "/ayuda")).status, 200);
}

}  // namespace
}  // namespace pos
