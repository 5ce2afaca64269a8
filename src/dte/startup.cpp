#include "dte/startup.h"

#include "base/text.h"
#include "platform/update/url_policy.h"

namespace pos::dte {

std::optional<std::string> InsecureTokenWarning(const config::DTEConfig& cfg) {
  if (cfg.token.empty()) return std::nullopt;
  const std::string_view url = text::TrimSpace(cfg.base_url);
  if (text::AsciiLower(url.substr(0, 7)) != "http://") return std::nullopt;
  // The updater's rule: plain http is safe only to the loopback.
  if (update::CheckURL(url)) return std::nullopt;
  return "Warning: dte.token se envía sin cifrar: dte.base_url usa http:// hacia un equipo que no "
         "es este; use https";
}

}  // namespace pos::dte
