#pragma once
// Reading the addresses the client is given: the one parser that judges a URL's scheme and
// authority, the reading of a redirect's Location, and the loopback test of a host.
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::httpclient {

struct ParsedURL {
  std::string scheme;  // lower case; empty when the address has none
  std::string host;    // lower case, brackets kept for IPv6; empty without "//"
  std::string port;    // digits, or empty
  bool has_userinfo = false;

  // "scheme://host:port" with the default port written out.
  std::string Origin() const;
  // "scheme://host[:port]", the port as written.
  std::string Base() const;
};

// Enough of an address to judge it, refusing anything a transfer library could read otherwise:
// "URL inválida: carácter no permitido", "… falta el esquema", "… esquema no válido",
// "… dirección IPv6 sin cerrar", "… puerto no válido", "… host no válido".
Result<ParsedURL> ParseURL(std::string_view url);

// "localhost", "[::1]" or 127.x.x.x written as four decimal numbers up to 255 (lower case, as
// ParseURL gives it).
bool IsLoopbackHost(std::string_view host);

// The address a redirect's Location names, read relative to the address that answered.
std::string ResolveReference(std::string_view base, std::string_view location);

// Statuses that send the client elsewhere through Location.
bool IsRedirect(int status);

}  // namespace pos::httpclient
