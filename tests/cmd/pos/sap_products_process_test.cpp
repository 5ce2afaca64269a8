// The ERP products half of the console through the real executable against a fake Service
// Layer: the comparison, a bulk copy, retiring a till product, the query and forgetting the
// connection, each written to sap.json before it goes live.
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

// Walks one console session through compare, copy, deactivate, query and forget, in that order:
// the compare saves the price list, and forgetting comes last because no query works after it.
// Results are checked in the pages, in sap.json and in the till's database.
TEST_F(WorkingFolder, ERPProductsSectionComparesAndCopies) {
  fakes::FakeServiceLayer erp;
  // Behind a balancer: a call without the login's ROUTEID reaches a node without the session.
  erp.RequireRouteCookie();
  // The fake server runs before its URLs go into sap.json and before the till starts, so the till
  // has something to reach from its first call.
  ASSERT_TRUE(erp.Start());
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  WriteSetup();
  WriteCaf();
  // No price list is given, so the comparison has to fall back to 15. The series 7 is there to be
  // seen disappearing when the connection is forgotten.
  WriteFile(dir_ / "sap.json", R"({"service_layer_v1_url": ")" + erp.V1URL() +
                                   R"(", "service_layer_v2_url": ")" + erp.V2URL() +
                                   R"(", "company_db": "SBO_TEST", "username": "manager",)"
                                   R"( "password": "secreto", "sales": {"series": [7]}})");
  Process p = Process::Start(dir_);
  WaitReady(p);
  unsetenv("POS_ROOT_PASSWORD");

  // The products come from the till's own start-up, so this query has to wait until the process is
  // ready. It picks the active product with the lowest id and a non-blank SKU.
  auto seeded = Texts("pos-mt.db",
                      "SELECT TRIM(sku) FROM products WHERE is_active = 1 AND TRIM(sku) <> '' "
                      "ORDER BY id LIMIT 1");
  ASSERT_EQ(seeded.size(), 1u);
  // One item for each outcome, all priced in list 15: a SKU the till already has, padded with
  // spaces and at another price; one the till lacks; and one not for sale. The padded code can
  // show up as a price difference only if codes are compared trimmed.
  erp.SetItems({{" " + seeded[0] + " ", "Del ERP", true, {{15, 0.125}}},
                {"NUEVO-1", "Nuevo del ERP", true, {{15, 990}}},
                {"NO-VENDE", "Insumo", false, {{15, 10}}}});

  Answer login = Send(port_, "POST", "/login", "username=root&password=clave-raiz-1");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");

  for (const char* route : {"/admin/sap/products", "/admin/sap/compare",
                            "/admin/sap/products/bulk-copy", "/admin/sap/credentials/delete"}) {
    // The session is valid here, so the 405 comes from the method and not from a missing login.
    Answer refused = Send(port_, "GET", route, "", cookie);
    EXPECT_EQ(refused.status, 405) << route;
  }

  Answer page = Send(port_, "GET", "/admin?section=sap", "", cookie);
  EXPECT_NE(page.body.find("Consulta de Productos SAP"), std::string::npos);
  EXPECT_NE(page.body.find("Credenciales SAP configuradas"), std::string::npos);
  // This is the stored password: the page may say that credentials exist but must not show them.
  EXPECT_EQ(page.body.find("secreto"), std::string::npos);

  Answer compared = Send(port_, "POST", "/admin/sap/compare", "company_db=SBO_TEST", cookie);
  ASSERT_EQ(compared.status, 200);
  EXPECT_NE(compared.body.find("Comparación SAP/POS lista"), std::string::npos);
  EXPECT_NE(compared.body.find("class=\"sap-row-price\""), std::string::npos);
  EXPECT_NE(compared.body.find("class=\"sap-row-missing-pos\""), std::string::npos);
  EXPECT_NE(compared.body.find("name=\"price_cents_"), std::string::npos);
  // The price list of the form (15 for none configured) became the saved default.
  EXPECT_NE(ReadFile(dir_ / "sap.json").find("\"price_list\": 15"), std::string::npos);

  // An unreadable price copies as 0; the same position twice is copied once.
  Answer copied = Send(port_, "POST", "/admin/sap/products/bulk-copy",
                       "company_db=SBO_TEST&selected=5&selected=5&code_5=+NUEVO-1+"
                       "&name_5=Nuevo+del+ERP&price_cents_5=abc",
                       cookie);
  ASSERT_EQ(copied.status, 200);
  EXPECT_NE(copied.body.find("Sincronizados 1 productos"), std::string::npos);
  // The posted code was " NUEVO-1 " with outer spaces, so an exact match on the SKU shows it was
  // trimmed. A single "0" in the result also shows that only one row was written.
  EXPECT_EQ(Texts("pos-mt.db", "SELECT price FROM products WHERE sku = 'NUEVO-1'"),
            std::vector<std::string>{"0"});
  Answer none = Send(port_, "POST", "/admin/sap/products/bulk-copy", "company_db=SBO_TEST", cookie);
  EXPECT_NE(none.body.find("Error: selecciona al menos un producto"), std::string::npos);

  // An unknown product id gets the same success redirect as a real one, so the message does not
  // prove that a product changed.
  Answer deactivated =
      Send(port_, "POST", "/admin/sap/pos-products/no-existe/deactivate", "", cookie);
  EXPECT_EQ(deactivated.status, 303);
  EXPECT_NE(deactivated.head.find("Location: /admin?section=sap&msg=Producto+desactivado+del+POS"),
            std::string::npos)
      << deactivated.head;

  Answer queried =
      Send(port_, "POST", "/admin/sap/products", "company_db=SBO_TEST&page=0&page_size=0", cookie);
  ASSERT_EQ(queried.status, 200);
  EXPECT_NE(queried.body.find("Productos SAP consultados"), std::string::npos);
  // Three items exist but the count is 2: without a sales_filter the item not for sale is left
  // out. The posted page size of 0 becomes 20.
  EXPECT_NE(queried.body.find("Productos SAP (2)"), std::string::npos);
  EXPECT_NE(queried.body.find("name=\"page_size\" value=\"20\""), std::string::npos);
  // A row that is not for sale reads "No" alone, though the page holds the sales settings.
  for (const char* filter : {"all", "not_sales"}) {
    // Both filters must bring back the item that the unfiltered query above left out.
    Answer listed = Send(port_, "POST", "/admin/sap/products",
                         std::string("company_db=SBO_TEST&sales_filter=") + filter, cookie);
    ASSERT_EQ(listed.status, 200) << filter;
    EXPECT_NE(listed.body.find("<td>NO-VENDE</td><td>Insumo</td>"), std::string::npos) << filter;
    EXPECT_NE(listed.body.find("<td>No</td></tr>"), std::string::npos) << listed.body;
    EXPECT_EQ(listed.body.find("SíNo"), std::string::npos) << filter;
  }
  // The "+" decodes to one space, which counts as blank; the company saved in sap.json is not used
  // in its place.
  Answer blank = Send(port_, "POST", "/admin/sap/products", "company_db=+", cookie);
  EXPECT_NE(blank.body.find("Error: CompanyDB es obligatorio"), std::string::npos);

  // Forgetting clears the user, the company and the sales settings but keeps the Service Layer
  // address, so a new login can be entered without typing the URL again.
  Answer forgot = Send(port_, "POST", "/admin/sap/credentials/delete", "", cookie);
  EXPECT_EQ(forgot.status, 303);
  EXPECT_NE(forgot.head.find("msg=Credenciales+SAP+eliminadas"), std::string::npos);
  const std::string file = ReadFile(dir_ / "sap.json");
  EXPECT_NE(file.find("\"username\": \"\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"company_db\": \"\""), std::string::npos) << file;
  EXPECT_NE(file.find(erp.V1URL()), std::string::npos) << file;
  EXPECT_NE(file.find("\"series\": null"), std::string::npos) << file;  // sales settings emptied
  // Naming the company in the form does not help: the running process has dropped the credentials
  // too, not just the file.
  Answer after = Send(port_, "POST", "/admin/sap/products", "company_db=SBO_TEST", cookie);
  EXPECT_NE(after.body.find("Error: las credenciales SAP no están configuradas en setup.json"),
            std::string::npos);

  // The till must also end on SIGTERM within 30 seconds after all this ERP traffic.
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_TRUE(p.Wait(30s));
}

}  // namespace
}  // namespace pos::process
