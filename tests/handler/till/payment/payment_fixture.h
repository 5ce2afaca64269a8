#pragma once
// A bridge on 127.0.0.1, the real client and broker on it, and the payment routes on a router.
#include <gtest/gtest.h>

#include <memory>

#include "domain/payment_catalog.h"
#include "fakes/fake_bridge.h"
#include "handler/till/payment/payment_handler.h"
#include "server/router.h"
#include "tbk/terminal.h"

namespace pos::handler::testing {

inline void RegisterTestMethods() {
  auto add = [](const char* code, const char* terminal) {
    domain::PaymentMethodInfo m;
    m.method = code;
    m.label = code;
    m.terminal = terminal;
    m.is_active = true;
    domain::RegisterPaymentMethod(m);
  };
  add("tbk_card", "transbank");
  add("mp_point", "mpago");
  add("mp_qr", "mpago_qr");
  add("pinpad_x", "pinpad");
}

class PaymentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestMethods();
    ASSERT_TRUE(bridge_.Start());
    config::TBKConfig c;
    c.enabled = true;
    c.base_url = bridge_.BaseURL();
    client_ = tbk::Client::New(c);
    broker_ =
        std::make_shared<tbk::Broker>(client_, tbk::Broker::Options{std::chrono::milliseconds(10)});
  }

  // The routes over `deps`; the handler lives as long as the fixture.
  server::Router& Routes(PaymentTerminalDeps deps) {
    handler_ = std::make_unique<PaymentTerminalHandler>(std::move(deps));
    router_ = std::make_unique<server::Router>();
    EXPECT_TRUE(handler_->RegisterRoutes(*router_));
    return *router_;
  }
  PaymentTerminalDeps WithBridge() const { return WithClient(client_, broker_); }
  static PaymentTerminalDeps WithClient(std::shared_ptr<tbk::Client> client,
                                        std::shared_ptr<tbk::Broker> broker) {
    auto terminals = std::make_shared<terminal::Registry>();
    EXPECT_TRUE(terminals->Add(tbk::TransbankTerminal(client, broker)));
    PaymentTerminalDeps d;
    d.terminals = terminals;
    return d;
  }
  // A registry holding only the bare kinds named (no health check, cancel or events).
  static PaymentTerminalDeps WithKinds(const std::vector<std::string>& kinds) {
    auto terminals = std::make_shared<terminal::Registry>();
    for (const auto& k : kinds) EXPECT_TRUE(terminals->Add(terminal::Kind{k, nullptr, {}, {}, {}}));
    PaymentTerminalDeps d;
    d.terminals = terminals;
    return d;
  }

  fakes::FakeBridge bridge_;
  std::shared_ptr<tbk::Client> client_;
  std::shared_ptr<tbk::Broker> broker_;
  std::unique_ptr<PaymentTerminalHandler> handler_;
  std::unique_ptr<server::Router> router_;
};

}  // namespace pos::handler::testing
