/*
 * Accepts e-mails over HTTP and only records them. Each send is recorded before its handler runs,
 * then waits while the test holds answers, and after that gets the forced failure or passes the
 * key and body checks.
 */
#include "fakes/fake_email_service.h"

#include "base/json.h"

namespace pos::fakes {

FakeEmailService::FakeEmailService(std::string api_key) : api_key_(std::move(api_key)) {
  http_.Post("/emails", [this](const httplib::Request& req, httplib::Response& res) {
    int fail = 0;
    {
      std::unique_lock lock(mu_);
      // Wakes WaitForSends, which nothing else tells of an arrival. It comes before the wait so
      // that held sends count, and under mu_ so that the waiter cannot miss it between its check
      // and its sleep.
      cv_.notify_all();
      cv_.wait(lock, [this] { return !held_; });
      // Read after the hold, so a FailWith made meanwhile applies.
      fail = fail_status_;
    }
    auto reply = [&res](int status, const json::Value& body) {
      res.status = status;
      res.set_content(json::Write(body), "application/json");
    };
    if (fail != 0) return reply(fail, json::Value{{"message", "fallo simulado"}});
    if (req.get_header_value("Authorization") != "Bearer " + api_key_) {
      return reply(401, json::Value{{"message", "API key is invalid"}});
    }
    auto body = json::Parse(req.body);
    if (!body || !body->is_object()) return reply(422, json::Value{{"message", "invalid body"}});
    // Only presence is checked; empty values pass.
    for (const char* key : {"from", "to", "subject", "html"}) {
      if (!body->contains(key)) return reply(422, json::Value{{"message", "missing field"}});
    }
    reply(200, json::Value{{"id", "msg-" + std::to_string(next_id_++)}});
  });
  // For tests in another process (the browser tests): every message received so far.
  http_.server().Get("/_sent", [this](const httplib::Request&, httplib::Response& res) {
    json::Value list = json::Value::array();
    for (const auto& r : Sent()) {
      auto body = json::Parse(r.body);
      // A body that does not parse is listed as plain text.
      list.push_back(body ? *body : json::Value(r.body));
    }
    res.set_content(json::Write(list), "application/json");
  });
}

FakeEmailService::~FakeEmailService() {
  // A held handler would otherwise wait forever and block http_'s destructor, which joins the
  // server's thread.
  Release();
}

void FakeEmailService::FailWith(int status) {
  std::lock_guard lock(mu_);
  fail_status_ = status;
}

void FakeEmailService::Hold() {
  std::lock_guard lock(mu_);
  held_ = true;
}

void FakeEmailService::Release() {
  {
    std::lock_guard lock(mu_);
    held_ = false;
  }
  cv_.notify_all();
}

bool FakeEmailService::WaitForSends(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return http_.RequestsTo("/emails").size() >= n; });
}

}  // namespace pos::fakes
