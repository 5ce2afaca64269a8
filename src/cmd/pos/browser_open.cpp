/*
 * Opens the till's page in a browser, from a background thread at start-up or directly for the
 * one-off command. Both wait for the server at the address from StartupBrowserURL first; the
 * thread only prints a failure, while the command treats it as fatal.
 */
#include "cmd/pos/browser_open.h"

#include <cstdio>

#include <fmt/core.h>

#include "base/log.h"
#include "cmd/pos/banner.h"
#include "cmd/pos/process_state.h"
#include "platform/browser/browser.h"

namespace pos::app {

namespace {
void Say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
}  // namespace

std::thread MaybeOpenBrowser(const checkout::CancelToken& run, const config::Config& cfg) {
  // The empty thread is not joinable, so the caller must test joinable() before joining.
  if (!cfg.server.open_browser_on_start || RunningAsService()) return {};
  std::string url = StartupBrowserURL(cfg);
  // The URL is copied, so cfg may go away, but `run` is held by reference and must outlive the
  // thread.
  return std::thread([&run, url] {
    if (auto st = platform::WaitForServerReady(run, url, std::chrono::seconds(10)); !st) {
      Say(fmt::format("[browser] No se pudo confirmar el servidor en {}: {}\n", url,
                      st.error().Message()));
      return;
    }
    if (auto st = platform::OpenBrowser(url); !st) {
      Say(fmt::format("[browser] No se pudo abrir el navegador automaticamente: {}\n",
                      st.error().Message()));
      return;
    }
    Say(fmt::format("[browser] Navegador abierto en {}\n", url));
  });
}

void RunBrowserOnce() {
  auto cfg = config::Load(config::kSetupFile);
  if (!cfg) log::Fatalf("[browser] Error cargando setup.json: {}", cfg.error().Message());
  std::string url = StartupBrowserURL(*cfg);
  // No run exists to cancel this wait, so the time limit bounds it.
  auto ready =
      platform::WaitForServerReady(checkout::CancelToken::Never(), url, std::chrono::seconds(60));
  if (!ready)
    log::Fatalf("[browser] Servidor no disponible en {}: {}", url, ready.error().Message());
  if (auto st = platform::OpenBrowser(url); !st) {
    log::Fatalf("[browser] No se pudo abrir el navegador: {}", st.error().Message());
  }
  Say(fmt::format("[browser] Navegador abierto en {}\n", url));
}

}  // namespace pos::app
