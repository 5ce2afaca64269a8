#pragma once
// The selling screen's requests around a payment taken on a terminal: the progress dialog,
// whether the method's terminal is ready, cancelling a running charge, and the stream of the
// terminal's progress messages (server-sent events). Every terminal kind is read from the
// terminal registry.
//
// Construction: build with PaymentTerminalDeps (the terminal registry, optional: without it no
// terminal is configured), then RegisterRoutes on the router. The routes check no session and
// no method.
#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "core/terminal/registry.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::handler {

struct PaymentTerminalDeps {
  // The terminal kinds configured at start-up.
  std::shared_ptr<const terminal::Registry> terminals{};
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

// "event: NAME\ndata: JSON\n\n".
std::string SSEEventText(const terminal::Event& e);

}  // namespace pos::handler
