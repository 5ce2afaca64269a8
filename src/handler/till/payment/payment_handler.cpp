/*
 * Answers the selling screen's questions about payment terminals by looking each one up in the
 * registry, with no terminal kind handled by its own code path. Health follows one payment method
 * to its terminal, cancel goes through the kinds that offer it, and the event stream uses the
 * first kind that has events. A kind takes part in a request by filling the matching callback; an
 * empty one is skipped or counts as ready. The handler keeps no state of its own between requests
 * beyond its dependencies.
 */
#include "handler/till/payment/payment_handler.h"

#include <algorithm>
#include <map>

#include "base/json.h"
#include "base/text.h"
#include "domain/enums.h"
#include "domain/payment_catalog.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"

namespace pos::handler {
namespace {

using json::Value;

// How often an idle stream looks at its connection, so a closed tab frees its thread and its
// subscription within a moment.
constexpr std::chrono::milliseconds kIdlePoll{250};

// The "error" key exists only in a negative answer. The terminal is empty when no method was given
// or the method needs none.
Value HealthAnswer(bool ok, const std::string& terminal, const std::string& error) {
  Value v = Value::object();
  v["ok"] = ok;
  v["terminal"] = terminal;
  if (!ok) v["error"] = error;
  return v;
}

// What the cashier reads for a known terminal kind that is not configured.
std::string NotConfiguredText(const domain::PaymentTerminal& kind) {
  static const std::map<std::string, std::string, std::less<>> texts = {
      {std::string(domain::kPaymentTerminalTransbank),
       "La integración con Transbank está deshabilitada en setup.json."},
      {std::string(domain::kPaymentTerminalMPago),
       "La integración con Mercado Pago está deshabilitada o incompleta en setup.json."},
      {std::string(domain::kPaymentTerminalMPagoQR),
       "La integración con Mercado Pago QR está deshabilitada o incompleta en setup.json."},
  };
  auto it = texts.find(kind);
  // A kind without a text of its own is named by its id, so one newly added to the catalog still
  // gets a readable answer.
  if (it != texts.end()) return it->second;
  return "Terminal '" + kind + "' no soportado.";
}

}  // namespace

// The blank line is what makes the browser deliver the event. The data has to be a single line,
// since a line break inside it would end the data field.
std::string SSEEventText(const terminal::Event& e) {
  return "event: " + e.name + "\ndata: " + e.data + "\n\n";
}

PaymentTerminalHandler::PaymentTerminalHandler(PaymentTerminalDeps deps) : deps_(std::move(deps)) {
  // With an interval of zero the stream loop would find a ping due on every turn and never get to
  // the events. The empty registry likewise lets the handlers use the pointer without a null
  // check.
  if (deps_.ping_interval.count() <= 0) deps_.ping_interval = std::chrono::milliseconds(15000);
  if (!deps_.terminals) deps_.terminals = std::make_shared<terminal::Registry>();
}

Status PaymentTerminalHandler::RegisterRoutes(server::Router& mux) {
  // The routes are bound to this object, so it has to outlive the router's use of them.
  return mux.HandleAll({
      {"GET /pos/payment/progress", screen::Bind(this, &PaymentTerminalHandler::PaymentProgress)},
      {"GET /pos/payment/health", screen::Bind(this, &PaymentTerminalHandler::PaymentHealth)},
      {"POST /pos/payment/cancel", screen::Bind(this, &PaymentTerminalHandler::PaymentCancel)},
      {"GET /pos/payment/events", screen::Bind(this, &PaymentTerminalHandler::PaymentEvents)},
  });
}

void PaymentTerminalHandler::PaymentProgress(const server::Request&, server::Response& w) {
  view::RenderTemplate(w, "partials/payment_progress.html", view::Model::object());
}

// Every outcome is sent with status 200, and the page reads "ok" to tell them apart. The checks
// run from the cheapest to the call on the device, which is made only for a configured kind that
// has a health check.
void PaymentTerminalHandler::PaymentHealth(const server::Request& r, server::Response& w) {
  const std::string method(text::TrimSpace(r.Query("method")));
  if (method.empty()) {
    view::WriteJSON(w, 200, HealthAnswer(false, "", "Medio de pago no especificado"));
    return;
  }
  const std::string kind = domain::LookupPaymentMethod(method).terminal;
  auto answer = [&](bool ok, const std::string& error) {
    view::WriteJSON(w, 200, HealthAnswer(ok, kind, error));
  };
  // A method without a terminal has nothing to be unready, so it answers ok with an empty terminal
  // name.
  if (kind.empty()) return answer(true, "");
  auto entry = deps_.terminals->Find(kind);
  if (!entry) return answer(false, NotConfiguredText(kind));
  if (!entry->health) return answer(true, "");
  terminal::Health h = entry->health(r.Done(), deps_.device_deadline);
  answer(h.ok, h.error);
}

void PaymentTerminalHandler::PaymentCancel(const server::Request& r, server::Response& w) {
  // The dialog does not say which terminal runs: every kind that can stop a charge is asked.
  Value v = Value::object();
  bool any = false;
  std::string error;
  for (const terminal::Kind& k : deps_.terminals->Kinds()) {
    if (!k.cancel) continue;
    any = true;
    // A failure does not stop the loop, and only the first error text is kept: if one kind fails
    // and the next succeeds, the answer is the first one's error. The calls run in turn, each with
    // its own limit, so two kinds that both use up the default 5 seconds take about 10.
    if (auto st = k.cancel(r.Done(), deps_.device_deadline); !st && error.empty()) {
      error = st.error().Message();
    }
  }
  if (!any) {
    v["ok"] = false;
    v["error"] = "Transbank no está configurado";
  } else if (!error.empty()) {
    v["ok"] = false;
    v["error"] = error;
  } else {
    v["ok"] = true;
  }
  view::WriteJSON(w, 200, v);
}

void PaymentTerminalHandler::PaymentEvents(const server::Request&, server::Response& w) {
  std::function<std::unique_ptr<terminal::EventStream>()> subscribe;
  for (const terminal::Kind& k : deps_.terminals->Kinds()) {
    if (k.events) {
      // Copied, and captured by value below, so the stream body depends on neither the registry's
      // list nor this function's locals.
      subscribe = k.events;
      break;
    }
  }
  // Decided before the stream begins, while a plain 503 can still be sent.
  if (!subscribe) {
    w.Error("Terminal Transbank no configurada", 503);
    return;
  }
  w.Set("Cache-Control", "no-cache");
  w.Set("Connection", "keep-alive");
  // Asks a proxy such as nginx not to buffer the answer; otherwise events could be held back until
  // a buffer fills.
  w.Set("X-Accel-Buffering", "no");
  const auto ping = deps_.ping_interval;
  w.Stream("text/event-stream", [subscribe, ping](server::StreamWriter& s) {
    // Unsubscribed when it goes, on every way out, including a client that left mid-write.
    std::unique_ptr<terminal::EventStream> sub = subscribe();
    // A page that connects in the middle of a charge gets the latest event at once instead of
    // waiting for the next.
    if (auto last = sub->Last()) {
      if (!s.Write(SSEEventText(*last))) return;
    }
    auto next_ping = std::chrono::steady_clock::now() + ping;
    while (s.Alive()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= next_ping) {
        // A line that starts with a colon is a comment in server-sent events: the browser ignores
        // it, but the write keeps the connection in use and shows when the client has gone.
        if (!s.Write(": ping\n\n")) return;
        next_ping = now + ping;
        continue;
      }
      // Waits until the ping is due, but at most 250 ms: with 10 s left it waits 250, with 100 ms
      // left 101. The extra millisecond makes up for the cast rounding down, as 0.4 ms would
      // become a wait of 0 and spin the loop.
      const auto wait = std::min(
          kIdlePoll, std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - now) +
                         std::chrono::milliseconds(1));
      terminal::Event e;
      switch (sub->Next(e, wait)) {
        case terminal::EventStream::Receive::kEvent:
          if (!s.Write(SSEEventText(e))) return;
          break;
        case terminal::EventStream::Receive::kClosed:
          return;
        // Nothing arrived; the loop goes round to look at the connection and the ping again.
        case terminal::EventStream::Receive::kTimeout:
          break;
      }
    }
  });
}

}  // namespace pos::handler
