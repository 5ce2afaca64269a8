#pragma once
// Catalogue colours reach style attributes only in a form the page can use safely.
#include <string>
#include <string_view>

namespace pos::handler {

// "#abc", "#aabbcc" (also 4 and 8 digits) and plain colour names ("red") come back unchanged;
// rgb()/rgba()/hsl()/hsla() with numeric arguments come back as the equivalent "#rrggbb" or
// "#rrggbbaa" (the template engine's style escaping would strip their brackets); anything else
// gives "".
std::string SafeColor(std::string_view text);

}  // namespace pos::handler
