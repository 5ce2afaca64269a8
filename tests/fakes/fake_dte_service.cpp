/*
 * Issues numbered boletas and answers pings and resends as JSON, without sending anything on. Each
 * route's handler is wrapped by Serve, which tries a canned answer first, then the token, and only
 * then the route's own reply. Canned answers and the counters share one mutex, and stopping the
 * fake wakes requests that are waiting out a delay.
 */
#include "fakes/fake_dte_service.h"

#include <cmath>

#include "base/json.h"

namespace pos::fakes {
namespace {

void Reply(httplib::Response& res, int status, const json::Value& body) {
  res.status = status;
  res.set_content(json::Write(body), "application/json");
}

json::Value Refusal(const std::string& why) {
  return json::Value{{"ok", false}, {"error", why}};
}

// A missing key counts as 0, and so does a value that is not an integer, such as 990.5 or "990".
int64_t IntOf(const json::Value& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

}  // namespace

FakeDTEService::FakeDTEService(std::string token) : token_(std::move(token)) {
  http_.Get("/api/pos/ping", Serve([](const httplib::Request&, httplib::Response& res) {
              Reply(res, 200,
                    json::Value{{"ok", true},
                                {"ready", true},
                                {"time", "2026-03-02T10:00:00-03:00"},
                                {"rut", "76000000-0"},
                                {"razon_social", "Servicio de prueba"},
                                {"ambiente", "certificacion"}});
            }));
  http_.Post("/api/pos/boleta", Serve([this](const httplib::Request& req, httplib::Response& res) {
               Boleta(req, res);
             }));
  http_.Post("/api/pos/reenviar", Serve([](const httplib::Request& req, httplib::Response& res) {
               auto body = json::Parse(req.body);
               if (!body || !body->is_object()) return Reply(res, 400, Refusal("cuerpo inválido"));
               // Adds up the entries of both lists: two ids and one folio give 3. A key that is
               // absent or no array adds nothing, and whether the documents exist is not checked.
               size_t n = 0;
               for (const char* key : {"ids", "folios"}) {
                 if (auto it = body->find(key); it != body->end() && it->is_array())
                   n += it->size();
               }
               Reply(res, 200,
                     json::Value{{"ok", true},
                                 {"track_id", "R-1"},
                                 {"estado", "ENVIADO"},
                                 {"enviadas", n},
                                 {"archivo", "reenvio-1.xml"}});
             }));
}

httplib::Server::Handler FakeDTEService::Serve(httplib::Server::Handler own) {
  return [this, own = std::move(own)](const httplib::Request& req, httplib::Response& res) {
    // A canned answer comes before the token check, so a test gets it whatever token the request
    // carries.
    if (auto a = Canned(req.path)) {
      res.status = a->status;
      res.set_content(a->body, a->content_type);
      return;
    }
    if (Authorized(req, res)) own(req, res);
  };
}

FakeDTEService::~FakeDTEService() {
  // Needed although http_ stops itself: mu_ and cv_, which the handlers use, are destroyed before
  // http_.
  Stop();
}

// May run twice, once from a test and again from the destructor: the second http_.Stop() finds no
// thread to join and returns. The flag is never reset, so later delays would end at once.
void FakeDTEService::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  http_.Stop();
}

void FakeDTEService::SetAnswer(const std::string& path, Answer answer) {
  std::lock_guard lock(mu_);
  answers_[path] = std::move(answer);
}

std::optional<FakeDTEService::Answer> FakeDTEService::Canned(const std::string& path) {
  std::unique_lock lock(mu_);
  auto it = answers_.find(path);
  if (it == answers_.end()) return std::nullopt;
  // Copied, because the wait releases mu_ and SetAnswer may replace the entry meanwhile. A wait
  // cut short by Stop still returns this answer.
  Answer a = it->second;
  // A slow service; it still lets go at once when the fake stops.
  cv_.wait_for(lock, a.delay, [this] { return stopping_; });
  return a;
}

bool FakeDTEService::Authorized(const httplib::Request& req, httplib::Response& res) const {
  // A request without the header yields an empty string, which cannot equal a token that is not
  // empty, so it gets the 401.
  if (token_.empty() || req.get_header_value("X-API-Token") == token_) return true;
  Reply(res, 401, Refusal("token inválido"));
  return false;
}

void FakeDTEService::Boleta(const httplib::Request& req, httplib::Response& res) {
  auto body = json::Parse(req.body);
  if (!body || !body->is_object()) return Reply(res, 400, Refusal("cuerpo inválido"));
  auto items = body->find("Items");
  if (items == body->end() || !items->is_array() || items->empty()) {
    return Reply(res, 400, Refusal("la boleta no tiene ítems"));
  }
  int64_t total = 0;
  for (const json::Value& item : *items) {
    // A line without a numeric QtyItem counts as one unit.
    double qty = 1;
    if (auto q = item.find("QtyItem"); q != item.end() && q->is_number()) qty = q->get<double>();
    // Quantities may be fractions, so each line is rounded to whole units before its discount and
    // surcharge: 1.5 × 333 = 499.5 becomes 500, and a discount of 50 leaves 450.
    total += std::llround(qty * static_cast<double>(IntOf(item, "PrcItem"))) -
             IntOf(item, "DescuentoMonto") + IntOf(item, "RecargoMonto");
  }
  // An absent TipoDTE means 39, but one that is present and not an integer becomes 0 through
  // IntOf.
  const int64_t tipo = body->contains("TipoDTE") ? IntOf(*body, "TipoDTE") : 39;
  // Changes only the reply: folio 1000 gets the track id "T-1000" and the state ENVIADO, or an
  // empty id and GENERADO.
  const bool send = body->value("Send", false);
  int64_t folio = 0, id = 0;
  {
    // Both numbers are taken under one lock, so simultaneous requests get distinct pairs, starting
    // with folio 1000 and id 1. The checks above come first, so a refused request uses up no
    // folio.
    std::lock_guard lock(mu_);
    folio = next_folio_++;
    id = ++issued_;
  }
  Reply(res, 200,
        json::Value{
            {"ok", true},
            {"mensaje", "boleta generada"},
            {"id", id},
            {"folio", folio},
            {"tipo_dte", tipo},
            {"total", total},
            {"track_id", send ? "T-" + std::to_string(folio) : ""},
            {"estado", send ? "ENVIADO" : "GENERADO"},
            {"sent", send},
            {"archivo", "boleta-" + std::to_string(tipo) + "-" + std::to_string(folio) + ".xml"}});
}

}  // namespace pos::fakes
