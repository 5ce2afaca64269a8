#pragma once
// Access control in front of every route: a path-prefix table of required capabilities, checked
// on exactly the path that is dispatched, and the refusal of state-changing requests sent by
// other web pages.
#include <string_view>

#include "server/http.h"
#include "server/session.h"

namespace pos::server {

using Capability = bool (*)(std::string_view role);

// The capability of the first table row whose prefix equals the path or is followed in it by
// "/"; null when no row matches.
Capability RequiredCapability(std::string_view path);

// "HX-Request: true" (exact), or an Accept header containing "application/json".
bool IsAPIRequest(const Request& r);

// Guarded paths need a session (401 "No autenticado" for API-style requests, else 302 to
// "/login") whose role has the capability (else 403).
Handler AuthzMiddleware(Handler next, const SessionSource& sessions);
// The check itself: true when the request may go on, else the refusal is written to `w`.
bool Authorize(const Request& r, Response& w, const SessionSource& sessions);

// POST, PUT, PATCH and DELETE whose Origin names another origin than the Host, or whose
// Sec-Fetch-Site is "cross-site", get 403; without an Origin, a Referer whose scheme://host:port
// is another site's gets the same. Requests without any of those headers pass.
bool IsCrossSiteWrite(const Request& r);
Handler SameOriginWrites(Handler next);
void RefuseCrossSite(Response& w);

}  // namespace pos::server
