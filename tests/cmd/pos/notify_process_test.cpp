// The notification e-mails through the real executable, with the e-mail service faked on
// 127.0.0.1: the start-up notice and the shift opening arrive with their subjects, and the
// service's key never reaches the output; the e-mailed Z names the till's numbers as the printed
// one.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "base/json.h"
#include "cmd/pos/pos_process.h"
#include "fakes/fake_dte_service.h"
#include "fakes/fake_email_service.h"

namespace {

using namespace pos::process;
using namespace std::chrono_literals;

// One value goes to the setup, to the fake service and to the searches of the output, so finding
// it in stdout or stderr means the till printed its key.
constexpr char kKey[] = "clave-del-servicio-de-correo";

class NotifyProcess : public WorkingFolder {};

// An unreadable body or one without a subject gives an empty string, so the comparison with an
// expected prefix fails and the test can still print the body.
std::string SubjectOf(const pos::fakes::SeenRequest& r) {
  auto body = pos::json::Parse(r.body);
  if (!body || !body->contains("subject")) return "";
  return (*body)["subject"].get<std::string>();
}

TEST_F(NotifyProcess, StartupAndShiftOpeningReachTheEmailService) {
  pos::fakes::FakeEmailService mail(kKey);
  ASSERT_TRUE(mail.Start());
  // The till gets a copy of this process's environment when it is spawned, so the variable must be
  // set before Start. Removing it right afterwards does not touch the running till and keeps it
  // from later tests.
  setenv("POS_EMAIL_API_BASE_URL", mail.BaseURL().c_str(), 1);
  // The text begins with a comma because WriteSetup pastes it after the last member of its own
  // JSON object.
  WriteSetup(std::string(R"(, "auth": {"test_cashier_pin": "1234"}, "notify": {"api_key": ")") +
             kKey +
             R"(", "sender_email": "caja@tienda.cl", "email_recipients": ["dueno@tienda.cl"]})");
  WriteCaf();
  Process p = Process::Start(dir_);
  unsetenv("POS_EMAIL_API_BASE_URL");
  WaitReady(p);

  // Awaited before at(0) is read, since the till sends the mail in its own time and at() throws on
  // a missing element.
  ASSERT_TRUE(mail.WaitForSends(1)) << p.Err();
  EXPECT_TRUE(SubjectOf(mail.Sent().at(0)).starts_with("[QueltPOS] Inicio de sistema — "))
      << mail.Sent().at(0).body;

  // In a form body the + stands for a space, so the user is "Cajero Prueba"; the PIN is the one
  // written to the setup above.
  Answer login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  Answer shift =
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cookie);
  ASSERT_EQ(shift.status, 200) << shift.body;
  ASSERT_TRUE(mail.WaitForSends(2)) << p.Err();
  EXPECT_TRUE(SubjectOf(mail.Sent().at(1)).starts_with("[QueltPOS] Apertura de jornada — "));
  EXPECT_EQ(mail.Sent().at(1).Header("Authorization"), std::string("Bearer ") + kKey);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(60s), std::optional<int>(0)) << p.Err();
  // Searched after the process has ended, so that what it wrote while stopping is covered too.
  EXPECT_EQ(p.Out().find(kKey), std::string::npos);
  EXPECT_EQ(p.Err().find(kKey), std::string::npos);
  EXPECT_EQ(p.Err().find("[notify]"), std::string::npos) << p.Err();
}

// Empty when the body cannot be read or has no html, which the test below then reports as a Z that
// never came.
std::string HTMLOf(const pos::fakes::SeenRequest& r) {
  auto body = pos::json::Parse(r.body);
  if (!body || !body->contains("html")) return "";
  return (*body)["html"].get<std::string>();
}

// In boleta mode the e-mailed Z says the till's numbers are the sales' and counts the boletas
// apart, as the printed Z does.
TEST_F(NotifyProcess, TheEmailedZInBoletaModeNamesSalesAndBoletasApart) {
  pos::fakes::FakeEmailService mail(kKey);
  ASSERT_TRUE(mail.Start());
  pos::fakes::FakeDTEService boletas;
  ASSERT_TRUE(boletas.Start());
  setenv("POS_EMAIL_API_BASE_URL", mail.BaseURL().c_str(), 1);
  WriteSetup(std::string(R"(, "auth": {"test_cashier_pin": "1234"}, "notify": {"api_key": ")") +
             kKey +
             R"(", "sender_email": "caja@tienda.cl", "email_recipients": ["dueno@tienda.cl"]},
  "dte": {"enabled": true, "base_url": ")" +
             boletas.BaseURL() + R"(/", "timeout_seconds": 5})");
  WriteCaf();
  Process p = Process::Start(dir_);
  unsetenv("POS_EMAIL_API_BASE_URL");
  WaitReady(p);
  Answer login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string till = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", till).status,
      200);
  // Taken from the seeded data rather than written here, so the test does not depend on a
  // particular product being active.
  const std::string product =
      Texts("pos-mt.db", "SELECT id FROM products WHERE is_active = 1 ORDER BY rowid LIMIT 1")
          .at(0);
  ASSERT_EQ(
      Send(port_, "POST", "/pos/cart/add", "product_id=" + product + "&quantity=1", till).status,
      200);
  // The answer carries the amount due in data-total. The same figure is paid and later declared as
  // closing cash: with an opening of 0 and no change given, the drawer holds exactly that.
  Answer form = Send(port_, "POST", "/pos/quickpay?method=cash", "", till);
  const std::string total = Find(form.body, "data-total=\"([0-9]+)\"");
  ASSERT_FALSE(total.empty()) << form.body;
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_reference=&payment_amount=" + total, till);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body.substr(0, 2000);

  Answer close = Send(port_, "GET", "/shift/close", "", till);
  // The closing form names the open shift, and the POST must send that id back.
  const std::string shift_id = Find(close.body, "name=\"shift_id\" value=\"([^\"]+)\"");
  ASSERT_FALSE(shift_id.empty()) << close.body;
  Answer closed = Send(port_, "POST", "/shift/close",
                       "shift_id=" + shift_id + "&closing_cash=" + total + "&notes=", till);
  ASSERT_EQ(closed.body.find("alert-error"), std::string::npos) << closed.body.substr(0, 2000);

  // Start-up, opening, then the Z.
  ASSERT_TRUE(mail.WaitForSends(3)) << p.Err();
  // Picked by subject and not by position, so the order of arrival does not matter; it stays empty
  // if no closing mail came.
  std::string z;
  for (const auto& sent : mail.Sent()) {
    if (SubjectOf(sent).starts_with("[QueltPOS] Cierre")) z = HTMLOf(sent);
  }
  ASSERT_FALSE(z.empty()) << p.Err();
  // With the > and < around it, a label must be the whole text of an element, not part of a longer
  // one.
  for (const char* label : {"Venta inicial", "Venta final", "Cantidad ventas", "Boleta inicial",
                            "Boleta final", "Boletas emitidas", "Boletas pendientes"}) {
    EXPECT_NE(z.find(std::string(">") + label + "<"), std::string::npos) << label << "\n" << z;
  }
  // Searched bare, so these may not appear even inside a longer text. The search minds capitals:
  // "Boleta inicial" above does not count as "Boleta Inicial".
  for (const char* label : {"Boleta Inicial", "Boleta Final", "Cantidad de Boletas"}) {
    EXPECT_EQ(z.find(label), std::string::npos) << label;
  }
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(60s), std::optional<int>(0)) << p.Err();
}

}  // namespace
