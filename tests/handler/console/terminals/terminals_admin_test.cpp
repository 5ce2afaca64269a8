// The card-terminal sections of the console against the fake bridge: methods, the commands'
// answers and failures, and that no credential reaches the page whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/checkout/charge_journal.h"
#include "fakes/fake_bridge.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/admin/secrets.h"
#include "handler/console/terminals/mpago_admin_handler.h"
#include "handler/console/terminals/tbk_admin_handler.h"
#include "mpago/client.h"
#include "server/router.h"
#include "support/source_tree.h"
#include "tbk/client.h"

namespace pos::handler::admin {
namespace {

// The mask is four asterisks whatever the length, so it doesn't tell how long the secret is. A
// value of four characters or fewer shows none of them, because its last four would be the whole
// secret. An empty value stays empty, which lets the page tell "not set" from "set".
TEST(MaskSecret, LastFourAtMost) {
  EXPECT_EQ(MaskSecret(""), "");
  EXPECT_EQ(MaskSecret("abc"), "****");
  EXPECT_EQ(MaskSecret("abcd"), "****");
  EXPECT_EQ(MaskSecret("abcdefgh"), "****efgh");
  EXPECT_EQ(MaskSecret("APP_USR-123456789012345678901x"), "****901x");
  EXPECT_EQ(MaskSecret("123456789012"), "****9012");
}

// What the console's test charge writes down, in order.
class RecordingJournal final : public checkout::ChargeJournal {
 public:
  // Holds one entry per call in the order received, such as "asking" and then "unsold <id>", so a
  // test can check order and ids with one comparison.
  std::vector<std::string> calls;
  std::vector<checkout::AskedCharge> asked;
  // It accepts every charge, so the handler goes on to ask the provider. The charge is kept whole,
  // which lets a test compare its amount, terminal and id.
  Status Asking(const checkout::AskedCharge& c) override {
    calls.push_back("asking");
    asked.push_back(c);
    return Ok();
  }
  Status Answered(const std::string& id, checkout::ChargeAnswer answer,
                  const std::string&) override {
    // Only kRefused is told apart; any other answer is recorded as "unsold".
    calls.push_back(answer == checkout::ChargeAnswer::kRefused ? "refused " + id : "unsold " + id);
    return Ok();
  }
  Result<std::vector<checkout::UnsoldCharge>> Unsold() override {
    return std::vector<checkout::UnsoldCharge>{};
  }
  Status DealtWith(const std::string&, std::string_view, const std::string&, const Time&) override {
    return Ok();
  }
};

// Runs the two terminal handlers on a real console and router, with the fake bridge in place of
// the pinpad's. Each test calls Build once, before its first request, to choose which integrations
// and whether a journal exist.
class TerminalsAdminTest : public ::testing::Test {
 protected:
  // Disabling an integration takes two things here: the flag in the configuration and a null
  // client given to its handler. The credentials are filled in either way.
  void Build(bool with_bridge, bool with_mpago, bool with_journal = true) {
    ASSERT_TRUE(bridge_.Start());
    config::Config cfg;
    cfg.tbk.enabled = with_bridge;
    cfg.tbk.base_url = bridge_.BaseURL();
    cfg.tbk.token = kTBKToken;
    cfg.tbk.timeout_seconds = 5;
    cfg.mpago.enabled = with_mpago;
    cfg.mpago.access_token = kMPToken;
    cfg.mpago.terminal_id = "PAX_A910__SMARTPOS1";
    // The discount is stored as a fraction, so 0.4 has to appear on the page as 40%.
    cfg.mpago.cmr_discount_percent = 0.4;
    cfg.mpqr.access_token = kQRToken;
    cfg.mpqr.webhook_secret = kWebhookSecret;
    console_ = std::make_unique<AdminHandler>(AdminHandlerDeps{
        std::make_shared<config::ConfigStore>(cfg, "setup.json"), config::TemaConfig{}});
    // The client is made from the configuration that already carries the bridge's address, which
    // is why the bridge is started first.
    std::shared_ptr<const tbk::Client> client = with_bridge ? tbk::Client::New(cfg.tbk) : nullptr;
    // A provider address nobody listens on: the flags check must not call it.
    std::shared_ptr<const mpago::Client> mp =
        with_mpago ? std::make_shared<mpago::Client>(cfg.mpago, "http://127.0.0.1:9") : nullptr;
    tbk_ = std::make_unique<TBKAdminHandler>(*console_, client);
    mpago_ = std::make_unique<MPagoAdminHandler>(*console_, mp, with_journal ? journal_ : nullptr);
    // Both handlers add themselves to the console and the router before the console registers its
    // own routes. An assertion that fails here ends only Build, not the test that called it.
    ASSERT_TRUE(tbk_->Register(*console_, mux_));
    ASSERT_TRUE(mpago_->Register(*console_, mux_));
    ASSERT_TRUE(console_->RegisterRoutes(mux_));
  }
  server::Response Post(std::string_view target, std::string_view body = "") {
    return mux_.Serve(server::NewFormRequest("POST", target, body));
  }

