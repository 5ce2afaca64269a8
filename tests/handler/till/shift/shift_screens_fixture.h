#pragma once
// The shift screens on a router over the in-memory shift service, with a session source whose
// cookie names the role and the user ("cajero:ana").
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "handler/till/shift/shift_handler.h"
#include "server/http.h"
#include "server/router.h"
#include "service/shift/shift_fixture.h"

namespace pos::handler::testing {

class RoleUserSessions : public server::SessionSource {
 public:
  Result<server::Session> SessionFromRequest(const server::Request& r) const override {
    auto c = r.Cookie("pos-session");
    if (!c) return Fail("http: named cookie not present");
    auto colon = c->find(':');
    if (colon == std::string::npos) return Fail("token malformado");
    return server::Session{c->substr(colon + 1), c->substr(0, colon), Time::Now()};
  }
};

class ShiftScreens : public service::testing::ShiftFixture {
 public:
  ShiftScreens() { Wire(); }

  // Builds the handler and the routes again over the current service.
  void Wire() {
    ShiftHandlerDeps deps;
    deps.cfg = config_;
    // The fixture owns the service; the handler only borrows it for the test.
    deps.shift = std::shared_ptr<service::ShiftService>(service_.get(), [](auto*) {});
    deps.sessions = std::make_shared<RoleUserSessions>();
    deps.now = [this] { return now_; };
    handler_ = std::make_unique<ShiftHandler>(std::move(deps));
    router_ = std::make_unique<server::Router>();
    auto st = handler_->RegisterRoutes(*router_);
    ASSERT_TRUE(st) << st.error().Message();
  }

  server::Response Get(const std::string& target, const std::string& session = "") {
    auto r = server::NewRequest("GET", target);
    if (!session.empty()) r.headers.emplace("Cookie", "pos-session=" + session);
    return router_->Serve(std::move(r));
  }
  server::Response Post(const std::string& target, const std::string& body,
                        const std::string& session = "") {
    auto r = server::NewFormRequest("POST", target, body);
    if (!session.empty()) r.headers.emplace("Cookie", "pos-session=" + session);
    return router_->Serve(std::move(r));
  }

  Time now_ = Time::FromUnix(1700000000);
  std::unique_ptr<ShiftHandler> handler_;
  std::unique_ptr<server::Router> router_;
};

inline bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace pos::handler::testing
