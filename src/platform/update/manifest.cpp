#include "platform/update/manifest.h"

#include <fmt/format.h>

#include <chrono>

#include "base/json.h"
#include "base/text.h"
#include "platform/update/url_policy.h"

namespace pos::update {
namespace {

constexpr auto kFetchLimit = std::chrono::seconds(15);
constexpr int kMaxRedirects = 10;

Error Invalid(const Error& cause) {
  return Error::Wrap("manifiesto inválido", cause);
}

}  // namespace

bool Manifest::Available(std::string_view current) const {
  const std::string_view published = text::TrimSpace(version);
  const std::string_view running = text::TrimSpace(current);
  return !published.empty() && !running.empty() && published != running &&
         !text::TrimSpace(url).empty() && !text::TrimSpace(sha256).empty();
}

Result<Manifest> ParseManifest(std::string_view body) {
  auto doc = json::Parse(body);
  if (!doc) return Fail(Invalid(doc.error()));
  Manifest m;
  if (doc->is_null()) return m;
  if (!doc->is_object()) return Fail(Invalid(Error("se esperaba un objeto JSON")));
  for (auto st : {json::ReadString(*doc, "version", m.version, "version"),
                  json::ReadString(*doc, "channel", m.channel, "channel"),
                  json::ReadString(*doc, "url", m.url, "url"),
                  json::ReadString(*doc, "sha256", m.sha256, "sha256"),
                  json::ReadInt(*doc, "size", m.size, "size"),
                  json::ReadString(*doc, "published_at", m.published_at, "published_at")}) {
    if (!st) return Fail(Invalid(st.error()));
  }
  return m;
}

Result<Manifest> Fetch(const httpclient::Client& client, const std::string& url,
                       const CancelToken& cancel) {
  const auto deadline = std::chrono::steady_clock::now() + kFetchLimit;
  httpclient::Request req;
  req.url = url;
  req.headers = {{"Cache-Control", "no-cache"}};
  req.max_body_bytes = kMaxManifestBytes;
  req.cancel = &cancel;
  auto res = client.GetFollowingRedirects(
      std::move(req),
      [&](const httpclient::Hop& hop, httpclient::Request& hop_req) -> Status {
        if (auto st = CheckURL(hop.url); !st) return st;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          return Fail(Error(
              fmt::format("GET {}: tiempo límite de {}s agotado", hop.url, kFetchLimit.count()),
              httpclient::ErrTimeout()));
        }
        hop_req.timeout = left;
        return Ok();
      },
      kMaxRedirects);
  if (!res) {
    if (res.error().Is(httpclient::ErrBodyTooLarge())) {
      return Fail(Invalid(Error(fmt::format("más de {} bytes", kMaxManifestBytes))));
    }
    if (res.error().Is(httpclient::ErrTooManyRedirects())) {
      return Fail(fmt::format("manifiesto {}: demasiadas redirecciones", url));
    }
    return Fail(res.error());
  }
  if (res->status != 200) return Fail(fmt::format("manifiesto {}: HTTP {}", url, res->status));
  return ParseManifest(res->body);
}

}  // namespace pos::update
