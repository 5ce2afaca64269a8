#pragma once
// Downloading a dump by address, for the restore of the database tools and the catalogue
// pulls. Redirects are followed here, hop by hop, so that every address reached is checked
// (http or https with a host) and the catalogue key goes only where it belongs. No cookie and
// no credential of the address itself is ever sent.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/cancel.h"
#include "base/error.h"

namespace pos::handler::dumpfiles {

struct FetchOptions {
  // Sent as X-API-Key only on hops whose origin equals `key_origin` (scheme, host, port).
  std::string api_key;
  std::string key_origin;
  // The whole download (every hop, connecting and reading) must end within this.
  std::chrono::milliseconds limit{60000};
  size_t max_body_bytes = size_t{64} << 20;
  int max_redirects = 10;
  const CancelToken* cancel = nullptr;
};

// The body of a 2xx answer. Errors: "URL inválida: %s", "la URL debe comenzar con http:// o
// https://", "la URL debe incluir host", "la URL no debe incluir usuario ni clave", "el archivo
// supera N MiB", and for the exchange itself the words of httpclient/failure_words.h ("El
// servidor respondió 404 (no encontrado)", "No se pudo conectar con el servidor (...)"), the
// client's own text going to the log.
Result<std::string> FetchDumpURL(std::string_view address, const FetchOptions& options = {});
// The same download written to the file at `path` (created or emptied) instead of memory.
Status FetchDumpURLToFile(std::string_view address, const FetchOptions& options,
                          const std::string& path);

// "scheme://host:port" with scheme and host lower-cased and the default port written out;
// empty for an address that is not http or https with a host.
std::string URLOrigin(std::string_view address);

// "scheme://host[:port]" of an http or https address, scheme and host lower-cased, the port as
// written; empty otherwise.
std::string URLBase(std::string_view address);

}  // namespace pos::handler::dumpfiles
