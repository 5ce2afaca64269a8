// The console's system area through the real executable: the administrator signs in, saves the
// settings and the folio range, runs a printer test on the standard-output backend, checks for
// an update and finally stops the server from the console.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// One test drives a single server process from start to exit, and its steps build on each other.
// The session cookie taken at login goes with every later request, the refused folio depends on
// the number saved just before it, and the stop comes last because no request can be answered
// after it. Form results are read from the redirect address, compared in its encoded form, and
// then confirmed in the files on disk or the process output.
std::string Location(const Answer& a) {
  return Find(a.head, "Location: ([^\r\n]*)");
}

TEST_F(WorkingFolder, TheAdministratorRunsTheSystemScreens) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "root_password_hash": "Clave-Jefa-77"},)"
             R"( "printing": {"enabled": true, "receipt_printer": "Termica"})");
  WriteCaf();
  // The server inherits the environment when it starts, so the variable must be set before Start;
  // removing it right after keeps it out of later tests in this process.
  ASSERT_EQ(setenv("POS_PRINT_BACKEND", "stdout", 1), 0);
  Process p = Process::Start(dir_);
  unsetenv("POS_PRINT_BACKEND");
  WaitReady(p);
  // A fatal gtest failure inside a helper ends only that helper, so the test has to ask before it
  // goes on to a server that never came up.
  if (HasFatalFailure()) return;

  // Nobody signed in reaches none of it.
  Answer anonymous = Send(port_, "POST", "/admin/system/stop");
  // The exact refusal is left open; it must be neither a redirect after success nor a page. The
  // requests below also need the server still running.
  EXPECT_NE(anonymous.status, 303);
  EXPECT_NE(anonymous.status, 200);

  Answer login = Send(port_, "POST", "/login", "username=jefa&password=Clave-Jefa-77");
  ASSERT_EQ(login.status, 302) << login.body;
  // The capture ends at the first semicolon, so the cookie's attributes are not sent back.
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");

  for (const char* section : {"shifts", "folios", "settings", "update"}) {
    Answer page = Send(port_, "GET", std::string("/admin?section=") + section, "", cookie);
    EXPECT_EQ(page.status, 200) << section;
    EXPECT_NE(page.body.find("id=\"section-" + std::string(section) + "\""), std::string::npos)
        << section;
  }
  EXPECT_EQ(Send(port_, "GET", "/admin/settings/update", "", cookie).status, 405);

  Answer saved =
      Send(port_, "POST", "/admin/settings/update",
           "scale_prefix=20&scale_total_length=13&scale_plu_start=2&scale_plu_length=5"
           "&scale_weight_start=7&scale_weight_length=5&scale_weight_divisor=1000"
           "&scale_lookup_mode=plu&printing_enabled=on&receipt_printer=Termica&dte_tipo=39"
           "&branch_address=Calle+Larga+12&company_giro=Helados",
           cookie);
  ASSERT_EQ(saved.status, 303) << saved.body;
  EXPECT_EQ(Location(saved), "/admin?section=settings&msg=Configuraci%C3%B3n+guardada");
  const std::string setup = ReadFile(dir_ / "setup.json");
  EXPECT_NE(setup.find("\"branch_address\": \"Calle Larga 12\""), std::string::npos) << setup;
  // The form posts no company name, so the save must keep what it was not given.
  EXPECT_NE(setup.find("\"name\": \"Empresa Prueba\""), std::string::npos) << setup;
  Answer shown = Send(port_, "GET", "/admin?section=settings", "", cookie);
  EXPECT_NE(shown.body.find("value=\"Calle Larga 12\""), std::string::npos);

  const std::string caf = ReadFile(dir_ / "caf.json");
  Answer forward = Send(port_, "POST", "/admin/folios/update",
                        "folio_inicial=1&folio_final=200&folio_actual=5", cookie);
  EXPECT_EQ(Location(forward), "/admin?section=folios&msg=Folios+actualizados");
  // One below the stored 5: the refusal answers 200 with a page instead of redirecting, and the
  // file keeps 5.
  Answer back = Send(port_, "POST", "/admin/folios/update", "folio_actual=4", cookie);
  EXPECT_EQ(back.status, 200);
  EXPECT_NE(back.body.find("no se puede retroceder el folio actual"), std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "caf.json").find("\"folio_actual\": 5"), std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "caf.json"), caf);

  Answer cut = Send(port_, "POST", "/admin/settings/print-test/cut", "", cookie);
  EXPECT_EQ(Location(cut),
            "/admin?section=settings&tab=printing&msg=Comando+de+corte+enviado+correctamente");
  EXPECT_NE(p.Out().find("[printer:Termica]\n\x1d\x56\x42"), std::string::npos);

  Answer check = Send(port_, "POST", "/admin/update/check", "", cookie);
  EXPECT_EQ(check.status, 303);
  // Only the start is compared, since the error's detail follows it.
  EXPECT_TRUE(Location(check).starts_with("/admin?section=update&msg=Error%3A+")) << check.head;

  Answer stop = Send(port_, "POST", "/admin/system/stop", "", cookie);
  EXPECT_EQ(Location(stop),
            "/admin?section=tools&msg=Deteniendo+el+POS%3A+esta+p%C3%A1gina+dejar%C3%A1+de+"
            "responder");
  // Wait gives no value when time runs out, so a hang and a bad exit code fail separately.
  auto code = p.Wait(60s);
  ASSERT_TRUE(code) << "still running after the stop";
  EXPECT_EQ(*code, 0) << p.Err();
  ExpectDatabasesClosed();
  EXPECT_EQ(p.Out().find("Clave-Jefa-77"), std::string::npos);
}

}  // namespace
}  // namespace pos::process
