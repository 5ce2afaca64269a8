// The real executable selling through the till's routes with ERP posting on: a sale posts one
// receipt to the ERP and leaves its outcome in the outbox; an ERP that does not answer in time
// leaves one "sap_failed" and is never posted the same sale twice.
#include <gtest/gtest.h>
#include <signal.h>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_service_layer.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

class ErpProcessTest : public WorkingFolder {
 protected:
  int Post(const std::string& path, const std::string& form) {
    Answer a = Send(port_, "POST", path, form);
    return a.status;
  }
  void Sell(const std::string& product_id) {
    ASSERT_EQ(Post("/pos/cart/add", "product_id=" + product_id + "&quantity=2"), 200);
    ASSERT_EQ(Post("/pos/pay", "payment_method=cash&payment_amount=1000000&change_confirmed=1"),
              200);
  }
  int64_t Events(const std::string& type) {
    return Count("pos-tx.db",
                 "SELECT COUNT(*) FROM outbox_events WHERE event_type = '" + type + "'");
  }
  void WriteSAP(const fakes::FakeServiceLayer& erp) {
    WriteFile(dir_ / "sap.json", R"({
  "service_layer_v1_url": ")" + erp.V1URL() +
                                     R"(",
  "service_layer_v2_url": ")" + erp.V2URL() +
                                     R"(",
  "company_db": "SBO_TEST",
  "username": "manager",
  "password": "secreto",
  "sales": {"enabled": true, "series": [121, 122], "bpl_id": 2, "timeout_seconds": 2}
})");
  }
};

TEST_F(ErpProcessTest, ASalePostsOneReceiptAndATimeOutIsRecordedOnce) {
  fakes::FakeServiceLayer erp;
  // Behind a balancer: a call without the login's ROUTEID reaches a node without the session.
  erp.RequireRouteCookie();
  ASSERT_TRUE(erp.Start());
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  WriteSAP(erp);
  Process p = Process::Start(dir_);
  ASSERT_TRUE(WaitForServer(port_, 90s)) << p.Err();

  auto products = Texts("pos-mt.db",
                        "SELECT id FROM products WHERE is_active = 1 AND price > 0 AND "
                        "TRIM(sku) <> '' ORDER BY id LIMIT 1");
  ASSERT_EQ(products.size(), 1u);
  auto sku = Texts("pos-mt.db", "SELECT TRIM(sku) FROM products WHERE id = '" + products[0] + "'");
  ASSERT_EQ(Post("/shift/open", "cashier_id=cashier-001&opening_cash=0"), 200);

  Sell(products[0]);
  ASSERT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
  auto posts = erp.Invoices();
  ASSERT_EQ(posts.size(), 1u) << p.Err();
  EXPECT_NE(posts[0].body.find(R"("ItemCode":")" + sku[0] + "\""), std::string::npos)
      << posts[0].body;
  EXPECT_NE(posts[0].body.find(R"("BPL_IDAssignedToInvoice":2,)"), std::string::npos);
  EXPECT_NE(posts[0].body.find(R"("Comments":"FolioInterno: 1")"), std::string::npos);
  EXPECT_EQ(erp.Logins().size(), 1u);
  EXPECT_EQ(Events("sap_emitted"), 1);
  auto payload = Texts("pos-tx.db",
                       "SELECT e.payload FROM outbox_events e JOIN sales s ON s.id = "
                       "e.aggregate_id WHERE e.event_type = 'sap_emitted'");
  ASSERT_EQ(payload.size(), 1u);
  EXPECT_NE(payload[0].find(R"("bpl_id":2,)"), std::string::npos) << payload[0];
  EXPECT_NE(payload[0].find(R"("doc_num":5001,"doc_total":)"), std::string::npos) << payload[0];
  EXPECT_NE(payload[0].find(R"("folio_pos":1,)"), std::string::npos) << payload[0];
  EXPECT_NE(payload[0].find(R"("series":121,)"), std::string::npos) << payload[0];

  // The ERP stops answering in time: the sale completes, one failure, no post under 122.
  erp.SetAnswer("/b1s/v1/Invoices", {201, "{}", 10s});
  Sell(products[0]);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 2);
  EXPECT_EQ(erp.Invoices().size(), 2u);
  EXPECT_EQ(Events("sap_emitted"), 1);
  EXPECT_EQ(Events("sap_failed"), 1);
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM outbox_events WHERE event_type = 'sap_failed' AND "
                  "payload LIKE '%\"error\":\"enviando boleta SAP: %' AND payload LIKE "
                  "'%\"folio_pos\":2,%'"),
            1);

  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
  const std::string err = p.Err();
  EXPECT_NE(err.find("[sap-hook] boleta SAP creada sale="), std::string::npos) << err;
  EXPECT_NE(err.find("serie=121 docnum=5001"), std::string::npos) << err;
  EXPECT_NE(err.find("[sap-hook] error emitiendo boleta SAP sale="), std::string::npos) << err;
  EXPECT_EQ(err.find("secreto"), std::string::npos);
  EXPECT_EQ(p.Out().find("secreto"), std::string::npos);
  // The stored login is sealed.
  EXPECT_EQ(ReadFile(dir_ / "sap.json").find("secreto"), std::string::npos);
}

}  // namespace
}  // namespace pos::process
