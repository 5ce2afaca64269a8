/*
 * Answers the selling screen's questions about a payment terminal, using the clients and the
 * broker in deps_, which no method changes after construction. Health and cancel reply with status
 * 200 even when the device fails, so the caller has to read "ok" in the JSON body. The event route
 * instead keeps its connection open: it subscribes to the broker, replays the last event and then
 * loops over new events, pings and a check of the connection until the client or the channel is
 * gone.
 */
#include "handler/payment/payment_handler.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "domain/enums.h"
#include "domain/payment_catalog.h"
#include "handler/view/view.h"
#include "tbk/codec.h"

namespace pos::handler {
namespace {

using json::Value;

// How often an idle stream looks at its connection, so a closed tab frees its thread and its
// subscription within a moment.
constexpr std::chrono::milliseconds kIdlePoll{250};

// The "error" key exists only when ok is false.
Value HealthAnswer(bool ok, const std::string& terminal, const std::string& error) {
  Value v = Value::object();
  v["ok"] = ok;
  v["terminal"] = terminal;
  if (!ok) v["error"] = error;
  return v;
}

}  // namespace

std::string SSEEventText(const tbk::IntermediateEvent& e) {
  return "event: intermediate\ndata: " + tbk::ToJSON(e) + "\n\n";
}

PaymentTerminalHandler::PaymentTerminalHandler(PaymentTerminalDeps deps) : deps_(std::move(deps)) {
  // With a zero or negative interval the next ping would be due at each turn of the stream loop,
  // which would then write pings without pause and never reach the events.
  if (deps_.ping_interval.count() <= 0) deps_.ping_interval = std::chrono::milliseconds(15000);
}

Status PaymentTerminalHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"GET /pos/payment/progress",
       [this](const server::Request& r, server::Response& w) { PaymentProgress(r, w); }},
      {"GET /pos/payment/health",
       [this](const server::Request& r, server::Response& w) { PaymentHealth(r, w); }},
      {"POST /pos/payment/cancel",
       [this](const server::Request& r, server::Response& w) { PaymentCancel(r, w); }},
      {"GET /pos/payment/events",
       [this](const server::Request& r, server::Response& w) { PaymentEvents(r, w); }},
  });
}

void PaymentTerminalHandler::PaymentProgress(const server::Request&, server::Response& w) {
  view::RenderTemplate(w, "partials/payment_progress.html", view::Model::object());
}

void PaymentTerminalHandler::PaymentHealth(const server::Request& r, server::Response& w) {
  const std::string method(text::TrimSpace(r.Query("method")));
  if (method.empty()) {
    view::WriteJSON(w, 200, HealthAnswer(false, "", "Medio de pago no especificado"));
    return;
  }
  const std::string terminal = domain::LookupPaymentMethod(method).terminal;
  auto answer = [&](bool ok, const std::string& error) {
    view::WriteJSON(w, 200, HealthAnswer(ok, terminal, error));
  };
  // A method without a terminal has no device to wait for, so it counts as ready.
  if (terminal.empty()) return answer(true, "");
  if (terminal == domain::kPaymentTerminalMPago) {
    // Readiness here is just the presence flag; no request goes out to the service.
    if (deps_.mpago_point) return answer(true, "");
    return answer(false,
                  "La integración con Mercado Pago está deshabilitada o incompleta en "
                  "setup.json.");
  }
  if (terminal == domain::kPaymentTerminalMPagoQR) {
    if (deps_.mpago_qr) return answer(true, "");
    return answer(false,
                  "La integración con Mercado Pago QR está deshabilitada o incompleta en "
                  "setup.json.");
  }
  if (terminal == domain::kPaymentTerminalTransbank) {
    if (!deps_.tbk) {
      return answer(false, "La integración con Transbank está deshabilitada en setup.json.");
    }
    // Unlike the Mercado Pago cases this asks the bridge itself, within device_deadline.
    tbk::HealthCheck h = deps_.tbk->Health(r.Done(), deps_.device_deadline);
    if (h.error) return answer(false, "El servicio Transbank no responde: " + h.error->Message());
    // Ready needs both an open port and active polling. An open port without polling gets its own
    // message; with the port closed, the bridge's error text is preferred to the general one.
    if (h.answer && h.answer->port_open && h.answer->polling) return answer(true, "");
    if (h.answer && h.answer->port_open) {
      return answer(false, "El terminal Transbank no está respondiendo (polling inactivo).");
    }
    if (h.answer && !h.answer->error.empty()) return answer(false, h.answer->error);
    return answer(false, "El terminal Transbank no está conectado al puerto serial.");
  }
  answer(false, "Terminal '" + terminal + "' no soportado.");
}

