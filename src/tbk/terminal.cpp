/*
 * Assembles a terminal::Kind from closures over the shared client and broker, so the entry and
 * every stream it hands out keep those objects alive by themselves. Readiness and cancel calls go
 * to the client; when one fails, the log gets the raw error and the caller a reworded text.
 * Progress runs the other way: a stream subscribes to the broker, turns each IntermediateEvent
 * into a terminal event with a JSON payload, and unsubscribes when it is destroyed.
 */
#include "tbk/terminal.h"

#include "base/log.h"
#include "tbk/authorizer.h"
#include "tbk/codec.h"

namespace pos::tbk {
namespace {

class BrokerStream final : public terminal::EventStream {
 public:
  // broker_ is declared before sub_ and so is initialised first; the subscription must go through
  // the member because the parameter has already been moved from.
  explicit BrokerStream(std::shared_ptr<Broker> broker)
      : broker_(std::move(broker)), sub_(broker_->Subscribe()) {}
  ~BrokerStream() override { sub_.unsubscribe(); }

  std::optional<terminal::Event> Last() override {
    auto last = broker_->Last();
    if (!last) return std::nullopt;
    return AsEvent(*last);
  }
  Receive Next(terminal::Event& out, std::chrono::milliseconds wait) override {
    IntermediateEvent e;
    switch (sub_.events->Next(e, wait)) {
      case EventChannel::Receive::kEvent:
        out = AsEvent(e);
        return Receive::kEvent;
      case EventChannel::Receive::kClosed:
        return Receive::kClosed;
      // A timeout leaves the switch for the return below, with `out` untouched, just as on a
      // closed channel.
      case EventChannel::Receive::kTimeout:
        break;
    }
    return Receive::kTimeout;
  }

 private:
  // The pinpad's progress message reaches the screen as the bridge's other words do.
  static terminal::Event AsEvent(IntermediateEvent e) {
    std::string shown = BridgeWords(e.response_message);
    if (shown != e.response_message) {
      // Logged before the replacement, since the move below overwrites the pinpad's own wording; a
      // message BridgeWords leaves unchanged is not logged.
      log::Printf("[tbk] mensaje del pinpad: {}", e.response_message);
      e.response_message = std::move(shown);
    }
    return terminal::Event{"intermediate", ToJSON(e)};
  }

  std::shared_ptr<Broker> broker_;
  Subscription sub_;
};

terminal::Health Ready() {
  return terminal::Health{true, ""};
}
terminal::Health NotReady(std::string why) {
  return terminal::Health{false, std::move(why)};
}

}  // namespace

terminal::Kind TransbankTerminal(std::shared_ptr<const Client> client,
                                 std::shared_ptr<Broker> broker) {
  terminal::Kind k;
  k.kind = std::string(domain::kPaymentTerminalTransbank);
  k.authorizer = std::make_shared<Authorizer>(client);
  k.health = [client](const checkout::CancelToken& cancel, std::chrono::milliseconds deadline) {
    HealthCheck h = client->Health(cancel, deadline);
    if (h.error) {
      log::Printf("[tbk] el servicio Transbank no responde: {}", h.error->Message());
      return NotReady("El servicio Transbank no responde: " +
                      client->PlainReason(*h.error, deadline));
    }
    // Ready needs an answer with both flags set. An open port without polling gets its own text
    // even if the answer also carries an error; no answer at all ends at the last return.
    if (h.answer && h.answer->port_open && h.answer->polling) return Ready();
    if (h.answer && h.answer->port_open) {
      return NotReady("El terminal Transbank no está respondiendo (polling inactivo).");
    }
    if (h.answer && !h.answer->error.empty()) {
      log::Printf("[tbk] el servicio Transbank informa: {}", h.answer->error);
      return NotReady(BridgeWords(h.answer->error));
    }
    return NotReady("El terminal Transbank no está conectado al puerto serial.");
  };
  k.cancel = [client](const checkout::CancelToken& cancel,
                      std::chrono::milliseconds deadline) -> Status {
    auto res = client->SetNormalMode(cancel, deadline);
    if (!res) {
      log::Printf("[tbk] no se pudo volver el pinpad al modo normal: {}", res.error().Message());
      return Fail(Error(client->PlainReason(res.error(), deadline), res.error()));
    }
    return Ok();
  };
  if (broker) {
    // Each call opens a new stream with its own subscription.
    k.events = [broker]() -> std::unique_ptr<terminal::EventStream> {
      return std::make_unique<BrokerStream>(broker);
    };
  }
  return k;
}

}  // namespace pos::tbk
