/*
 * Adds the framing and content policy headers to HTML answers only.
 */
#include "server/page_guards.h"

#include "base/text.h"

namespace pos::server {

void AddPageGuards(Response& w, std::string_view content_type) {
  // Drops parameters, so "Text/HTML; charset=utf-8" still counts as HTML.
  std::string_view media = content_type.substr(0, content_type.find(';'));
  if (!text::EqualFold(text::TrimSpace(media), "text/html")) return;
  w.Set("X-Frame-Options", "DENY");
  w.Set("Content-Security-Policy", kPageContentPolicy);
}

}  // namespace pos::server
