// The real executable selling through the till's routes with the electronic boleta on: each
// cash sale asks the tax-document service once and leaves its outcome in the outbox, and a
// service that is down never stops a sale.
#include <gtest/gtest.h>
#include <signal.h>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_dte_service.h"
#include "platform/httpclient/httpclient.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

constexpr char kToken[] = "tok-7c1e90";

class BoletaProcessTest : public WorkingFolder {
 protected:
  // A form POST to the till; the answer's status.
  int Post(const std::string& path, const std::string& form) {
    httpclient::Request req;
    req.method = "POST";
    req.url = "http://127.0.0.1:" + std::to_string(port_) + path;
    req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    req.headers.push_back({"HX-Request", "true"});
    req.body = form;
    req.timeout = 60s;
    auto res = http_.Do(req);
    EXPECT_TRUE(res) << path << ": " << res.error().Message();
    return res ? res->status : 0;
  }
  // One product sold twice, paid in cash with change.
  void SellInCash(const std::string& product_id) {
    ASSERT_EQ(Post("/pos/cart/add", "product_id=" + product_id + "&quantity=2"), 200);
    ASSERT_EQ(Post("/pos/pay", "payment_method=cash&payment_amount=1000000&change_confirmed=1"),
              200);
  }
  int64_t Events(const std::string& type) {
    return Count("pos-tx.db",
                 "SELECT COUNT(*) FROM outbox_events e JOIN sales s ON s.id = e.aggregate_id "
                 "WHERE e.event_type = '" +
                     type + "'");
  }

  httpclient::Client http_;
};

TEST_F(BoletaProcessTest, EachCashSaleIssuesOneBoletaAndADeadServiceOnlyLeavesItsTrace) {
  fakes::FakeDTEService service(kToken);
  ASSERT_TRUE(service.Start());
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"},
  "dte": {"enabled": true, "base_url": ")" +
             service.BaseURL() + R"(/", "token": ")" + kToken +
             R"(", "timeout_seconds": 5, "send_to_sii": true})");
  WriteCaf();
  Process p = Process::Start(dir_);
  ASSERT_TRUE(WaitForServer(port_, 90s)) << p.Err();

  auto products = Texts("pos-mt.db",
                        "SELECT id FROM products WHERE is_active = 1 AND price > 0 ORDER BY id "
                        "LIMIT 1");
  ASSERT_EQ(products.size(), 1u);
  ASSERT_EQ(Post("/shift/open", "cashier_id=cashier-001&opening_cash=0"), 200);

  SellInCash(products[0]);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
  auto sent = service.Emissions();
  ASSERT_EQ(sent.size(), 1u) << p.Err();
  EXPECT_EQ(sent[0].Header("X-API-Token"), kToken);
  EXPECT_NE(sent[0].body.find(R"("Etiqueta":"pos-t-1-folio-1")"), std::string::npos)
      << sent[0].body;
  EXPECT_NE(sent[0].body.find(R"("Send":true)"), std::string::npos) << sent[0].body;
  EXPECT_EQ(Events("dte_emitted"), 1);
  auto payload = Texts("pos-tx.db",
                       "SELECT payload FROM outbox_events WHERE event_type = "
                       "'dte_emitted'");
  ASSERT_EQ(payload.size(), 1u);
  EXPECT_NE(payload[0].find(R"("folio_dte":1000,"folio_pos":1,)"), std::string::npos) << payload[0];

  // The service goes away: the next sale is stored all the same, with its failure recorded.
  service.Stop();
  SellInCash(products[0]);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 2);
  EXPECT_EQ(Events("dte_emitted"), 1);
  EXPECT_EQ(Events("dte_failed"), 1);
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM outbox_events WHERE event_type = "
                  "'dte_failed' AND payload LIKE '%\"error\":\"calling dte api: %'"),
            1);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
  const std::string err = p.Err();
  EXPECT_NE(err.find("[dte-hook] boleta emitida sale="), std::string::npos) << err;
  EXPECT_NE(err.find("[dte-hook] error emitiendo boleta sale="), std::string::npos) << err;
  EXPECT_EQ(err.find(kToken), std::string::npos) << err;
  EXPECT_EQ(p.Out().find(kToken), std::string::npos);
}

}  // namespace
}  // namespace pos::process
