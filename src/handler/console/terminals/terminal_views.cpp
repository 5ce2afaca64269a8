/*
 * Prepares a peer's answer and the payment methods for display, the latter as sorted rows with a
 * readable terminal name.
 */
#include "handler/console/terminals/terminal_views.h"

#include <algorithm>

#include "base/json.h"
#include "domain/payment_catalog.h"

namespace pos::handler::admin {

std::string IndentedJSON(std::string_view json_text) {
  auto v = json::Parse(json_text);
  return v ? json::WriteIndent(*v) : std::string(json_text);
}

view::Model PaymentMethodRows() {
  std::vector<domain::PaymentMethodInfo> methods = domain::PaymentMethods();
  // Sorts the local vector, so the rows' order does not depend on the catalogue's.
  std::ranges::sort(methods, [](const auto& a, const auto& b) { return a.method < b.method; });
  view::Model rows = view::Model::array();
  for (const auto& m : methods) {
    // Stays for a terminal that matches none of the three constants below.
    std::string_view terminal = "Sin terminal";
    if (m.terminal == domain::kPaymentTerminalTransbank) terminal = "Transbank";
    if (m.terminal == domain::kPaymentTerminalMPago) terminal = "Mercado Pago";
    if (m.terminal == domain::kPaymentTerminalMPagoQR) terminal = "Mercado Pago QR";
    rows.push_back({{"Code", m.method}, {"Label", m.label}, {"TerminalLabel", terminal}});
  }
  return rows;
}

}  // namespace pos::handler::admin
