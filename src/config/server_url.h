#pragma once
// The addresses at which this till's screens answer, from server.host and a port: what the
// start-up banner shows and what printed tickets point to.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pos::config {

// One or two "http://HOST:PORT" URLs, the first the one to open or print. The host is trimmed;
// blank and "127.0.0.1" give 127.0.0.1 then localhost; "localhost" the reverse; a
// "*.localhost" name then localhost; "0.0.0.0" (every interface) localhost; any other host
// itself.
std::vector<std::string> LocalServerURLs(std::string_view host, int64_t port);

}  // namespace pos::config
