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

namespace {

// Whether `url` ("scheme://host:port", with a path when `with_path`) names another site than
// the request's Host. Text that is no such URL ("null", an opaque origin) is another site.
bool IsForeign(const Request& r, std::string_view url, bool with_path) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return true;
  std::string scheme = text::AsciiLower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  if (size_t end = rest.find_first_of("/?#"); end != std::string_view::npos) {
    if (!with_path) return true;
    rest = rest.substr(0, end);
  }
  return Authority(scheme, rest) != Authority(scheme, r.Header("Host"));
}

}  // namespace

bool IsCrossSiteWrite(const Request& r) {
  if (!IsStateChanging(r.method)) return false;
  if (r.Header("Sec-Fetch-Site") == "cross-site") return true;
  if (r.HasHeader("Origin")) return IsForeign(r, r.Header("Origin"), false);
  // A browser that sends no Origin still says which page sent the request; the page's site is
  // judged as an Origin would be.
  const std::string referer = r.Header("Referer");
  return !referer.empty() && IsForeign(r, referer, true);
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
