/*
 * Gives a test a running provider and whatever clients it asks for: SetUp starts the fake first,
 * since NewClient reads its address, and a failed start ends the test there. Clients made in one
 * test share that fake.
 */
#pragma once
// A Point client with short waits over the fake provider on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>

#include "fakes/fake_mercadopago.h"
#include "mpago/client.h"

namespace pos::mpago::testing {

class MPagoFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(api_.Start()); }
  // With no arguments the cashback rate is 0 and the middle Timing value is five seconds.
  std::shared_ptr<Client> NewClient(double cmr = 0,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    config::MPagoConfig c;
    c.enabled = true;
    c.access_token = "APP_USR-secret";
    c.terminal_id = "PAX_A910__SMARTPOS1";
    c.cmr_discount_percent = cmr;
    return std::make_shared<Client>(
        c, api_.BaseURL() + "/",
        Timing{std::chrono::milliseconds(20), limit, std::chrono::milliseconds(2000)});
  }
  // Members not set here keep the defaults of Payment.
  static fakes::FakeMercadoPago::Payment Approved(int64_t id, double amount = 1500) {
    fakes::FakeMercadoPago::Payment p;
    p.id = id;
    p.transaction_amount = amount;
    p.first_six_digits = "450995";
    p.last_four_digits = "3704";
    return p;
  }
  fakes::FakeMercadoPago api_;
};

}  // namespace pos::mpago::testing
