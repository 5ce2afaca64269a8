#pragma once
// How the console shows a stored credential: never whole.
#include <string>
#include <string_view>

namespace pos::handler::admin {

// "" for none, "****" for up to 4 bytes, else "****" and the last 4 bytes.
std::string MaskSecret(std::string_view secret);

}  // namespace pos::handler::admin
