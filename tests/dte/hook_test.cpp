// The tax-document hooks on a real transaction database and a fake tax-document service: the
// outbox rows they leave for each outcome.
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/log.h"
#include "dte/dnf_hook.h"
#include "dte/hook.h"
#include "dte/sale_samples.h"
#include "fakes/fake_dte_service.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/tx_fixture.h"

namespace pos::dte {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDTEService;

// Serves both as the sale's time and as the hooks' clock, which makes the dates in the payloads
// and the rows' creation time predictable.
const Time kNow = Time::FromCivil({2026, 3, 2, 10, 0, 5, 0}, -3 * 3600, "-03");

using testing::Line;

// The result of a checkout as the hooks receive it. The folio is copied from the sale so that the
// two places holding it agree.
checkout::Result Sold(std::vector<domain::SaleItem> items) {
  checkout::Result r;
  r.sale = testing::SaleOf(std::move(items), kNow);
  r.folio_number = r.sale.folio_number;
  return r;
}

// Gives each test a running fake service and an outbox on the transaction database, with helpers
// that build the hooks under chosen settings and read back the rows they leave. The ids and the
// clock are fixed, so payloads can be compared as whole strings.
class DTEHookTest : public sqlite::txtest::TxRepoTest {
 protected:
  void SetUp() override {
    // The base class goes first because the outbox below is built on its database.
    TxRepoTest::SetUp();
    ASSERT_TRUE(service_.Start());
    outbox_ = std::make_shared<sqlite::OutboxRepository>(tx_db_);
    company_.tax_id = "76.123.456-7";
  }

  // The id function counts on the fixture's own counter through this, so a hook made with it must
  // not outlive the test. The first event of a test is "ev-1".
  HookOutbox Events() {
    return HookOutbox{outbox_, [this] { return "ev-" + std::to_string(++ids_); },
                      [] { return kNow; }};
  }
  config::DTEConfig Settings(std::string base_url) {
    config::DTEConfig c;
    c.enabled = true;
    c.base_url = std::move(base_url);
    c.token = "tok";
    c.timeout_seconds = 5;
    c.send_to_sii = true;
    return c;
  }
  // The settings reach the hook twice, once through the client and once as its own copy, which
  // lets a test turn off one and not the other.
  EmitBoletaHook Boleta(config::DTEConfig cfg) {
    auto client = Client::New(cfg);
    return EmitBoletaHook(cfg, company_, client, Events());
  }
  EmitBoletaHook Boleta() { return Boleta(Settings(service_.BaseURL())); }
  // This hook takes no client at all, so the outbox row is the one thing it produces.
  EmitDNFHook NonFiscal(bool fail_on_error = false) {
    config::DTEConfig c;
    c.dnf_enabled = true;
    c.fail_on_error = fail_on_error;
    return EmitDNFHook(c, company_, Events());
  }
  std::vector<domain::OutboxEvent> Rows() {
    auto rows = outbox_->GetPending(100);
    EXPECT_TRUE(rows) << rows.error().Message();
    // A failed read is reported as a test failure and then treated as no rows, so that callers do
    // not dereference a missing result.
    return rows ? *rows : std::vector<domain::OutboxEvent>{};
  }
  // The one row there must be, checked for everything but its payload.
  domain::OutboxEvent OnlyRow(const std::string& type) {
    auto rows = Rows();
    EXPECT_EQ(rows.size(), 1u);
    // Returns an empty event instead of indexing into a list of the wrong size. The expectation
    // above has already failed the test by then.
    if (rows.size() != 1) return {};
    const domain::OutboxEvent& e = rows[0];
    EXPECT_EQ(e.id, "ev-1");
    EXPECT_EQ(e.aggregate_id, "s-1");
    EXPECT_EQ(e.event_type, type);
    EXPECT_EQ(e.created_at, kNow);
    EXPECT_FALSE(e.sent_at);
    EXPECT_EQ(e.retries, 0);
    EXPECT_EQ(e.last_error, "");
    return e;
  }

