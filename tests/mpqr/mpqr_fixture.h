/*
 * Joins the three parts a test works with: the fake that answers, the client, and a store that
 * keeps what the client writes. A test sets up the fake, runs a client, then compares the fake's
 * requests with the store's rows. NewClient hands over store_ as it stands at that moment, so a
 * replacement must be set first.
 */
#pragma once
// A QR client with short waits over the fake provider on 127.0.0.1, recording its order states
// in memory.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "fakes/fake_mercadopago.h"
#include "mpqr/client.h"

namespace pos::mpqr::testing {

// Appends instead of replacing by order id, so a "pending" row stays visible beside the final one.
class RecordingStore final : public StateStore {
 public:
  Status Upsert(const OrderState& s) override {
    std::lock_guard lock(mu_);
    states.push_back(s);
    return Ok();
  }
  // Returns a copy made under the lock, so later writes do not disturb the caller.
  std::vector<OrderState> All() {
    std::lock_guard lock(mu_);
    return states;
  }

 private:
  std::mutex mu_;
  std::vector<OrderState> states;
};

class MPQRFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(api_.Start()); }
  config::MPQRConfig Config(const std::string& expiration = "2s") {
    config::MPQRConfig c;
    c.enabled = true;
    c.access_token = "APP_USR-qr-secret";
    c.external_pos_id = "CAJA01";
    c.api_base_url = " " + api_.BaseURL() + "// ";
    c.order_expiration = expiration;
    return c;
  }
  std::shared_ptr<Client> NewClient(config::MPQRConfig c) {
    return std::make_shared<Client>(
        std::move(c), store_,
        Timing{std::chrono::milliseconds(20), std::chrono::milliseconds(2000)});
  }
  std::shared_ptr<Client> NewClient(const std::string& expiration = "2s") {
    return NewClient(Config(expiration));
  }

  fakes::FakeMercadoPago api_;
  std::shared_ptr<RecordingStore> store_ = std::make_shared<RecordingStore>();
};

}  // namespace pos::mpqr::testing
