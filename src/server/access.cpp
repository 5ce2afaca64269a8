#include "server/access.h"

#include <array>

#include "base/text.h"
#include "domain/roles.h"

namespace pos::server {

namespace {

struct Row {
  std::string_view prefix;
  Capability capability;
};

// First matching row wins: the database routes under /admin/tools before /admin itself.
constexpr std::array<Row, 7> kRouteCapabilities{{
    {"/admin/tools/db-wipe", domain::CanWipeOrRestoreDatabase},
    {"/admin/tools/db-import", domain::CanWipeOrRestoreDatabase},
    {"/admin/tools/db-dumps", domain::CanWipeOrRestoreDatabase},
    {"/admin", domain::CanAdminister},
    {"/panel", domain::CanViewSalesPanel},
    {"/sys", domain::CanAdminister},
    {"/pos/database/backup", domain::CanBackupDatabase},
}};

bool IsStateChanging(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// "host:port" lower-cased, without the scheme's default port.
std::string Authority(std::string_view scheme, std::string_view hostport) {
  std::string a = text::AsciiLower(hostport);
  if (scheme == "http" && a.ends_with(":80")) a.resize(a.size() - 3);
  if (scheme == "https" && a.ends_with(":443")) a.resize(a.size() - 4);
  return a;
}

}  // namespace

Capability RequiredCapability(std::string_view path) {
  for (const auto& row : kRouteCapabilities) {
    if (path.starts_with(row.prefix) &&
        (path.size() == row.prefix.size() || path[row.prefix.size()] == '/')) {
      return row.capability;
    }
  }
  return nullptr;
}

bool IsAPIRequest(const Request& r) {
  if (r.Header("HX-Request") == "true") return true;
  auto [lo, hi] = r.headers.equal_range("Accept");
  for (auto it = lo; it != hi; ++it) {
    if (it->second.find("application/json") != std::string::npos) return true;
  }
  return false;
}

// The login page, told which page to return to when a page (never a write) was asked for.
std::string LoginTarget(const Request& r) {
  if (r.method != "GET" && r.method != "HEAD") return "/login";
  return "/login?next=" + text::PercentEncode(r.RequestURI(), text::IsURLUnreserved);
}

// True when the request may go on; otherwise the answer is written.
bool Authorize(const Request& r, Response& w, const SessionSource& sessions) {
  Capability need = RequiredCapability(r.path);
  if (!need) return true;
  auto session = sessions.SessionFromRequest(r);
  if (!session) {
    if (IsAPIRequest(r)) {
      w.Error("No autenticado", 401);
    } else {
      w.Redirect(r, LoginTarget(r), 302);
    }
    return false;
  }
  if (!need(session->role)) {
    w.Error("Acceso denegado: su perfil no tiene permiso para esta sección.", 403);
    return false;
  }
  return true;
}

Handler AuthzMiddleware(Handler next, const SessionSource& sessions) {
  return [next = std::move(next), &sessions](const Request& r, Response& w) {
    if (Authorize(r, w, sessions)) next(r, w);
  };
}

bool IsCrossSiteWrite(const Request& r) {
  if (!IsStateChanging(r.method)) return false;
  if (r.Header("Sec-Fetch-Site") == "cross-site") return true;
  if (!r.HasHeader("Origin")) return false;
  std::string origin = r.Header("Origin");
  size_t sep = origin.find("://");
  if (sep == std::string::npos) return true;  // "null" and other opaque origins
  std::string scheme = text::AsciiLower(origin.substr(0, sep));
  std::string_view rest = std::string_view(origin).substr(sep + 3);
  if (rest.find('/') != std::string_view::npos) return true;
  return Authority(scheme, rest) != Authority(scheme, r.Header("Host"));
}

void RefuseCrossSite(Response& w) {
  w.Error("Acceso denegado: solicitud enviada desde otro sitio.", 403);
}

Handler SameOriginWrites(Handler next) {
  return [next = std::move(next)](const Request& r, Response& w) {
    if (IsCrossSiteWrite(r)) {
      RefuseCrossSite(w);
      return;
    }
    next(r, w);
  };
}

}  // namespace pos::server
