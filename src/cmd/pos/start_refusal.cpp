/*
 * Turns a start-up error into the sentence shown to the till's owner. StartRefusal passes an
 * owner-made message through unchanged; otherwise it logs the technical cause, finds the failed
 * module, names it through ModuleLabel and adds advice suited to a full disk, a busy database or
 * anything else.
 */
#include "cmd/pos/start_refusal.h"

#include <utility>

#include "base/log.h"
#include "platform/db/conn.h"
#include "server/server.h"

namespace pos::app {

namespace {

// The keys must equal the module names exactly. A module without an entry still gets a message,
// but under its internal name.
constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
    {"app-auth", "el acceso de usuarios"},
    {"app-catalog", "el catálogo"},
    {"app-cart", "el carro de venta"},
    {"app-promotions", "las promociones"},
    {"app-shift", "las jornadas"},
    {"app-admin", "la administración"},
    {"app-inventory-count", "los conteos de inventario"},
    {"app-ai", "el asistente de consultas"},
    {"app-tbk", "la terminal de tarjetas"},
    {"app-mpago", "la terminal Mercado Pago"},
    {"app-mpqr", "los pagos con código QR"},
    {"app-sales", "las ventas"},
    {"static-assets", "los archivos de las páginas"},
    {"login-ui", "la página de ingreso"},
    {"sys-ui", "el visor de la base de datos"},
    {"pos-ui", "la pantalla de venta"},
    {"public-api", "la consulta de datos para otros equipos"},
    {"admin-ui", "la consola de administración"},
    {"conteo-ui", "la pantalla de conteo"},
    {"dashboard-ui", "el panel de ventas"},
    {"sync-ui", "la recepción de ventas de otras cajas"},
    {"help-ui", "la ayuda"},
};

}  // namespace

std::string ModuleLabel(std::string_view module_name) {
  for (const auto& [name, label] : kLabels) {
    if (name == module_name) return std::string(label);
  }
  return "";
}

std::string StartRefusal(const Error& e) {
  if (e.Is(ErrForOwner())) return OwnerMessage(e);
  log::Printf("[inicio] causa: {}", e.Message());
  const std::string module = server::FailedModule(e);
  std::string what = ModuleLabel(module);
  // An unlisted module "app-x" reads "el módulo app-x"; an error that names no module is put down
  // to "el servidor".
  if (what.empty()) what = module.empty() ? "el servidor" : "el módulo " + module;
  if (db::IsDiskFull(e)) {
    return "no se pudo preparar " + what +
           ": disco lleno. Libere espacio en el disco y vuelva a iniciar el programa";
  }
  if (db::IsBusy(e)) {
    return "no se pudo preparar " + what +
           ": otro programa tiene ocupada la base de datos. Ciérrelo y vuelva a iniciar";
  }
  // The closing words point to the log, which holds because the cause was written there above.
  return "no se pudo preparar " + what +
         ": vuelva a iniciar el programa; si se repite, reinstálelo o avise a soporte técnico "
         "(el detalle quedó en el registro)";
}

}  // namespace pos::app