// Cancelling means asking the bridge to return to normal mode; a missing client is reported in the
// body like a failed call.
void PaymentTerminalHandler::PaymentCancel(const server::Request& r, server::Response& w) {
  Value v = Value::object();
  if (!deps_.tbk) {
    v["ok"] = false;
    v["error"] = "Transbank no está configurado";
  } else if (auto res = deps_.tbk->SetNormalMode(r.Done(), deps_.device_deadline); !res) {
    v["ok"] = false;
    v["error"] = res.error().Message();
  } else {
    v["ok"] = true;
  }
  view::WriteJSON(w, 200, v);
}

void PaymentTerminalHandler::PaymentEvents(const server::Request&, server::Response& w) {
  if (!deps_.broker) {
    w.Error("tbk broker not configured", 503);
    return;
  }
  // An event has to reach the screen at once: caches must not store the stream, and
  // X-Accel-Buffering tells nginx not to hold it back.
  w.Set("Cache-Control", "no-cache");
  w.Set("Connection", "keep-alive");
  w.Set("X-Accel-Buffering", "no");
  // The stream callback captures copies, not the handler, and its shared pointer keeps the broker
  // alive while the stream runs.
  std::shared_ptr<tbk::Broker> broker = deps_.broker;
  const auto ping = deps_.ping_interval;
  w.Stream("text/event-stream", [broker, ping](server::StreamWriter& s) {
    // Subscribing before reading Last leaves no gap in which an event could be missed, though one
    // arriving in between may be sent twice.
    tbk::Subscription sub = broker->Subscribe();
    // Unsubscribed on every way out, including a client that left mid-write.
    struct Leave {
      tbk::Subscription& sub;
      ~Leave() { sub.unsubscribe(); }
    } leave{sub};

    // A screen that connects in the middle of a charge gets the latest message without waiting for
    // the next.
    if (auto last = broker->Last()) {
      if (!s.Write(SSEEventText(*last))) return;
    }
    auto next_ping = std::chrono::steady_clock::now() + ping;
    while (s.Alive()) {
      const auto now = std::chrono::steady_clock::now();
      // Checked before waiting for events, so a steady flow of them cannot hold back the ping.
      if (now >= next_ping) {
        if (!s.Write(": ping\n\n")) return;
        next_ping = now + ping;
        continue;
      }
      // Waits for the ping or the idle poll, whichever is sooner: 10 s before a ping it waits 250
      // ms, 90 ms before it 91 ms. The cast drops fractions, so without the extra millisecond the
      // last part of a millisecond would give a zero wait and a busy loop.
      const auto wait = std::min(
          kIdlePoll, std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - now) +
                         std::chrono::milliseconds(1));
      tbk::IntermediateEvent e;
      switch (sub.events->Next(e, wait)) {
        case tbk::EventChannel::Receive::kEvent:
          if (!s.Write(SSEEventText(e))) return;
          break;
        case tbk::EventChannel::Receive::kClosed:
          return;
        case tbk::EventChannel::Receive::kTimeout:
          break;
      }
    }
  });
}

}  // namespace pos::handler
