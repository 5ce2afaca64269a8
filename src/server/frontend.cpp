#include <fmt/core.h>

#include "server/access.h"
#include "server/server.h"

namespace pos::server {

namespace {

// The module is named first, so that the start can say which part of the till failed.
constexpr std::string_view kModulePrefix = "módulo ";
constexpr std::string_view kRoutesPrefix = "rutas del módulo ";

}  // namespace

std::string FailedModule(const Error& e) {
  std::string_view m = e.Message();
  for (std::string_view prefix : {kRoutesPrefix, kModulePrefix}) {
    if (!m.starts_with(prefix)) continue;
    m.remove_prefix(prefix.size());
    return std::string(m.substr(0, m.find(": ")));
  }
  return "";
}

Status RegisterModules(module::Registry& registry, std::span<module::Module* const> modules) {
  for (module::Module* m : modules) {
    if (auto st = registry.RegisterModule(m); !st) {
      return Fail(fmt::format("{}{}", kModulePrefix, m ? m->Name() : ""), st.error());
    }
  }
  return Ok();
}

Status RegisterHTTPModules(Router& mux, module::Registry& registry,
                           std::span<module::HTTPModule* const> modules) {
  for (module::HTTPModule* m : modules) {
    if (auto st = registry.RegisterModule(m); !st) {
      return Fail(fmt::format("{}{}", kModulePrefix, m ? m->Name() : ""), st.error());
    }
    if (auto st = m->RegisterRoutes(mux, registry); !st) {
      return Fail(fmt::format("{}{}", kRoutesPrefix, m->Name()), st.error());
    }
  }
  return Ok();
}

Frontend::Frontend(std::shared_ptr<const Router> router,
                   std::shared_ptr<const SessionSource> sessions)
    : router_(std::move(router)), sessions_(std::move(sessions)) {}

bool Frontend::Admit(const Request& r, Response& w) const {
  // An unclean path never reaches a check or a handler: the browser comes back with the clean
  // one, which is then both checked and dispatched.
  std::string clean = CleanPath(r.path);
  if (clean != r.path) {
    std::string location = EscapePath(clean);
    if (!r.raw_query.empty()) location += "?" + r.raw_query;
    w.Redirect(r, location, 301);
    return false;
  }
  if (IsCrossSiteWrite(r)) {
    RefuseCrossSite(w);
    return false;
  }
  return !sessions_ || Authorize(r, w, *sessions_);
}

void Frontend::Serve(Request& r, Response& w) const {
  if (!Admit(r, w)) return;
  router_->Serve(r, w);
}

Response Frontend::Serve(Request r) const {
  Response w;
  Serve(r, w);
  return w;
}

}  // namespace pos::server
