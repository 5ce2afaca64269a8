// The three payment-terminal modules. A client that is not configured is simply not provided;
// a configured one is provided and its kind filed in the terminal registry, which the checkout
// and the payment screens read. The Point provider's address comes from POS_MPAGO_API_BASE_URL
// (the provider's public address by default); the QR client's from its own section. The QR
// client records its orders' states in the transaction database.
#include "base/log.h"
#include "base/text.h"
#include "core/checkout/cancel.h"
#include "core/terminal/registry.h"
#include "domain/payment_catalog.h"
#include "modules/app/app_modules.h"
#include "modules/app/resolve.h"
#include "mpago/client.h"
#include "mpago/terminal.h"
#include "mpqr/client.h"
#include "mpqr/terminal.h"
#include "tbk/broker.h"
#include "tbk/client.h"
#include "tbk/terminal.h"

namespace pos::appmodules {
namespace {

// The one terminal registry: the first terminal module that configures a kind provides it.
Result<std::shared_ptr<terminal::Registry>> Terminals(module::Registry& registry) {
  if (auto found = Maybe<terminal::Registry>(registry)) return found;
  auto made = std::make_shared<terminal::Registry>();
  if (auto st = registry.Provide(made); !st) return Fail("providing terminal registry", st.error());
  return made;
}

}  // namespace

Status TBKModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(store, Need<config::ConfigStore>(registry, "resolving config"));
  auto cfg = store->Current();
  if (!cfg->tbk.enabled) {
    log::Print("[tbk-module] integración Transbank deshabilitada (tbk.enabled=false)");
    return Ok();
  }
  std::shared_ptr<tbk::Client> client = tbk::Client::New(cfg->tbk);
  if (!client) {
    log::Print("[tbk-module] configuración inválida; cliente no instanciado");
    return Ok();
  }
  if (auto st = registry.Provide(client); !st) return Fail("providing tbk client", st.error());
  auto broker = std::make_shared<tbk::Broker>(client);
  // Only the parent of the event stream opened when the first screen subscribes.
  broker->Start(checkout::CancelToken::Never());
  if (auto st = registry.Provide(broker); !st) return Fail("providing tbk broker", st.error());
  POS_TRY_ASSIGN(terminals, Terminals(registry));
  POS_TRY(terminals->Add(tbk::TransbankTerminal(client, broker)));
  log::Printf("[tbk-module] cliente Transbank listo (base_url={})", client->BaseURL());
  return Ok();
}

Status MPagoModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(store, Need<config::ConfigStore>(registry, "resolving config"));
  auto cfg = store->Current();
  if (!cfg->mpago.enabled) {
    log::Print("[mpago-module] integración MercadoPago deshabilitada (mpago.enabled=false)");
    return Ok();
  }
  if (cfg->mpago.access_token.empty() || cfg->mpago.terminal_id.empty()) {
    log::Print(
        "[mpago-module] configuración inválida; cliente no instanciado (access_token y "
        "terminal_id son obligatorios)");
    return Ok();
  }
  config::MPagoConfig section = cfg->mpago;
  if (!(section.cmr_discount_percent > 0)) section.cmr_discount_percent = 0;
  auto client = std::make_shared<mpago::Client>(section, mpago::APIBaseURLFromEnvironment());
  if (auto st = registry.Provide(client); !st) return Fail("providing mpago client", st.error());
  POS_TRY_ASSIGN(terminals, Terminals(registry));
  POS_TRY(terminals->Add(mpago::PointTerminal(client)));
  log::Printf("[mpago-module] cliente MercadoPago Point listo (terminal_id={})",
              section.terminal_id);
  return Ok();
}

Status MPQRModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(store, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(registry, "resolving tx db"));
  // The QR method is known to the catalogue whether or not the integration is on; an entry
  // already stored with the QR terminal is kept as it is.
  const domain::PaymentMethodInfo qr = domain::MercadoPagoQRPaymentMethod();
  if (domain::LookupPaymentMethod(qr.method).terminal != qr.terminal) {
    domain::RegisterPaymentMethod(qr);
  }
  auto cfg = store->Current();
  if (!cfg->mpqr.enabled) {
    log::Print("[mpqr-module] integración Mercado Pago QR deshabilitada (mpqr.enabled=false)");
    return Ok();
  }
  if (text::TrimSpace(cfg->mpqr.access_token).empty()) {
    log::Print("[mpqr-module] configuración inválida; cliente no instanciado");
    return Ok();
  }
  auto client =
      std::make_shared<mpqr::Client>(cfg->mpqr, std::make_shared<mpqr::SQLStateStore>(*tx));
  if (auto st = registry.Provide(client); !st) return Fail("providing mpqr client", st.error());
  POS_TRY_ASSIGN(terminals, Terminals(registry));
  POS_TRY(terminals->Add(mpqr::QRTerminal(client)));
  log::Printf("[mpqr-module] cliente Mercado Pago QR listo (cashbox_id={})", cfg->mpqr.cashbox_id);
  return Ok();
}

}  // namespace pos::appmodules
