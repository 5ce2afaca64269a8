// Serves the selling page with the real checkout over a seeded temporary till on 127.0.0.1,
// for the browser test of paying and the receipt. Prints "LISTENING <port>" once ready; stops
// when its standard input closes or on SIGTERM.
//
//   checkout_ui_test_server --static DIR [--dir DIR]
#include "base/files.h"
#include "checkout_pipeline.h"
#include "domain/payment_catalog.h"
#include "handler/checkout/checkout_handler.h"
#include "handler/pos/ui_server.h"
#include "handler/receipt/receipt_handler.h"

using namespace pos;
using handler::testing::Die;

int main(int argc, char** argv) {
  auto server = handler::testing::UiServer::Start(
      argc, argv, {.temp_prefix = "pos-pay-ui", .accepts_dir = true});
  if (!server) return server.error();

  // A method paid with a typed reference, on the quick buttons.
  domain::PaymentMethodInfo transfer;
  transfer.method = "transfer";
  transfer.label = "Transferencia";
  transfer.icon = "🏦";
  transfer.color = "#0EA5E9";
  transfer.requires_reference = true;
  transfer.sort_order = 40;
  transfer.quick_access = true;
  transfer.is_active = true;
  domain::RegisterPaymentMethod(transfer);

  auto till = server->CreateTill();
  if (!till) return Die(till.error().Message());
  auto& t = **till;
  if (auto st = t.OpenShift(); !st) return Die(st.error().Message());
  config::Config cfg = *t.cfg->Current();
  cfg.dte.tipo_dte = 39;
  cfg.dte.dnf_enabled = true;
  cfg.dte.res_nro = 80;
  cfg.dte.res_fecha = "2014-08-22";
  t.cfg->Publish(cfg);

  auto pipeline =
      handler::testing::BuildCheckoutPipeline(t, files::JoinPath(server->dir(), "caf.json"));
  if (!pipeline) return Die(pipeline.error().Message());
  handler::CheckoutHandler checkout(
      {.cart = t.cart, .shift = t.shift, .sales = pipeline->service, .pricing = pipeline->pricing});
  handler::ReceiptHandler receipt(t.cfg, pipeline->service);
  t.handler->AddPageInclude("partials/checkout_script.html");
  for (auto st : {checkout.RegisterRoutes(*t.router), receipt.RegisterRoutes(*t.router)}) {
    if (!st) return Die(st.error().Message());
  }

  return server->Serve(std::move(*till));
}
