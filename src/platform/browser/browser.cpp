/*
 * Checks that a web address answers and starts a browser on it. Probe makes one request and tells
 * apart an unusable address, no answer, and a status; WaitForServerReady gives up on the first,
 * retries the second and decides by the third. OpenBrowser does no such check, so a caller that
 * needs the server up must wait first.
 */
#include "platform/browser/browser.h"

#include <curl/curl.h>

#include <thread>

#include "platform/service/process.h"

namespace pos::platform {

namespace {

// Claiming all the bytes matters: libcurl aborts the transfer on a smaller count, and without a
// callback it would write the page to standard output.
size_t Discard(char*, size_t size, size_t n, void*) {
  return size * n;
}

// One GET; the status code, or nullopt when no answer arrived.
Result<std::optional<long>> Probe(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (!curl) return Fail("curl_easy_init failed");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Covers the whole attempt, redirects included.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 800L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Retrying cannot cure these two, so they become errors. A refused connection, a timeout or an
  // eleventh redirect counts as no answer yet.
  if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
    return Fail(std::string("parse \"") + url + "\": " + curl_easy_strerror(rc));
  }
  if (rc != CURLE_OK) return std::optional<long>{};
  return std::optional<long>{status};
}

}  // namespace

Status WaitForServerReady(const CancelToken& cancel, const std::string& url,
                          std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The limit is tested only between tries, so the call can overrun it by about one probe and one
  // pause, 800 + 250 ms. A zero limit fails without probing.
  while (std::chrono::steady_clock::now() < deadline) {
    if (cancel.Cancelled()) return Fail("context canceled");
    auto status = Probe(url);
    if (!status) return std::unexpected(status.error());
    // A 404 or 401 also proves the server is up; a 503 keeps the loop going.
    if (status->has_value() && **status < 500) return Ok();
    if (cancel.WaitFor(std::chrono::milliseconds(250))) return Fail("context canceled");
  }
  return Fail("timeout esperando respuesta HTTP");
}

std::vector<std::string> AppModeCandidates() {
  return {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
          "microsoft-edge"};
}

std::optional<std::vector<std::string>> AppModeCommand(const std::string& url) {
  for (const auto& name : AppModeCandidates()) {
    std::string path = FindProgram(name);
    if (path.empty()) continue;
    return std::vector<std::string>{path, "--app=" + url, "--start-maximized", "--no-first-run",
                                    "--no-default-browser-check"};
  }
  return std::nullopt;
}

Status OpenBrowser(const std::string& url) {
  if (auto cmd = AppModeCommand(url)) {
    // If the browser found fails to start, the other candidates are skipped and xdg-open is next.
    if (auto pid = StartDetached(*cmd, false); pid) return Ok();
  }
  auto pid = StartDetached({"xdg-open", url}, false);
  if (!pid) return std::unexpected(pid.error());
  return Ok();
}

}  // namespace pos::platform
