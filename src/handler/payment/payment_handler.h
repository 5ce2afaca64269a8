#pragma once
// The selling screen's requests around a payment taken on a terminal: the progress dialog,
// whether the method's terminal is ready, cancelling a Transbank charge, and the stream of
// the pinpad's progress messages (server-sent events).
//
// Construction: build with PaymentTerminalDeps (every member optional: the Transbank client
// and broker when the registry holds them, the presence of the two Mercado Pago clients),
// then RegisterRoutes on the router. The routes check no session and no method.
#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "server/http.h"
#include "server/router.h"
#include "tbk/broker.h"
#include "tbk/client.h"

namespace pos::handler {

struct PaymentTerminalDeps {
  std::shared_ptr<const tbk::Client> tbk{};
  std::shared_ptr<tbk::Broker> broker{};
  bool mpago_point = false;  // a Mercado Pago Point client exists
  bool mpago_qr = false;     // a Mercado Pago QR client exists
  // Keep-alive comment interval of the event stream.
  std::chrono::milliseconds ping_interval{15000};
  // Limit of each health or cancel call to the bridge.
  std::chrono::milliseconds device_deadline{5000};
};

class PaymentTerminalHandler {
 public:
  explicit PaymentTerminalHandler(PaymentTerminalDeps deps);

  // "/pos/payment/progress", "/pos/payment/health", "/pos/payment/cancel",
  // "/pos/payment/events".
  Status RegisterRoutes(server::Router& mux);

  void PaymentProgress(const server::Request& r, server::Response& w);
  void PaymentHealth(const server::Request& r, server::Response& w);
  void PaymentCancel(const server::Request& r, server::Response& w);
  void PaymentEvents(const server::Request& r, server::Response& w);

 private:
  PaymentTerminalDeps deps_;
};

// "event: intermediate\ndata: JSON\n\n".
std::string SSEEventText(const tbk::IntermediateEvent& e);

}  // namespace pos::handler
