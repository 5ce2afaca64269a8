#pragma once
// What every HTML answer carries so that no other site can frame it (a click inside a hidden
// frame would otherwise post with this server's own origin) and so that its pages run only the
// scripts and styles this server serves. Style attributes stay allowed: the colours of
// products, categories and payment buttons come from the catalogue; style elements do not.
// Pictures may come from anywhere a product's picture address points to.
#include <string_view>

#include "server/http.h"

namespace pos::server {

inline constexpr char kPageContentPolicy[] =
    "default-src 'self'; img-src * data:; style-src-attr 'unsafe-inline'; "
    "frame-ancestors 'none'";

// Adds X-Frame-Options and Content-Security-Policy when `content_type` is HTML.
void AddPageGuards(Response& w, std::string_view content_type);

}  // namespace pos::server
