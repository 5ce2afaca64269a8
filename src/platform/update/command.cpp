/*
 * Performs one update from the command line: loads the setup file, fetches the manifest, compares
 * versions and hands the installation to Apply. Each step returns early with a complete message,
 * so nothing is downloaded unless the previous checks passed. Already being up to date counts as
 * success.
 */
#include "platform/update/command.h"

#include <fmt/format.h>

#include "base/text.h"
#include "config/config.h"
#include "platform/service/process.h"
#include "platform/update/manifest.h"

namespace pos::update {

pos::Status RunCommand(const CommandOptions& options, std::ostream& out) {
  auto cfg = config::Load(options.setup_path);
  if (!cfg) {
    return Fail(fmt::format("[update] Error cargando setup.json: {}", cfg.error().Message()));
  }
  const std::string url(text::TrimSpace(cfg->update.manifest_url));
  if (url.empty()) return Fail("[update] update.manifest_url no está configurado en setup.json");
  const std::string current(text::TrimSpace(options.version));
  // The comparison is exact after trimming; such a build has no release number to set against the
  // manifest.
  if (current == "dev") {
    return Fail(
        "[update] Compilación de desarrollo (versión \"dev\"): actualización deshabilitada");
  }
  auto client = options.client ? options.client : std::make_shared<const httpclient::Client>();

  auto manifest = Fetch(*client, url);
  if (!manifest) {
    return Fail(
        fmt::format("[update] Error consultando manifiesto: {}", manifest.error().Message()));
  }
  if (!manifest->Available(current)) {
    out << fmt::format("Ya está en la última versión publicada ({}).\n", current);
    return Ok();
  }
  out << fmt::format("Actualizando {} → {} ...\n", current, manifest->version);
  // The download can take minutes, so the line must be visible before it starts.
  out.flush();

  ApplyOptions apply = options.apply;
  // Apply could resolve an empty path itself, but the closing message needs the same path to print
  // the service commands.
  if (apply.exe_path.empty()) {
    auto running = platform::ExecutablePath();
    if (!running) {
      return Fail(fmt::format("[update] Error aplicando actualización: resolviendo ejecutable: {}",
                              running.error().Message()));
    }
    apply.exe_path = *running;
  }
  if (auto st = Apply(*client, *manifest, apply); !st) {
    return Fail(fmt::format("[update] Error aplicando actualización: {}", st.error().Message()));
  }
  out << "Binario actualizado. Reinicie el POS para usar la nueva versión\n";
  out << fmt::format("(servicio: {0} service stop && {0} service start)\n", apply.exe_path);
  return Ok();
}

}  // namespace pos::update
