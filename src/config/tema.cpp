/*
 * Loads the logo theme from a JSON file and derives the URLs for the screens. Decode fills the
 * names, LoadTema then completes them; any failure yields the default theme.
 */
#include "config/tema.h"

#include "base/files.h"
#include "base/json.h"

namespace pos::config {

namespace {

std::string LogoURL(const std::string& v) {
  // Empty stays empty, so an unset logo does not become a bare "/tema/"; "logo.png" becomes
  // "/tema/logo.png".
  if (v.empty()) return "";
  if (v.starts_with("http://") || v.starts_with("https://")) return v;
  return "/tema/" + v;
}

bool Decode(const std::string& path, TemaConfig& t) {
  auto text = files::Read(path);
  if (!text) return false;
  auto doc = json::Parse(*text);
  if (!doc) return false;
  if (doc->is_null()) return true;
  if (!doc->is_object()) return false;
  for (auto [key, field] :
       {std::pair{"logo", &t.logo}, std::pair{"logo_small", &t.logo_small},
        std::pair{"logo_alt", &t.logo_alt}, std::pair{"logo_detalle", &t.logo_detalle},
        std::pair{"logo_quelt", &t.logo_quelt}}) {
    if (!json::ReadString(*doc, key, *field, key)) return false;
  }
  return true;
}

}  // namespace

TemaConfig LoadTema(const std::string& path) {
  TemaConfig t;
  t.logo_alt.clear();
  // Decode may have filled some fields before failing, so a new default record is returned instead
  // of t.
  if (!Decode(path, t)) return TemaConfig{};
  if (t.logo_alt.empty()) t.logo_alt = "POS";
  t.logo_url = LogoURL(t.logo);
  t.logo_small_url = LogoURL(t.logo_small);
  t.logo_detalle_url = LogoURL(t.logo_detalle);
  t.logo_quelt_url = LogoURL(t.logo_quelt);
  return t;
}

}  // namespace pos::config