  // The token is the same one that Settings puts in the client.
  FakeDTEService service_{"tok"};
  std::shared_ptr<sqlite::OutboxRepository> outbox_;
  config::CompanyConfig company_;
  int ids_ = 0;
  checkout::FinalizeRequest unused_;
};

TEST_F(DTEHookTest, NonFiscalDocumentIsRecordedWithoutCallingTheService) {
  // Capturing starts before the hook runs, otherwise its log line would be missed.
  log::Capture cap;
  ASSERT_TRUE(NonFiscal().AfterCheckout(unused_, Sold({Line("l1", "Café", 2, 150000)})));
  EXPECT_EQ(OnlyRow("dnf_generated").payload,
            R"({"company_rut":"76.123.456-7","created_at":"2026-03-02T10:00:05-03:00",)"
            R"("emitir_request":{"TipoDTE":39,"Folio":120,"FechaEmis":"2026-03-02","FmaPago":1,)"
            R"("Etiqueta":"dnf-T1-folio-120","Items":[{"NmbItem":"Café","Nombre":"Café",)"
            R"("QtyItem":2,"PrcItem":1500}],"Send":false},"folio_pos":120,"mode":"dnf",)"
            R"("sale_id":"s-1","terminal_id":"T1"})");
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_TRUE(cap.Contains("[dnf-hook] DNF generado sale=s-1 folio_pos=120")) << cap.Text();
}

// A non-fiscal sale with no lines is still recorded, with an empty item list, whereas the boleta
// hook skips such a sale entirely.
TEST_F(DTEHookTest, NonFiscalSaleWithoutLinesStillLeavesItsEvent) {
  ASSERT_TRUE(NonFiscal().AfterCheckout(unused_, Sold({})));
  EXPECT_NE(OnlyRow("dnf_generated").payload.find(R"("Items":[],"Send":false)"), std::string::npos);
}

TEST_F(DTEHookTest, EmittedBoletaIsRecordedWithTheServiceAnswer) {
  log::Capture cap;
  // Shared between the hook and the test: the hook leaves the issued number under the sale's id,
  // and Take picks it up from there.
  auto folios = std::make_shared<checkout::BoletaFolios>();
  EmitBoletaHook hook = Boleta();
  hook.SetFolios(folios);
  ASSERT_TRUE(hook.AfterCheckout(unused_, Sold({Line("l1", "Café", 2, 150000)})));
  // The receipt printed next names the document's own number; so does the web copy later.
  EXPECT_EQ(folios->Take("s-1"), 1000);
  // Using at() makes a missing row throw instead of reading past the end of an empty list.
  EXPECT_EQ(IssuedFolio(Rows().at(0).payload), 1000);
  // The comparison is of exact text, so the order of the keys counts too: they are sorted by name.
  // The payload keeps both numbers, 1000 from the service and 120 from the till.
  EXPECT_EQ(OnlyRow("dte_emitted").payload,
            R"({"archivo":"boleta-39-1000.xml","company_rut":"76.123.456-7","estado":"ENVIADO",)"
            R"("folio_dte":1000,"folio_pos":120,"sale_id":"s-1","sent":true,"terminal_id":"T1",)"
            R"("track_id":"T-1000"})");
  auto sent = service_.Emissions();
  ASSERT_EQ(sent.size(), 1u);
  // The request names no folio, since the number of a boleta comes back in the service's answer.
  EXPECT_EQ(sent[0].body,
            R"({"TipoDTE":39,"FechaEmis":"2026-03-02","FmaPago":1,"Etiqueta":"pos-T1-folio-120",)"
            R"("Items":[{"NmbItem":"Café","Nombre":"Café","QtyItem":2,"PrcItem":1500}],)"
            R"("Send":true})");
  EXPECT_TRUE(
      cap.Contains("[dte-hook] boleta emitida sale=s-1 folio_dte=1000 track_id=T-1000 sent=true"))
      << cap.Text();
}

// Separates an answer that could be read from none at all. A refusal inside a 200 answer keeps its
// fields in the payload, with a folio of 0, while a 401, a 500 or a dead connection leaves only
// the error and the sale's identity.
TEST_F(DTEHookTest, FailedBoletaIsRecordedWithTheAnswerOnlyWhenOneCame) {
  struct Case {
    const char* name;
    // Without a value the fake keeps its normal behaviour, which the case of the stopped service
    // never gets to see.
    std::optional<FakeDTEService::Answer> answer;
    bool down;
    std::string payload;  // exact; empty: checked by `error_prefix`
    // Used where the error goes on with a changing address and a network message, so only its
    // beginning can be compared.
    std::string error_prefix;
  };
  const std::string tail = R"("folio_pos":120,"sale_id":"s-1",)";
  // One expected text uses the delimiter j because it contains a parenthesis followed by a quote,
  // which would otherwise end the raw string too early.
  const Case cases[] = {
      {"refused with a text",
       FakeDTEService::Answer{200, R"({"ok":false,"error":"CAF agotado","estado":"RCH"})"}, false,
       R"({"archivo":"","company_rut":"76.123.456-7","error":"dte api: CAF agotado",)"
       R"("estado":"RCH","folio_dte":0,"folio_pos":120,"sale_id":"s-1","sent":false,)"
       R"("terminal_id":"T1","track_id":""})",
       ""},
      {"unauthorized", FakeDTEService::Answer{401, R"({"ok":false})"}, false,
       R"j({"company_rut":"76.123.456-7","error":"dte api: unauthorized (token inválido)",)j"
       R"("folio_pos":120,"sale_id":"s-1","terminal_id":"T1"})",
       ""},
      {"server error", FakeDTEService::Answer{500, "falló el firmado", 0ms, "text/plain"}, false,
       R"({"company_rut":"76.123.456-7","error":"dte api: HTTP 500: falló el firmado",)"
       R"("folio_pos":120,"sale_id":"s-1","terminal_id":"T1"})",
       ""},
      {"service down", std::nullopt, true, "",
       R"({"company_rut":"76.123.456-7","error":"calling dte api: POST )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows and counter go back to the start for each case, since OnlyRow insists on a single row
    // with id "ev-1".
    Exec(tx_db_, "DELETE FROM outbox_events");
    ids_ = 0;
    // Each case has its own service, so an answer set for one case, or a stopped server, does not
    // carry over to the next.
    FakeDTEService service;
    ASSERT_TRUE(service.Start());
    if (c.answer) service.SetAnswer("/api/pos/boleta", *c.answer);
    // The address is read while the service still runs, so the hook is pointed at a real port that
    // has just been closed.
    const std::string url = service.BaseURL();
    if (c.down) service.Stop();
    log::Capture cap;
    auto folios = std::make_shared<checkout::BoletaFolios>();
    EmitBoletaHook hook = Boleta(Settings(url));
    hook.SetFolios(folios);
    // The hook reports success although no boleta came out: with fail_on_error left off, a failure
    // must not undo the sale.
    ASSERT_TRUE(hook.AfterCheckout(unused_, Sold({Line("l1", "Café", 1, 100)})));
    // No number for the receipt: it says the boleta is pending.
    EXPECT_EQ(folios->Take("s-1"), 0);
    const std::string payload = OnlyRow("dte_failed").payload;
    EXPECT_EQ(IssuedFolio(payload), 0);
    if (!c.payload.empty()) {
      EXPECT_EQ(payload, c.payload);
    }
    if (!c.error_prefix.empty()) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(payload.rfind(c.error_prefix, 0), 0u) << payload;
      EXPECT_EQ(payload.find("folio_dte"), std::string::npos) << payload;
      EXPECT_EQ(payload.find("track_id"), std::string::npos) << payload;
      EXPECT_NE(payload.find(tail), std::string::npos) << payload;
    }
    EXPECT_TRUE(cap.Contains("[dte-hook] error emitiendo boleta sale=s-1 folio_pos=120: "))
        << cap.Text();
  }
}

