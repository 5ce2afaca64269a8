/*
 * Downloads a dump by address into memory or into a file. Both public fetch functions go through
 * Fetch, which hands the client a check that runs before each hop: it validates the address, sets
 * the remaining time, empties the file and decides about the key. Failures come back in words for
 * the user, while the system's or client's own text goes to the log.
 */
#include "handler/common/dumpfiles/dump_fetch.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/text.h"
#include "platform/httpclient/failure_words.h"
#include "platform/httpclient/httpclient.h"
#include "platform/httpclient/url.h"

namespace pos::handler::dumpfiles {

namespace {

using Clock = std::chrono::steady_clock;

using httpclient::ParsedURL;

constexpr std::string_view kSpoolFailure =
    "No se pudo guardar la descarga en un archivo temporal (el detalle está en el registro)";

// The checks every address passes, the first one and each redirect target alike.
Result<ParsedURL> Check(std::string_view url) {
  auto parsed = httpclient::ParseURL(url);
  if (!parsed) return parsed;
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return Fail("la URL debe comenzar con http:// o https://");
  }
  if (parsed->host.empty()) return Fail("la URL debe incluir host");
  if (parsed->has_userinfo) return Fail("la URL no debe incluir usuario ni clave");
  return parsed;
}

const httpclient::Client& SharedClient() {
  static const httpclient::Client client;  // no cookie jar: nothing is ever sent back
  return client;
}

}  // namespace

std::string URLOrigin(std::string_view address) {
  // Uses the same Origin() as the key check in Fetch, so a key_origin made by this function
  // compares equal there.
  auto parsed = Check(text::TrimSpace(address));
  return parsed ? parsed->Origin() : std::string();
}

std::string URLBase(std::string_view address) {
  auto parsed = Check(text::TrimSpace(address));
  return parsed ? parsed->Base() : std::string();
}

namespace {

// A local file the download could not be written to: the system's words go to the log.
std::unexpected<Error> SpoolFailure(std::string_view what) {
  // Reads errno, so it belongs directly after the call that failed.
  log::Printf("[dump] {}: {}", what, std::strerror(errno));
  return Fail(std::string(kSpoolFailure));
}

// Follows the address hop by hop; the final body goes to `body` or, when given, to `file`
// (emptied before each hop, so only the last answer stays in it).
Status Fetch(std::string_view address, const FetchOptions& options, std::string* body,
             std::FILE* file) {
  // One deadline serves the whole chain of redirects, so a slow hop leaves less time for the next
  // ones.
  const auto deadline = Clock::now() + options.limit;
  bool refused = false;  // the hop check's own error, already worded
  auto check = [&](const httpclient::Hop& hop, httpclient::Request& req) -> Status {
    // Set on entry and cleared only at the end, so each early return below leaves it true and
    // Fetch passes that error on without rewording it.
    refused = true;
    auto checked = Check(hop.url);
    if (!checked) {
      // Hop 0 is the address the caller gave; later hops were chosen by a server, and the message
      // says so.
      if (hop.number == 0) return std::unexpected(checked.error());
      return Fail("El servidor redirigió a una dirección no permitida: " +
                  checked.error().Message());
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Fail(httpclient::FailureWords(httpclient::ErrTimeout()));
    req.timeout = left;
    // With the default 60 seconds and 45 already spent, the request gets 15 seconds, of which
    // connecting may take 10.
    req.connect_timeout = std::min(left, std::chrono::milliseconds(10000));
    if (file != nullptr) {
      // Rewinding comes first because it also writes out buffered bytes; after the truncation they
      // would land in the emptied file.
      std::rewind(file);
      if (::ftruncate(::fileno(file), 0) != 0) return SpoolFailure("vaciando la descarga");
      req.body_sink = [file](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
      };
    }
    // With an empty key_origin the key is sent nowhere.
    if (!options.api_key.empty() && !options.key_origin.empty() &&
        checked->Origin() == options.key_origin) {
      req.headers.push_back({"X-API-Key", options.api_key});
    }
    refused = false;
    return Ok();
  };
  httpclient::Request req;
  req.method = "GET";
  req.url = text::Trim(address);
  req.max_body_bytes = options.max_body_bytes;
  req.cancel = options.cancel;
  req.headers.push_back({"Accept", "application/json"});
  auto res = SharedClient().GetFollowingRedirects(std::move(req), check, options.max_redirects);
  if (!res) {
    if (refused) return std::unexpected(res.error());
    if (res.error().Is(httpclient::ErrBodyTooLarge())) {
      // The shift turns bytes into MiB: the default limit of 64 << 20 prints as 64.
      return Fail(fmt::format("el archivo supera {} MiB", options.max_body_bytes >> 20));
    }
    log::Printf("[dump] descargando {}: {}", text::Trim(address), res.error().Message());
    return Fail(httpclient::FailureWords(res.error()));
  }
  if (res->status < 200 || res->status > 299) return Fail(httpclient::StatusWords(res->status));
  if (body != nullptr) *body = std::move(res->body);
  // Flushed here so that a full disk shows up as an error instead of a short file that passes for
  // complete.
  if (file != nullptr && std::fflush(file) != 0) return SpoolFailure("guardando la descarga");
  return Ok();
}

}  // namespace

Result<std::string> FetchDumpURL(std::string_view address, const FetchOptions& options) {
  std::string body;
  if (auto st = Fetch(address, options, &body, nullptr); !st) return std::unexpected(st.error());
  return body;
}

Status FetchDumpURLToFile(std::string_view address, const FetchOptions& options,
                          const std::string& path) {
  // Opening empties an existing file before the address is checked, so even a refused address
  // costs the old content. The file stays at `path` after a failure too; removing it is up to the
  // caller.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return SpoolFailure("abriendo " + path);
  Status st = Fetch(address, options, nullptr, file);
  // The file is closed in either case, but a failed close is reported only when the download
  // itself went well, so the first error is kept.
  if (std::fclose(file) != 0 && st) return SpoolFailure("cerrando " + path);
  return st;
}

}  // namespace pos::handler::dumpfiles
