// Serves the selling page with the real checkout over a seeded temporary till on 127.0.0.1,
// for the browser test of paying and the receipt. Prints "LISTENING <port>" once ready; stops
// when its standard input closes or on SIGTERM.
//
//   checkout_ui_test_server --static DIR [--dir DIR]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "base/files.h"
#include "checkout_pipeline.h"
#include "domain/payment_catalog.h"
#include "handler/checkout/checkout_handler.h"
#include "handler/pos/till.h"
#include "handler/receipt/receipt_handler.h"
#include "server/server.h"
#include "server/static_files.h"

using namespace pos;

namespace {

int Die(const std::string& what) {
  std::cerr << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string static_dir;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--static" && i + 1 < argc) {
      static_dir = argv[++i];
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      return Die("unknown argument " + a);
    }
  }
  if (static_dir.empty()) return Die("--static DIR is required");
  bool own_dir = dir.empty();
  if (own_dir) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pos-pay-ui-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return Die("mkdtemp failed");
    dir = tmpl;
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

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

  auto till = handler::testing::Till::Create(
      dir, handler::testing::TillOptions{.demo_catalog = true, .folio_range = true});
  if (!till) return Die(till.error().Message());
  auto& t = **till;
  if (auto st = t.OpenShift(); !st) return Die(st.error().Message());
  config::Config cfg = *t.cfg->Current();
  cfg.dte.tipo_dte = 39;
  cfg.dte.dnf_enabled = true;
  cfg.dte.res_nro = 80;
  cfg.dte.res_fecha = "2014-08-22";
  t.cfg->Publish(cfg);

  auto pipeline = handler::testing::BuildCheckoutPipeline(t, files::JoinPath(dir, "caf.json"));
  if (!pipeline) return Die(pipeline.error().Message());
  handler::CheckoutHandler checkout(
      {.cart = t.cart, .shift = t.shift, .sales = pipeline->service, .pricing = pipeline->pricing});
  handler::ReceiptHandler receipt(t.cfg, pipeline->service);
  t.handler->AddPageInclude("partials/checkout_script.html");
  for (auto st : {checkout.RegisterRoutes(*t.router), receipt.RegisterRoutes(*t.router),
                  t.router->Handle("/static/", server::FileServer(static_dir, "/static/"))}) {
    if (!st) return Die(st.error().Message());
  }

  auto router = t.router;
  server::Server srv([router](server::Request& r, server::Response& w) { router->Serve(r, w); });
  auto port = srv.Listen("127.0.0.1", 0);
  if (!port) return Die(port.error().Message());
  std::once_flag stopped;
  auto stop = [&] { std::call_once(stopped, [&] { (void)srv.Shutdown(); }); };
  std::thread on_stdin([&] {
    char buf[256];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    stop();
  });
  on_stdin.detach();
  std::thread on_signal([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    stop();
  });
  on_signal.detach();

  std::cout << "LISTENING " << *port << std::endl;
  (void)srv.Serve();
  stop();
  till->reset();
  if (own_dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::_Exit(0);
}
