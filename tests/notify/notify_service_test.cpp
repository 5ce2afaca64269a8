/*
 * Runs the notification service against a fake e-mail server and checks what is sent, what is
 * refused before sending, and what is logged. The fixture starts the fake, fills a working
 * configuration, and Service() builds a service pointed at the fake's address. Immediate sends
 * return their error to the caller; background ones return at once and report failures in the log.
 * Tests of background sends call Shutdown() before reading the final log, because it waits for the
 * tasks.
 */
#include "notify/notify_service.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/json.h"
#include "base/log.h"
#include "fakes/fake_email_service.h"

namespace pos::notify {
namespace {

// The fake and the configuration share this key. It is distinctive text, so the tests can search
// error messages and logs for it and prove that it never appears there.
constexpr char kKey[] = "clave-secreta-de-prueba";

class NotifyServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.Start());
    cfg_.company.id = "C1";
    cfg_.branch.id = "B1";
    cfg_.terminal.id = "T1";
    cfg_.notify.api_key = kKey;
    cfg_.notify.sender_email = "caja@tienda.cl";
    cfg_.notify.email_recipients = {"dueno@tienda.cl"};
  }
  // Copies cfg_ at the moment of the call, and the service keeps reading that copy. A test must
  // therefore change cfg_ before calling this; later changes do not reach a service already built.
  std::unique_ptr<NotifyService> Service() {
    auto cfg = std::make_shared<const config::Config>(cfg_);
    return std::make_unique<NotifyService>([cfg] { return cfg; }, fake_.BaseURL());
  }
  static service::ShiftReportData Report() {
    service::ShiftReportData r;
    r.ReportTitle = "Cierre de Jornada";
    return r;
  }

  fakes::FakeEmailService fake_{kKey};
  config::Config cfg_;
};

TEST_F(NotifyServiceTest, SendsExactlyTheFourFields) {
  auto svc = Service();
  ASSERT_TRUE(svc->SendShiftCloseEmailNow(Report()));
  auto sent = fake_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
  auto body = json::Parse(sent[0].body);
  ASSERT_TRUE(body);
  // The count matters as much as the fields: one extra key in the JSON body would fail here even
  // if the four below were right.
  ASSERT_EQ(body->size(), 4u) << sent[0].body;
  EXPECT_EQ((*body)["from"], "Quelt (POS) <caja@tienda.cl>");
  EXPECT_EQ((*body)["to"], json::Value::array({"dueno@tienda.cl"}));
  EXPECT_EQ((*body)["subject"], "[QueltPOS] Cierre de Jornada — C1 / B1 / T1");
  // Report() sets no cash difference, which reads as a balanced till.
  EXPECT_TRUE((*body)["html"].get<std::string>().find("Cuadra") != std::string::npos);
}

// The extra address is added after the configured ones and does not replace them. A null count is
// refused with an error of its own.
TEST_F(NotifyServiceTest, InventoryCountAddsTheExtraRecipient) {
  auto svc = Service();
  domain::InventoryCount count;
  count.template_name = "Bodega";
  ASSERT_TRUE(svc->SendInventoryCountEmail(&count, {}, "bodega@tienda.cl"));
  auto body = json::Parse(fake_.Sent().at(0).body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["to"], json::Value::array({"dueno@tienda.cl", "bodega@tienda.cl"}));
  auto none = svc->SendInventoryCountEmail(nullptr, {}, "");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "conteo no disponible");
}

TEST_F(NotifyServiceTest, LocalRefusalsNeverCallTheService) {
  struct Case {
    const char* name;
    std::function<void(config::Config&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"no key", [](config::Config& c) { c.notify.api_key = " "; },
       "servicio de correo no disponible"},
      {"no recipients", [](config::Config& c) { c.notify.email_recipients.clear(); },
       "sin destinatarios configurados"},
      {"blank sender", [](config::Config& c) { c.notify.sender_email = "  "; },
       "remitente de correo no configurado"},
  };
  // Each case spoils one setting of a working configuration and then puts the whole back, so the
  // error can only come from that setting. The restore comes before the assertion, which may leave
  // the test.
  for (const auto& c : cases) {
    config::Config saved = cfg_;
    c.change(cfg_);
    auto st = Service()->SendShiftCloseEmailNow(Report());
    cfg_ = saved;
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(), c.error) << c.name;
  }
  // Checked after the loop, so it covers all three refusals at once: not one request reached the
  // fake.
  EXPECT_TRUE(fake_.Sent().empty());
}

