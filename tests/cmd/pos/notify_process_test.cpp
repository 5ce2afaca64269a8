// The notification e-mails through the real executable, with the e-mail service faked on
// 127.0.0.1: the start-up notice and the shift opening arrive with their subjects, and the
// service's key never reaches the output.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "base/json.h"
#include "cmd/pos/pos_process.h"
#include "fakes/fake_email_service.h"

namespace {

using namespace pos::process;
using namespace std::chrono_literals;

constexpr char kKey[] = "clave-del-servicio-de-correo";

class NotifyProcess : public WorkingFolder {};

std::string SubjectOf(const pos::fakes::SeenRequest& r) {
  auto body = pos::json::Parse(r.body);
  if (!body || !body->contains("subject")) return "";
  return (*body)["subject"].get<std::string>();
}

TEST_F(NotifyProcess, StartupAndShiftOpeningReachTheEmailService) {
  pos::fakes::FakeEmailService mail(kKey);
  ASSERT_TRUE(mail.Start());
  setenv("POS_EMAIL_API_BASE_URL", mail.BaseURL().c_str(), 1);
  WriteSetup(std::string(R"(, "auth": {"test_cashier_pin": "1234"}, "notify": {"api_key": ")") +
             kKey +
             R"(", "sender_email": "caja@tienda.cl", "email_recipients": ["dueno@tienda.cl"]})");
  WriteCaf();
  Process p = Process::Start(dir_);
  unsetenv("POS_EMAIL_API_BASE_URL");
  WaitReady(p);

  ASSERT_TRUE(mail.WaitForSends(1)) << p.Err();
  EXPECT_TRUE(SubjectOf(mail.Sent().at(0)).starts_with("[QueltPOS] Inicio de sistema — "))
      << mail.Sent().at(0).body;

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
  EXPECT_EQ(p.Out().find(kKey), std::string::npos);
  EXPECT_EQ(p.Err().find(kKey), std::string::npos);
  EXPECT_EQ(p.Err().find("[notify]"), std::string::npos) << p.Err();
}

}  // namespace
