// The ERP sales register through the real executable against a fake Service Layer: sales made
// at the till show their ERP state, are posted by hand one at a time or as one consolidated
// receipt, and every send keeps the register's dates in its redirect.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_service_layer.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

TEST_F(WorkingFolder, ERPSalesRegisterSendsByHand) {
  fakes::FakeServiceLayer erp;
  // Behind a balancer: a call without the login's ROUTEID reaches a node without the session.
  erp.RequireRouteCookie();
  ASSERT_TRUE(erp.Start());
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  // Automatic posting off: the sales reach the ERP only by hand.
  WriteFile(dir_ / "sap.json", R"({"service_layer_v1_url": ")" + erp.V1URL() +
                                   R"(", "company_db": "SBO_TEST", "username": "manager",)"
                                   R"( "password": "secreto", "sales": {"series": [121]}})");
  Process p = Process::Start(dir_);
  WaitReady(p);
  unsetenv("POS_ROOT_PASSWORD");

  auto products = Texts("pos-mt.db",
                        "SELECT id FROM products WHERE is_active = 1 AND price > 0 AND "
                        "TRIM(sku) <> '' ORDER BY id LIMIT 1");
  ASSERT_EQ(products.size(), 1u);
  ASSERT_EQ(Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0").status,
            200);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(
        Send(port_, "POST", "/pos/cart/add", "product_id=" + products[0] + "&quantity=1").status,
        200);
    ASSERT_EQ(Send(port_, "POST", "/pos/pay",
                   "payment_method=cash&payment_amount=1000000&change_confirmed=1")
                  .status,
              200);
  }
  auto ids = Texts("pos-tx.db", "SELECT id FROM sales ORDER BY folio_number");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(erp.Invoices().empty());

  Answer login = Send(port_, "POST", "/login", "username=root&password=clave-raiz-1");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");

  Answer page = Send(port_, "GET", "/admin?section=sap", "", cookie);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Registro de ventas POS → SAP"), std::string::npos);
  EXPECT_NE(page.body.find("Envío automático desactivado."), std::string::npos);
  EXPECT_NE(page.body.find("2 ventas más recientes (máx. 100)"), std::string::npos);
  EXPECT_NE(page.body.find("No enviada"), std::string::npos);

  EXPECT_EQ(Send(port_, "GET", "/admin/sap/sales/send", "", cookie).status, 405);
  EXPECT_EQ(Send(port_, "GET", "/admin/sap/sales/send-batch", "", cookie).status, 405);

  // "single" wins over the ticked boxes; the dates come back in the redirect.
  Answer sent =
      Send(port_, "POST", "/admin/sap/sales/send",
           "sale_id=" + ids[1] + "&single=" + ids[0] + "&from=2020-01-01&to=2999-12-31", cookie);
  EXPECT_EQ(sent.status, 303);
  EXPECT_NE(sent.head.find("msg=Boleta+SAP+creada+para+folio+1+%28DocNum+5001%2C+serie+121%29"
                           "&from=2020-01-01&to=2999-12-31"),
            std::string::npos)
      << sent.head;
  page = Send(port_, "GET", "/admin?section=sap&from=2020-01-01&to=2999-12-31", "", cookie);
  EXPECT_NE(page.body.find("Enviada · DocNum 5001"), std::string::npos);
  EXPECT_NE(page.body.find("Reenviar"), std::string::npos);
  EXPECT_EQ(page.body.find("más recientes"), std::string::npos);

  // A resend makes a second document, as the confirmation says.
  Send(port_, "POST", "/admin/sap/sales/send", "single=" + ids[0], cookie);
  EXPECT_EQ(erp.Invoices().size(), 2u);
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM outbox_events WHERE event_type = "
                  "'sap_emitted' AND aggregate_id = '" +
                      ids[0] + "'"),
            2);

  // The detail and the consolidated preview.
  Answer detail = Send(port_, "GET", "/admin?section=sap&detail=" + ids[1], "", cookie);
  EXPECT_NE(detail.body.find("Detalle de boleta SAP · Folio 2"), std::string::npos);
  EXPECT_NE(detail.body.find("Precio (IVA incl.)"), std::string::npos);
  Answer preview =
      Send(port_, "GET",
           "/admin?section=sap&consolidate=1&sale_id=" + ids[0] + "&sale_id=" + ids[1], "", cookie);
  EXPECT_NE(preview.body.find("Gran boleta SAP consolidada"), std::string::npos);
  EXPECT_NE(preview.body.find("1–2"), std::string::npos);

  // One sale named twice in a batch is posted once.
  Answer batch = Send(port_, "POST", "/admin/sap/sales/send-batch",
                      "sale_id=" + ids[1] + "&sale_id=" + ids[1] + "&to=2999-12-31", cookie);
  EXPECT_EQ(batch.status, 303);
  EXPECT_NE(batch.head.find("msg=Gran+boleta+SAP+creada+con+1+venta%28s%29+%28DocNum+5003"),
            std::string::npos)
      << batch.head;
  EXPECT_NE(batch.head.find("&to=2999-12-31"), std::string::npos);
  EXPECT_EQ(erp.Invoices().size(), 3u);

  // Refusals: nothing chosen, and a batch of unknown sales.
  Answer none = Send(port_, "POST", "/admin/sap/sales/send", "from=2026-01-01", cookie);
  EXPECT_NE(none.head.find("msg=Error%3A+selecciona+una+venta+para+enviar+a+SAP&from=2026-01-01"),
            std::string::npos)
      << none.head;
  Answer unknown = Send(port_, "POST", "/admin/sap/sales/send-batch", "sale_id=nope", cookie);
  EXPECT_NE(unknown.head.find("selecciona+al+menos+una+venta+para+la+gran+boleta"),
            std::string::npos)
      << unknown.head;
  Answer missing = Send(port_, "POST", "/admin/sap/sales/send", "single=nope", cookie);
  EXPECT_NE(missing.head.find("msg=Error%3A+venta+no+encontrada"), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_TRUE(p.Wait(30s));
}

}  // namespace
}  // namespace pos::process
