#include "platform/update/url_policy.h"

#include <fmt/format.h>

#include "platform/httpclient/url.h"

namespace pos::update {

pos::Status CheckURL(std::string_view url) {
  auto parsed = httpclient::ParseURL(url);
  if (parsed && !parsed->host.empty()) {
    if (parsed->scheme == "https") return Ok();
    // A user part could name the loopback while the host is elsewhere.
    if (parsed->scheme == "http" && !parsed->has_userinfo &&
        httpclient::IsLoopbackHost(parsed->host)) {
      return Ok();
    }
  }
  return Fail(fmt::format("la dirección {} no usa https", url));
}

}  // namespace pos::update