// With fail_on_error the caller gets the error, prefixed with "dte: ", but the row must exist as
// well: returning before writing it would lose the trace of the failure.
TEST_F(DTEHookTest, FailOnErrorReturnsTheFailureAfterRecordingIt) {
  config::DTEConfig cfg = Settings(service_.BaseURL());
  cfg.fail_on_error = true;
  service_.Stop();
  auto st = Boleta(cfg).AfterCheckout(unused_, Sold({Line("l1", "Café", 1, 100)}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("dte: calling dte api: POST " + service_.BaseURL(), 0), 0u)
      << st.error().Message();
  OnlyRow("dte_failed");
}

// Follows a discount of the whole sale into the bytes the service receives. The exact shares would
// be 562.5 and 133.5 pesos, which cannot both be stated in whole pesos, so the test checks their
// sum and not which line gets the odd peso.
TEST_F(DTEHookTest, DiscountedSaleStatesExactlyItsTotal) {
  checkout::Result sold = Sold({Line("l1", "Café", 3, 125000), Line("l2", "Queque", 1, 89000)});
  // 3 × 1.250 + 890 = 4.640, less a 15 % discount of the whole sale (696): 3.944.
  sold.sale.discount_total = money::Amount(69600);
  // Both figures are changed by hand, because SaleOf gives the sale its undiscounted sum as the
  // total.
  sold.sale.total = money::Amount(394400);
  ASSERT_TRUE(Boleta().AfterCheckout(unused_, sold));
  OnlyRow("dte_emitted");

  auto sent = service_.Emissions();
  ASSERT_EQ(sent.size(), 1u);
  auto body = json::Parse(sent[0].body);
  ASSERT_TRUE(body);
  int64_t stated = 0, discounts = 0;
  for (const auto& item : (*body)["Items"]) {
    // A line without a discount has no such key, so a missing one reads as 0 and then fails the
    // check below.
    const int64_t discount = item.value("DescuentoMonto", int64_t{0});
    EXPECT_GT(discount, 0) << item.dump();  // each line carries its share
    stated += item["QtyItem"].get<int64_t>() * item["PrcItem"].get<int64_t>() - discount;
    discounts += discount;
  }
  EXPECT_EQ(stated, 3944);
  EXPECT_EQ(discounts, 696);
}

TEST_F(DTEHookTest, HooksThatAreOffOrHaveNothingToIssueDoNothing) {
  config::DTEConfig off = Settings(service_.BaseURL());
  // A client made while enabled, in a hook whose own copy of the settings is off.
  auto client = Client::New(off);
  // The order matters: the client is created from enabled settings first, so only the hook's own
  // copy can stop the call.
  off.enabled = false;
  EXPECT_TRUE(EmitBoletaHook(off, company_, client, Events())
                  .AfterCheckout(unused_, Sold({Line("l1", "Café", 1, 100)})));
  EXPECT_TRUE(EmitBoletaHook(Settings(service_.BaseURL()), company_, nullptr, Events())
                  .AfterCheckout(unused_, Sold({Line("l1", "Café", 1, 100)})));
  // A boleta without lines is not asked for.
  EXPECT_TRUE(Boleta().AfterCheckout(unused_, Sold({})));
  // Relies on the non-fiscal document being off by default.
  config::DTEConfig dnf_off;
  EXPECT_TRUE(EmitDNFHook(dnf_off, company_, Events())
                  .AfterCheckout(unused_, Sold({Line("l1", "Café", 1, 100)})));
  // Without an outbox the boleta is still issued, and nothing is written.
  EXPECT_TRUE(EmitBoletaHook(Settings(service_.BaseURL()), company_,
                             Client::New(Settings(service_.BaseURL())), HookOutbox{})
                  .AfterCheckout(unused_, Sold({Line("l1", "Café", 1, 100)})));
  // Of all the hooks run above, just the one without an outbox reached the service. Its boleta is
  // the single emission, and it leaves no row.
  EXPECT_EQ(service_.Emissions().size(), 1u);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(DTEHookTest, AnOutboxThatCannotStoreIsLoggedOrReturned) {
  // The condition "1" is true for every row, so each insert into the outbox fails from here on.
  FailInsertsWhen(tx_db_, "outbox_events", "1");
  {
    // The block ends this capture before the later one begins, which keeps the messages of the two
    // hooks apart.
    log::Capture cap;
    EXPECT_TRUE(NonFiscal(false).AfterCheckout(unused_, Sold({Line("l1", "Café", 1, 100)})));
    EXPECT_TRUE(cap.Contains("[dnf-hook] no se pudo registrar outbox sale=s-1: ")) << cap.Text();
  }
  // For the non-fiscal document the row is the whole outcome, so failing to store it counts as the
  // hook's failure when errors are to be returned.
  auto st = NonFiscal(true).AfterCheckout(unused_, Sold({Line("l1", "Café", 1, 100)}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("dnf: guardando outbox: ", 0), 0u) << st.error().Message();

  // The boleta was issued: a lost event is logged and changes nothing of what the hook returns.
  config::DTEConfig cfg = Settings(service_.BaseURL());
  // Even the strict setting must not turn this into an error: the document already exists at the
  // service, and a failed checkout would contradict it.
  cfg.fail_on_error = true;
  log::Capture cap;
  EXPECT_TRUE(Boleta(cfg).AfterCheckout(unused_, Sold({Line("l1", "Café", 1, 100)})));
  EXPECT_TRUE(cap.Contains("[dte-hook] no se pudo registrar evento outbox dte_emitted: "))
      << cap.Text();
}

}  // namespace
}  // namespace pos::dte