  static constexpr const char* kTBKToken = "tbk-secret-token-77";
  static constexpr const char* kMPToken = "APP_USR-123456789012345678901x";
  static constexpr const char* kQRToken = "APP_USR-qr-token-secret-0042";
  static constexpr const char* kWebhookSecret = "whsec-abcdef-9999";
  // Members are destroyed in reverse order, so the router goes first, then the handlers, then the
  // console they refer to, and the bridge last. Keep that order when adding a member.
  fakes::FakeBridge bridge_;
  std::unique_ptr<AdminHandler> console_;
  std::unique_ptr<TBKAdminHandler> tbk_;
  std::unique_ptr<MPagoAdminHandler> mpago_;
  // Shared with the handler, so the test can read what was recorded while the handler was
  // answering.
  std::shared_ptr<RecordingJournal> journal_ = std::make_shared<RecordingJournal>();
  server::Router mux_;
};

TEST_F(TerminalsAdminTest, CommandsArePostOnlyAndShowTheBridgeAnswer) {
  Build(true, true);
  EXPECT_EQ(mux_.Serve(server::NewRequest("GET", "/admin/tbk/close")).status, 405);
  // The status alone would not prove that nothing happened, so the bridge is also checked for a
  // request to /close.
  EXPECT_TRUE(bridge_.RequestsTo("/close").empty());

  bridge_.SetAnswer("POST", "/poll", {200, R"({"ok":true,"code":"00"})"});
  server::Response poll = Post("/admin/tbk/poll");
  EXPECT_EQ(poll.status, 200);
  EXPECT_NE(poll.body.find("Resultado: poll"), std::string::npos);
  // The answer is printed again with an indent of two and its quotes escaped for HTML. "ok" stays
  // ahead of "code" as the bridge sent them; sorting the keys would swap the two.
  EXPECT_NE(poll.body.find("{\n  &quot;ok&quot;: true,\n  &quot;code&quot;: &quot;00&quot;\n}"),
            std::string::npos)
      << poll.body;

  // A 503 from the bridge is a result to show, not a failure of the console: the page itself
  // answers 200 and carries both the error banner and the body received.
  bridge_.SetAnswer("GET", "/health",
                    {503, R"({"status":"degraded","port_open":false,"polling":false})"});
  server::Response health = Post("/admin/tbk/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_NE(health.body.find("degraded"), std::string::npos);  // the answer beside the error
  EXPECT_NE(health.body.find("admin-banner-error"), std::string::npos);

  server::Response unknown = Post("/admin/tbk/refund-all");
  EXPECT_NE(unknown.body.find("acción desconocida: refund-all"), std::string::npos);
  // An unknown action gets no answer from the bridge, so the block for raw answers must be
  // missing.
  EXPECT_EQ(unknown.body.find("admin-raw"), std::string::npos);
}

TEST_F(TerminalsAdminTest, DisabledIntegrationsSayHowToTurnThemOn) {
  // Both clients are null from here on, so each handler has to answer without using one. The page
  // is still drawn with its commands, and a GET on a command is still refused by its method.
  Build(false, false);
  server::Response tbk = Post("/admin/tbk/poll");
  EXPECT_NE(tbk.body.find("Integración Transbank deshabilitada."), std::string::npos);
  EXPECT_NE(tbk.body.find("Comandos del pinpad"), std::string::npos);
  server::Response mp = Post("/admin/mpago/health");
  EXPECT_NE(mp.body.find("Integración MercadoPago deshabilitada."), std::string::npos);
  EXPECT_EQ(mux_.Serve(server::NewRequest("GET", "/admin/mpago/health")).status, 405);
}

TEST_F(TerminalsAdminTest, MercadoPagoChecksFlagsWithoutCallingAndValidatesTheTestCharge) {
  Build(true, true);
  server::Response health = Post("/admin/mpago/health");
  EXPECT_NE(health.body.find("&quot;terminal_id&quot;: &quot;PAX_A910__SMARTPOS1&quot;"),
            std::string::npos)
      << health.body;
  // Pesos have no decimals: refused before anything is written down or asked.
  server::Response decimals = Post("/admin/mpago/test-pay", "amount=1,5");
  EXPECT_NE(decimals.body.find("inválido"), std::string::npos) << decimals.body;
  EXPECT_TRUE(journal_->asked.empty());
  server::Response refund = Post("/admin/mpago/refund");
  EXPECT_NE(refund.body.find("acción desconocida: refund"), std::string::npos);
  EXPECT_NE(health.body.find("40%"), std::string::npos);
}

// The test charge is written down before the provider is asked, and its failed answer (the
// provider unreachable: it may have charged) leaves it to be dealt with; without a journal the
// terminal is not asked at all.
TEST_F(TerminalsAdminTest, TheTestChargeIsWrittenDownBeforeTheTerminalIsAsked) {
  Build(true, true);
  server::Response failed = Post("/admin/mpago/test-pay", "amount=1500");
  // The provider's address has no listener, so the payment fails without any outside service
  // taking part. The page must report that failure.
  EXPECT_NE(failed.body.find("pago: "), std::string::npos) << failed.body;
  ASSERT_EQ(journal_->asked.size(), 1u);
  EXPECT_EQ(journal_->asked[0].amount, money::Amount::FromPesos(1500));
  EXPECT_EQ(journal_->asked[0].terminal, "mpago");
  // Comparing the whole list checks three things at once: the charge was written down first, it
  // was answered exactly once, and the answer carries the same id. It is "unsold" and not
  // "refused" because an unreachable provider has refused nothing.
  EXPECT_EQ(journal_->calls,
            (std::vector<std::string>{"asking", "unsold " + journal_->asked[0].id}));
}

// Every place that asks a terminal for money: the authorizers, which only the checkout's
// terminal processor calls, and it writes each charge down first; and the console's test
// charge above. A new one fails here until it writes its charge down too.
TEST(TerminalCharges, EveryPathThatAsksATerminalWritesTheChargeDownFirst) {
  // This searches the source text for the calls, through a pointer or an object, and compares the
  // whole list of files. A new caller therefore fails the test even if it is never run, and so
  // does renaming or moving one of these files.
  EXPECT_EQ(pos::testing::SourcesMentioning(
                {"->Pay(", ".Pay(", "->Sale(", ".Sale(", "->CreateQROrder(", ".CreateQROrder("}),
            (std::vector<std::string>{"src/handler/console/terminals/mpago_admin_handler.cpp",
                                      "src/mpago/authorizer.cpp", "src/mpqr/authorizer.cpp",
                                      "src/tbk/authorizer.cpp"}));
  // The three authorizers above don't write to the journal themselves. They are covered because
  // this one file is the only caller of Authorize.
  EXPECT_EQ(pos::testing::SourcesMentioning({"->Authorize(", ".Authorize("}),
            std::vector<std::string>{"src/service/sale/terminal_processor.cpp"});
  // The search is then turned round: a file that writes a charge down must be one of the two
  // places known to start one.
  for (const std::string& journaled : pos::testing::SourcesMentioning({"->Asking("})) {
    EXPECT_TRUE(journaled == "src/service/sale/terminal_processor.cpp" ||
                journaled == "src/handler/console/terminals/mpago_admin_handler.cpp")
        << journaled;
  }
}

TEST_F(TerminalsAdminTest, WithoutAJournalTheTestChargeIsNotAsked) {
  Build(true, true, false);
  // The amount is a valid one, so the missing journal is the only reason left for a refusal. The
  // message says so instead of reporting a failed payment.
  server::Response refused = Post("/admin/mpago/test-pay", "amount=1500");
  EXPECT_NE(refused.body.find("no hay registro de cobros donde anotar el cobro de prueba"),
            std::string::npos)
      << refused.body;
}

TEST_F(TerminalsAdminTest, NoCredentialReachesThePage) {
  Build(true, true);
  for (const char* target : {"/admin/tbk", "/admin/mpago"}) {
    server::Response page = mux_.Serve(server::NewRequest("GET", target));
    ASSERT_EQ(page.status, 200) << target;
    for (const char* secret : {kTBKToken, kMPToken, kQRToken, kWebhookSecret}) {
      const std::string s(secret);
      // Removing the last four characters leaves the part that must stay hidden: for the bridge's
      // token that is "tbk-secret-token-77" without its "n-77". This also catches a page that cuts
      // off only the ending.
      EXPECT_EQ(page.body.find(s), std::string::npos) << target << " shows " << s;
      // Nothing but the last four characters, not even the start of a token.
      EXPECT_EQ(page.body.find(s.substr(0, s.size() - 4)), std::string::npos) << target;
    }
  }
  // The checks above would also pass on a page that shows nothing, so these confirm that the
  // masked endings do appear: "n-77" for the bridge and "901x" for the provider.
  server::Response tbk = mux_.Serve(server::NewRequest("GET", "/admin/tbk"));
  EXPECT_NE(tbk.body.find("****n-77"), std::string::npos);
  server::Response mp = mux_.Serve(server::NewRequest("GET", "/admin/mpago"));
  EXPECT_NE(mp.body.find("****901x"), std::string::npos);
  EXPECT_NE(mp.body.find("configurado"), std::string::npos);
}

}  // namespace
}  // namespace pos::handler::admin