TEST_F(NotifyServiceTest, ServiceRefusalIsTheErrorAndTheKeyIsNotInIt) {
  fake_.FailWith(500);
  auto st = Service()->SendShiftCloseEmailNow(Report());
  ASSERT_FALSE(st);
  // The HTTP status has to be in the message, so that whoever reads it can tell why the send
  // failed.
  EXPECT_NE(st.error().Message().find("500"), std::string::npos);
  EXPECT_EQ(st.error().Message().find(kKey), std::string::npos);
}

TEST_F(NotifyServiceTest, BackgroundSendDoesNotBlockAndLogsItsFailure) {
  log::Capture logs;
  // The fake receives the request but keeps back its answer until Release(), which leaves a window
  // where the send is surely unfinished.
  fake_.Hold();
  fake_.FailWith(503);
  auto svc = Service();
  service::ShiftOpenData open;
  open.CashierName = "Ana";
  // Returns while the fake still holds the answer.
  svc->NotifyShiftOpen(open);
  ASSERT_TRUE(fake_.WaitForSends(1));
  // The request has arrived but has no answer, so a line here would mean that the outcome was
  // reported before it was known.
  EXPECT_FALSE(logs.Contains("[notify]"));
  // Must come before Shutdown(), which waits for the task; the task in turn is waiting for this
  // answer.
  fake_.Release();
  svc->Shutdown();  // joins the task
  EXPECT_TRUE(logs.Contains("[notify] error enviando correo de apertura: "));
  EXPECT_TRUE(logs.Contains("503"));
  EXPECT_FALSE(logs.Contains(kKey));
}

TEST_F(NotifyServiceTest, BackgroundNoticesEachLogTheirOwnLine) {
  log::Capture logs;
  // Without a key the sends fail locally with a known error, so the three notices each produce a
  // log line without any request.
  cfg_.notify.api_key.clear();
  auto svc = Service();
  svc->NotifyStartup();
  svc->NotifyLowFolios(folio::CAF{});
  svc->NotifyShiftClose(std::make_shared<service::ShiftReportData>(Report()));
  svc->NotifyShiftClose(nullptr);  // nothing sent, nothing logged
  svc->Shutdown();
  const std::string text = logs.Text();
  EXPECT_NE(text.find("[notify] error enviando correo de inicio: servicio de correo no disponible"),
            std::string::npos);
  EXPECT_NE(text.find("[notify] error enviando alerta de folios: servicio de correo no disponible"),
            std::string::npos);
  EXPECT_NE(text.find("[notify] error enviando correo de cierre: servicio de correo no disponible"),
            std::string::npos);
  size_t lines = 0;
  // Counts the log prefix; ++at steps past the match just found so the same one is not counted
  // again. Three lines for four calls shows that the null report logged nothing.
  for (size_t at = 0; (at = text.find("[notify]", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 3u);
}

// The variable belongs to the whole process, so it is cleared before the default is checked and
// again at the end. The trailing slash of the override is removed, which keeps paths added later
// from getting two.
TEST(EmailAPIBaseURL, EnvironmentReplacesThePublicAddress) {
  unsetenv("POS_EMAIL_API_BASE_URL");
  EXPECT_EQ(EmailAPIBaseURL(), "https://api.resend.com");
  setenv("POS_EMAIL_API_BASE_URL", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(EmailAPIBaseURL(), "http://127.0.0.1:9");
  unsetenv("POS_EMAIL_API_BASE_URL");
}

}  // namespace
}  // namespace pos::notify
