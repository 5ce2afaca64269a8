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
  EXPECT_EQ(RouteTable().size(), 169u);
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

  std::set<std::string> done;
  for (const auto& r : reg.routes) done.insert(r.first);
  std::string to_come;
  for (const RouteRow& row : RouteTable()) {
    if (!done.count(Registration(row)))
      to_come += "  " + Registration(row) + " (" + row.module + ")\n";
  }
  std::cout << "Routes still to come:\n" << to_come;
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
