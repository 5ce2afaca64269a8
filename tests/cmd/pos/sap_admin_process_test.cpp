// The console's ERP section through the real executable: the sales settings form is shown to
// an administrator, saved only by POST into sap.json, and never shows the stored credentials.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// Runs the till in a scratch folder, logs in as root, saves the form once, then uses the resulting
// sap.json as the baseline that refused posts must leave untouched.
TEST_F(WorkingFolder, ERPSalesSettingsFormSavesToTheFile) {
  // Set before Process::Start so that the child inherits it; once the till is ready the variable
  // is removed from the test process alone.
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  WriteSetup();
  // The credentials end in distinctive text, so finding it in the page can only mean a leak. The
  // timeout of 30 is never posted, which lets the test see that it survives the save.
  WriteFile(dir_ / "sap.json",
            R"({"company_db": "SBO_PRUEBA", "username": "usuario-secreto-9",)"
            R"( "password": "clave-secreta-9", "sales": {"timeout_seconds": 30}})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  unsetenv("POS_ROOT_PASSWORD");

  Answer login = Send(port_, "POST", "/login", "username=root&password=clave-raiz-1");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");

  Answer page = Send(port_, "GET", "/admin?section=sap", "", cookie);
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("Sincronización de ventas a SAP"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"sales_timeout_seconds\" value=\"30\""), std::string::npos);
  EXPECT_EQ(page.body.find("secreto-9"), std::string::npos);
  EXPECT_EQ(page.body.find("secreta-9"), std::string::npos);

  EXPECT_EQ(Send(port_, "GET", "/admin/sap/sales-config", "", cookie).status, 405);

  // In a form body "+" is a space, so the series field reads "3, x, 0, 5, 3". The x and the 0 are
  // dropped while order and the repeated 3 are kept, giving 3, 5, 3. The upper-case ON does not
  // switch sending on: enabled is saved as false.
  Answer saved = Send(port_, "POST", "/admin/sap/sales-config",
                      "sales_enabled=ON&sales_series=3,+x,0,+5,3&sales_vat_rate=1.19"
                      "&sales_card_code=C99999999-9",
                      cookie);
  EXPECT_EQ(saved.status, 303) << saved.body;
  EXPECT_NE(saved.head.find("msg=Configuraci%C3%B3n+de+ventas+SAP+guardada"), std::string::npos)
      << saved.head;
  const std::string file = ReadFile(dir_ / "sap.json");
  EXPECT_NE(file.find("\"series\": [\n      3,\n      5,\n      3\n    ]"), std::string::npos)
      << file;
  EXPECT_NE(file.find("\"enabled\": false"), std::string::npos) << file;
  // Neither the company nor the timeout was in the form, so the save must merge into the file
  // instead of rewriting it from the posted fields.
  EXPECT_NE(file.find("\"company_db\": \"SBO_PRUEBA\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"timeout_seconds\": 30"), std::string::npos) << file;

  // Each text is held to its kind; a refused one names the field and saves nothing.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"sales_comments=Nota%1Bp", "el comentario tiene caracteres no permitidos"},
      {"sales_card_code=C%E2%80%8B9", "el código de cliente tiene caracteres no permitidos"},
      {"sales_indicator=" + std::string(2001, 'i'),
       "el indicador supera el máximo de 2.000 caracteres"},
  };
  // %1B is the escape control character, %E2%80%8B is an invisible zero-width space, and 2001
  // letters is one past the limit. Comparing the whole file catches even a partial save.
  for (const auto& [field, said] : refusals) {
    Answer refused = Send(port_, "POST", "/admin/sap/sales-config", field, cookie);
    EXPECT_EQ(RedirectMessage(refused), "Error: " + said) << refused.head;
    EXPECT_EQ(ReadFile(dir_ / "sap.json"), file);
  }

  // Read from the same running process, so the saved values are in use without a restart.
  Answer again = Send(port_, "GET", "/admin?section=sap", "", cookie);
  EXPECT_NE(again.body.find("value=\"3, 5, 3\""), std::string::npos);
  EXPECT_NE(again.body.find("value=\"C99999999-9\""), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_TRUE(p.Wait(30s));
}

}  // namespace
}  // namespace pos::process
