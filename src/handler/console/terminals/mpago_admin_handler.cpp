/*
 * Shows the Mercado Pago configuration in the console and runs the two actions offered there. Run
 * returns a result text and an error text, of which one is empty, and SectionData takes the same
 * two strings to build the view. Both methods read the current configuration afresh at each call,
 * so a saved change shows at once. Run uses `client_` without testing it, so it may be reached
 * only while Configured() holds.
 */
#include "handler/console/terminals/mpago_admin_handler.h"

#include <cmath>
#include <string>

#include "base/json.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/console/admin/secrets.h"
#include "mpago/client.h"

namespace pos::handler::admin {

namespace {

constexpr std::string_view kDisabled =
    "Integración MercadoPago deshabilitada. Activa mpago.enabled=true en setup.json con "
    "access_token y terminal_id, luego reinicia.";

// Numeric ids stay numbers, as the payments API writes them; the orders API's are text.
json::Value PaymentIDJSON(const std::string& id) {
  // An empty id becomes the number 0, since std::stoll would throw on an empty string.
  if (id.empty()) return 0;
  // At most 18 digits are converted, which always fit in 64 bits, so std::stoll cannot overflow.
  // "123456789" becomes a number, while an id of 19 digits or one with a letter or a sign stays
  // text.
  if (id.size() < 19 && id.find_first_not_of("0123456789") == std::string::npos) {
    return std::stoll(id);
  }
  return id;
}

json::Value PayResultJSON(const mpago::PayResult& p) {
  json::Value v = {{"order_id", p.order_id},
                   {"external_reference", p.external_reference},
                   {"status", p.status},
                   {"payment_id", PaymentIDJSON(p.payment_id)},
                   {"transaction_amount", p.transaction_amount},
                   {"payment_method_id", p.payment_method_id},
                   {"payment_type_id", p.payment_type_id},
                   {"bin", p.bin},
                   {"last_four_digits", p.last_four_digits}};
  // The key is left out when there was no refund, so its absence differs from a refund that was
  // tried and has "ok" false.
  if (p.cmr_refund) {
    v["cmr_refund"] = {
        {"amount", p.cmr_refund->amount}, {"via", p.cmr_refund->via}, {"ok", p.cmr_refund->ok}};
  }
  return v;
}

}  // namespace

MPagoAdminHandler::MPagoAdminHandler(AdminHandler& console,
                                     std::shared_ptr<const mpago::Client> client)
    : TerminalSection(console, {"mpago", "MPago", kDisabled}), client_(std::move(client)) {}

view::Model MPagoAdminHandler::SectionData(std::string_view action, std::string_view result,
                                           std::string_view error) const {
  // The shared pointer must be held to the end of the method: `mp` and `qr` refer into this
  // record, and a save may publish another one meanwhile.
  const std::shared_ptr<const config::Config> cfg = console_.Config().Current();
  const config::MPagoConfig& mp = cfg->mpago;
  const config::MPQRConfig& qr = cfg->mpqr;
  // The discount is stored as a fraction. 0.125 gives 12.5 here, which the view receives
  // unrounded, while the label rounds to the nearest whole and reads "13%". Zero or less reads
  // "Desactivado".
  const double cmr = mp.cmr_discount_percent * 100;
  // Tokens pass through MaskSecret before they enter the model, and a new credential must do the
  // same. "HasResult" is also true for an error without an action, so that the error still shows.
  return {{"Enabled", mp.enabled},
          {"TerminalID", mp.terminal_id},
          {"AccessTokenMasked", MaskSecret(mp.access_token)},
          {"CMRDiscountPercent", cmr},
          {"CMRDiscountLabel",
           cmr > 0 ? std::to_string(static_cast<int64_t>(std::llround(cmr))) + "%" : "Desactivado"},
          {"FailOnError", mp.fail_on_error},
          {"QREnabled", qr.enabled},
          {"QRAccessTokenMasked", MaskSecret(qr.access_token)},
          {"QRSponsorID", qr.sponsor_id},
          {"QRStoreID", qr.store_id},
          {"QRCashboxID", qr.cashbox_id},
          {"QRExternalPOSID", qr.external_pos_id},
          {"QRMode", qr.qr_mode},
          {"QRPDFURL", qr.qr_pdf_url},
          // The webhook secret signs the provider's notices: it is never shown, not even in part.
          {"QRWebhookSecretSet", !qr.webhook_secret.empty()},
          {"QROrderExpiration", qr.order_expiration},
          {"QREnv", qr.env},
          {"QRFailOnError", qr.fail_on_error},
          {"LastAction", action},
          {"LastResultRaw", result},
          {"LastError", error},
          {"HasResult", !action.empty() || !error.empty()}};
}

std::pair<std::string, std::string> MPagoAdminHandler::Run(const server::Request& r,
                                                           std::string_view action) const {
  if (action == "health") {
    // The switches come from the current configuration but the terminal id from the client, so the
    // id shown is the one the client holds. "ok" is a constant and not the result of a probe.
    const std::shared_ptr<const config::Config> cfg = console_.Config().Current();
    // Keys in alphabetical order; nothing is sent to the provider.
    json::Value flags = {{"enabled", cfg->mpago.enabled},
                         {"ok", true},
                         {"qr_enabled", cfg->mpqr.enabled},
                         {"qr_mode", cfg->mpqr.qr_mode},
                         {"terminal_id", client_->TerminalID()}};
    return {json::WriteIndent(flags), ""};
  }
  if (action == "test-pay") {
    if (r.form_unreadable) return {"", "parsear formulario: formulario ilegible"};
    // Typed as the till reads pesos ("1.500"); the peer's own check then sees plain digits.
    auto pesos = screen::ReadFigureField(r, screen::fields::kTerminalTestAmount, std::nullopt);
    // The reading has no fallback, since a charge has no stored amount that a blank entry could
    // keep.
    if (!pesos) return {"", pesos.error().Message()};
    // The typed text is turned into a figure and back: "1.500" is read as 1500 and reaches this
    // check as "1500".
    auto amount = mpago::ValidateAmount(std::to_string(*pesos));
    if (!amount) return {"", "monto inválido: " + amount.error().Message()};
    mpago::CreateOrderReq req;
    req.amount = *amount;
    req.description = "Cobro de prueba desde admin";
    auto paid = client_->Pay(r.Done(), req);
    // Each error carries its own prefix, so the operator can tell an unreadable form, a bad amount
    // and a failed payment apart.
    if (!paid) return {"", "pago: " + paid.error().Message()};
    return {json::WriteIndent(PayResultJSON(*paid)), ""};
  }
  // An unknown action comes back as an error text for the section to show, and the client is not
  // called.
  return {"", "acción desconocida: " + std::string(action)};
}

}  // namespace pos::handler::admin
