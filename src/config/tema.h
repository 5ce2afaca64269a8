#pragma once
// The theme file tema/tema.json: the logos the pages show. Read once at start, never written.
#include <string>

namespace pos::config {

inline constexpr char kTemaFile[] = "tema/tema.json";

struct TemaConfig {
  std::string logo;
  std::string logo_small;
  std::string logo_alt = "POS";
  std::string logo_detalle;
  std::string logo_quelt;

  // Addresses for image elements, derived at load: "" stays "", an http(s) address is kept,
  // anything else is served from /tema/.
  std::string logo_url;
  std::string logo_small_url;
  std::string logo_detalle_url;
  std::string logo_quelt_url;
};

// Never fails: a missing, unreadable or invalid file gives the default theme.
TemaConfig LoadTema(const std::string& path);

}  // namespace pos::config
