/*
 * Builds the text a starting till prints and the addresses it shows. StartupBanner gathers
 * settings, build record, folio range and platform into labelled lines through StartupLine, and
 * PrintStartupBanner writes the finished text to standard output. StartupURLs feeds both the
 * banner and StartupBrowserURL, so the address shown first is also the one the browser opens.
 */
#include "cmd/pos/banner.h"

#include <cstdio>

#include <fmt/core.h>

#include "base/text.h"
#include "buildinfo/buildinfo.h"
#include "config/server_url.h"
#include "folio/store.h"

namespace pos::app {

namespace {

constexpr char kTitle[] = "QUELT POS CLI";
constexpr char kSubtitle[] = "Plataforma Punto de Venta";

// The title in letters five lines high, within the 74-column rules.
constexpr const char* kLetters[] = {
    R"(   ___  _   _ _____ _   _____   ____   ___  ____     ____ _     ___ )",
    R"(  / _ \| | | | ____| | |_   _| |  _ \ / _ \/ ___|   / ___| |   |_ _|)",
    R"( | | | | | | |  _| | |   | |   | |_) | | | \___ \  | |   | |    | | )",
    R"( | |_| | |_| | |___| |___| |   |  __/| |_| |___) | | |___| |___ | | )",
    R"(  \__\_\\___/|_____|_____|_|   |_|    \___/|____/   \____|_____|___|)",
};

std::string OnOff(bool on) {
  return on ? "ACTIVADA" : "DESACTIVADA";
}

// The two database files the till runs on, as the start-up opens them. (The single-file path
// of `db_path` only names an old database to import, which usually does not exist.)
std::string DatabaseFiles(const config::LocalConfig& local) {
  // An empty setting takes the default name before resolving, so default and configured names go
  // through the same ResolvePath.
  auto file = [&local](const std::string& path, const char* fallback) {
    return local.ResolvePath(path.empty() ? std::string(fallback) : path);
  };
  return file(local.tx_db_path, "pos-tx.db") + " + " + file(local.mt_db_path, "pos-mt.db");
}

std::string OrDefault(std::string_view value, const char* fallback) {
  // Trimming comes before the test, so a value of spaces alone also takes the fallback.
  std::string v = text::Trim(value);
  return v.empty() ? fallback : v;
}

}  // namespace

std::vector<std::string> StartupURLs(const config::Config& cfg) {
  return config::LocalServerURLs(cfg.server.host, cfg.server.port);
}

std::string StartupBrowserURL(const config::Config& cfg) {
  // Needs at least one URL in the list, as front() on an empty vector is undefined; the banner's
  // urls[0] rests on the same rule.
  return StartupURLs(cfg).front();
}

std::string StartupLine(const std::string& label, const std::string& value) {
  // Labels are padded to 12 columns to line up the colons; "Descripcion", with 11 characters,
  // fits, while a label over 12 would push its colon right.
  return fmt::format("  {:<12} : {}\n", label, value);
}

std::string FolioSummary(const std::string& caf_path) {
  auto range = folio::ReadRange(caf_path);
  // A range that cannot be read becomes a line of text, so the rest of the banner still prints.
  if (!range) return "caf.json no cargado";
  const folio::CAF& c = *range;
  return fmt::format("{} - {} (actual {}, quedan {})", c.folio_inicial, c.folio_final,
                     c.folio_actual, c.Remaining());
}

// The preprocessor picks both parts, so the result describes the build target, not the machine
// inspected at run time; 64-bit x86 Linux gives "linux/amd64".
std::string RuntimePlatform() {
#if defined(__linux__)
  constexpr const char* os = "linux";
#elif defined(__APPLE__)
  constexpr const char* os = "darwin";
#elif defined(_WIN32)
  constexpr const char* os = "windows";
#else
  constexpr const char* os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  constexpr const char* arch = "amd64";
#elif defined(__aarch64__)
  constexpr const char* arch = "arm64";
#elif defined(__i386__)
  constexpr const char* arch = "386";
#elif defined(__arm__)
  constexpr const char* arch = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  constexpr const char* arch = "riscv64";
#else
  constexpr const char* arch = "unknown";
#endif
  return fmt::format("{}/{}", os, arch);
}

std::string StartupBanner(const config::Config& cfg, const std::string& caf_path) {
  const std::string rule(74, '=');
  std::string out = "\n" + rule + "\n";
  for (const char* line : kLetters) out += std::string(line) + "\n";
  out += "\n";
  // Centres the 13-character title under the letters, which are 68 columns wide: (68 - 13) / 2 is
  // 27.5, taken as 28. The 25-character subtitle gets 22 the same way, so a change of wording
  // needs new counts.
  out += std::string(28, ' ') + kTitle + "\n";
  out += std::string(22, ' ') + kSubtitle + "\n";
  out += rule + "\n";
  out += "INFORMACION DE ARRANQUE\n";

  auto urls = StartupURLs(cfg);
  out += StartupLine("CLI", kTitle);
  out += StartupLine("Descripcion", kSubtitle);
  out += StartupLine("App UI", OrDefault(cfg.branding.app_title, "Sin titulo UI"));
  out += StartupLine("Cliente UI", OrDefault(cfg.branding.client_name, "Sin cliente UI"));
  // Company, branch and terminal names are printed as they stand; an empty one leaves nothing
  // after the colon.
  out += StartupLine("Empresa", cfg.company.name);
  out += StartupLine("Sucursal", cfg.branch.name);
  out += StartupLine("Terminal", cfg.terminal.name);
  out += StartupLine("Host", cfg.server.host);
  out += StartupLine("Puerto", std::to_string(cfg.server.port));
  out += StartupLine("Version", buildinfo::Get().version);
  out += StartupLine("Abrir web", OnOff(cfg.server.open_browser_on_start));
  out += StartupLine("URL", urls[0]);
  if (urls.size() > 1) out += StartupLine("URL alt.", urls[1]);
  out += StartupLine("Base local", DatabaseFiles(cfg.local));
  out += StartupLine("Cloud sync", OnOff(cfg.cloud.enabled));
  out += StartupLine("Impresion", OnOff(cfg.printing.enabled));
  out += StartupLine("Folios", FolioSummary(caf_path));
  out += StartupLine("Runtime", RuntimePlatform());
  out += std::string(74, '-') + "\n";
  out += "Servicio listo. Presione Ctrl+C para cerrar.\n";
  out += "\n";
  return out;
}

void PrintStartupBanner(const config::Config& cfg) {
  std::string text = StartupBanner(cfg);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Without the flush, the text could sit in the buffer while the server runs when output goes to
  // a file or pipe.
  std::fflush(stdout);
}

}  // namespace pos::app
