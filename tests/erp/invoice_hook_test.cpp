// Posting sales to the ERP across the configured series, and the outbox events that record
// each outcome, single and consolidated; the hook after a checkout.
#include "erp/invoice_hook.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/json.h"
#include "base/log.h"
#include "erp/samples.h"
#include "fakes/fake_service_layer.h"

namespace pos::sapsales {
namespace {

using namespace std::chrono_literals;
using erp_test::Line;

// Writes the text as a JSON string, with its quotes and escapes, so that an error that itself
// contains JSON can be set inside an expected payload.
std::string Quoted(const std::string& s) {
  std::string out;
  json::AppendString(out, s);
  return out;
}

// Keeps the events in memory in the order they were created and accepts each one. The lock allows
// writing and reading from different threads.
class MemoryOutbox : public domain::OutboxWriter {
 public:
  Status Create(const domain::OutboxEvent& e) override {
    std::lock_guard lock(mu_);
    events_.push_back(e);
    return Ok();
  }
  // Returns a copy, so a list taken earlier does not change when later calls record more events.
  std::vector<domain::OutboxEvent> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  // Mutable because the const reader has to lock it too.
  mutable std::mutex mu_;
  std::vector<domain::OutboxEvent> events_;
};

// Connects a client to a fake ERP server and collects the events in memory. Tests that need
// another timeout or a fresh request count create their own server and share only the outbox.
class InvoiceHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(erp_.Start());
    client_ = Client::New(erp_.V1URL(), "SBO_TEST", "manager", "secreto", 5s);
    events_.outbox = outbox_;
    // Numbers the events from "ev-1" within a test, so an expected id can be written out.
    events_.new_id = [this] { return "ev-" + std::to_string(++ids_); };
    cfg_.enabled = true;
    // The order is meaningful: 121 is tried first and 122 only after 121 has been refused.
    cfg_.series = {121, 122};
    company_.tax_id = "76.123.456-7";
  }
  // Two units at 2500, hence the document total of 5000 in the expected payloads.
  domain::Sale Sold(std::string id = "sale-1", int64_t folio = 7) {
    return erp_test::Sale(std::move(id), folio, {Line("HEL-1", "Helado", 2, 2500)});
  }

  erp::CallContext ctx_;
  fakes::FakeServiceLayer erp_;
  std::shared_ptr<Client> client_;
  std::shared_ptr<MemoryOutbox> outbox_ = std::make_shared<MemoryOutbox>();
  EventSink events_;
  int ids_ = 0;
  config::SAPSalesConfig cfg_;
  config::CompanyConfig company_;
};

// A refusal is a definite answer that no document was made, so the next series may be tried. The
// server sees two posts, but the outbox gets one event, for the sale's final outcome and not for
// each attempt.
TEST_F(InvoiceHookTest, ARefusedSeriesGivesWayToTheNextAndOnlyTheAcceptanceIsRecorded) {
  erp_.RefuseSeries({121});
  const domain::Sale sale = Sold();
  auto res = EmitSale(ctx_, client_.get(), &sale, events_, nullptr, cfg_, company_);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->series, 122);
  EXPECT_EQ(erp_.Invoices().size(), 2u);
  auto events = outbox_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, "sap_emitted");
  EXPECT_EQ(events[0].aggregate_id, "sale-1");
  EXPECT_EQ(events[0].id, "ev-1");
  // The event records the configured branch number, 0 here, and not the value that the posted
  // document falls back to.
  EXPECT_EQ(events[0].payload,
            R"({"bpl_id":0,"branch_id":"branch-1","company_rut":"76.123.456-7","doc_entry":1,)"
            R"("doc_num":5001,"doc_total":5000,"folio_pos":7,"sale_id":"sale-1","series":122,)"
            R"("terminal_id":"term-1"})");
  // The document itself carries the defaulted branch.
  EXPECT_NE(erp_.Invoices()[1].body.find(R"("BPL_IDAssignedToInvoice":1,)"), std::string::npos);
  EXPECT_NE(erp_.Invoices()[1].body.find(R"("Series":122,)"), std::string::npos);
}

// When no series is left, the error and its one event carry the answer to the last attempt, which
// names 122 and not 121.
TEST_F(InvoiceHookTest, EverySeriesRefusedRecordsTheLastRefusal) {
  erp_.RefuseSeries({121, 122});
  const domain::Sale sale = Sold();
  auto res = EmitSale(ctx_, client_.get(), &sale, events_, nullptr, cfg_, company_);
  ASSERT_FALSE(res);
  const std::string want =
      R"(SAP /Invoices → 400: {"error":{"code":-5002,"message":{"lang":"en-us","value":"Series 122 not valid"}}})";
  EXPECT_EQ(res.error().Message(), want);
  auto events = outbox_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, "sap_failed");
  // The error is quoted because it holds the server's JSON with quotes of its own. No series is
  // recorded, as none was accepted.
  EXPECT_EQ(events[0].payload,
            R"({"bpl_id":0,"branch_id":"branch-1","company_rut":"76.123.456-7","error":)" +
                Quoted(want) + R"(,"folio_pos":7,"sale_id":"sale-1","terminal_id":"term-1"})");
}

// After a timeout or a 500 nobody knows whether the ERP stored the invoice, so posting it again
// under 122 could invoice the sale twice. The hook must stop after one post and record the
// failure.
TEST_F(InvoiceHookTest, AnUnansweredPostIsNeverRepeatedUnderAnotherSeries) {
  for (int status : {0, 500}) {
    SCOPED_TRACE(status);
    // A new server for each round makes the count of one post refer to that round alone.
    fakes::FakeServiceLayer erp;
    ASSERT_TRUE(erp.Start());
    auto client = Client::New(erp.V1URL(), "SBO_TEST", "manager", "secreto", 400ms);
    // Status 0 stands for no answer in time: the server waits 3 s while the client gives up after
    // 400 ms.
    if (status == 0) {
      erp.SetAnswer("/b1s/v1/Invoices", {201, "{}", 3s});  // times out
    } else {
      erp.SetAnswer("/b1s/v1/Invoices", {status, "caído"});
    }
    const domain::Sale sale = Sold();
    // The outbox is shared by both rounds, so the check is for one event more than before.
    auto before = outbox_->Events().size();
    auto res = EmitSale(ctx_, client.get(), &sale, events_, nullptr, cfg_, company_);
    ASSERT_FALSE(res);
    EXPECT_EQ(erp.Invoices().size(), 1u);
    auto events = outbox_->Events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().event_type, "sap_failed");
    EXPECT_EQ(events.back().payload.find("\"series\""), std::string::npos);
  }
}

// Covers what stops an emission before anything is sent: no client, no sale, no series, or no
// usable lines. Nothing was attempted, so the outbox stays empty.
TEST_F(InvoiceHookTest, RefusalsBeforeAnyPostRecordNothing) {
  const domain::Sale sale = Sold();
  const domain::Sale empty = erp_test::Sale("sale-2", 8, {});
  config::SAPSalesConfig no_series = cfg_;
  no_series.series.clear();
  // Pointers let a case leave out the client or the sale. What they point to lives in the test or
  // its fixture, longer than the list of cases.
  struct Case {
    Client* client;
    const domain::Sale* sale;
    const config::SAPSalesConfig* cfg;
    const char* want;
  };
  for (const Case& k : std::vector<Case>{
           {nullptr, &sale, &cfg_, "cliente SAP no disponible (credenciales incompletas)"},
           {client_.get(), nullptr, &cfg_, "venta no encontrada"},
           {client_.get(), &sale, &no_series, "no hay series de documento configuradas"},
           {client_.get(), &empty, &cfg_, "la venta no tiene líneas válidas para emitir en SAP"}}) {
    auto res = EmitSale(ctx_, k.client, k.sale, events_, nullptr, *k.cfg, company_);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().Message(), k.want);
  }
  EXPECT_TRUE(outbox_->Events().empty());
  // No request of any kind reached the server, so the checks come before the client talks to it.
  EXPECT_TRUE(erp_.Requests().empty());
}

// The status alone decides that the invoice was accepted. The figures missing from the empty body
// are written as null, while the series is still known because it comes from the attempt and not
// from the answer.
TEST_F(InvoiceHookTest, ABodilessAcceptanceRecordsNullFigures) {
  erp_.SetAnswer("/b1s/v1/Invoices", {201, ""});
  const domain::Sale sale = Sold();
  ASSERT_TRUE(EmitSale(ctx_, client_.get(), &sale, events_, nullptr, cfg_, company_));
  auto events = outbox_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].payload.find(R"("doc_entry":null,"doc_num":null,"doc_total":null,)"),
            std::string::npos)
      << events[0].payload;
  EXPECT_NE(events[0].payload.find(R"("series":121,)"), std::string::npos);
}

// Several sales go out as one invoice, and each sale included gets its own event, so every sale
// can be traced to the shared document. The sale without lines is left out of the count, of the
// folios and of the events.
TEST_F(InvoiceHookTest, AConsolidatedReceiptRecordsOneEventPerIncludedSale) {
  const domain::Sale a = Sold("a", 15), b = Sold("b", 12), none = erp_test::Sale("x", 13, {});
  auto out =
      EmitConsolidatedSale(ctx_, client_.get(), {&a, &none, &b}, events_, cfg_, company_, nullptr);
  ASSERT_FALSE(out.error) << out.error->Message();
  ASSERT_TRUE(out.response);
  EXPECT_EQ(out.preview.sale_count, 2);
  EXPECT_EQ(erp_.Invoices().size(), 1u);
  auto events = outbox_->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].aggregate_id, "a");
  EXPECT_EQ(events[1].aggregate_id, "b");
  // The document total is that of the whole invoice, 2 × 5000, while folio_pos belongs to this
  // sale alone. The folio range reads 12-15 although the sale with 15 was passed first, so it does
  // not follow the order of the list.
  EXPECT_EQ(events[1].payload,
            R"({"bpl_id":0,"branch_id":"branch-1","company_rut":"76.123.456-7",)"
            R"("consolidated":true,"consolidated_count":2,"consolidated_folios":"12-15",)"
            R"("doc_entry":1,"doc_num":5001,"doc_total":10000,"folio_pos":12,"sale_id":"b",)"
            R"("series":121,"terminal_id":"term-1"})");

  // A refused invoice also leaves one event for each sale, which brings the outbox from two events
  // to four.
  erp_.RefuseSeries({121, 122});
  out = EmitConsolidatedSale(ctx_, client_.get(), {&a, &b}, events_, cfg_, company_, nullptr);
  ASSERT_TRUE(out.error);
  events = outbox_->Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3].event_type, "sap_failed");
  EXPECT_NE(events[3].payload.find(R"("consolidated":true,"consolidated_count":2,)"),
            std::string::npos);

  // An empty selection and one with nothing to invoice give different messages, and neither adds
  // an event.
  for (auto [sales, want] : std::vector<std::pair<std::vector<const domain::Sale*>, std::string>>{
           {{}, "no se seleccionaron ventas"},
           {{&none}, "las ventas seleccionadas no tienen líneas válidas para emitir en SAP"}}) {
    out = EmitConsolidatedSale(ctx_, client_.get(), sales, events_, cfg_, company_, nullptr);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->Message(), want);
  }
  EXPECT_EQ(outbox_->Events().size(), 4u);
}

// Runs the hook through an accepted invoice, a dead server in the tolerant and the strict setting,
// and the two ways of being inactive.
TEST_F(InvoiceHookTest, TheHookLogsAndAnswersAnErrorOnlyWhenAsked) {
  checkout::Result result;
  result.sale = Sold();
  result.sale.items[0].addons = {erp_test::Addon("prod-salsa", "Salsa", 500, 2)};
  std::vector<std::string> asked;
  // Translates an add-on's product id into its ERP item code. The hook must ask for it once and
  // put the returned code in the invoice.
  EmitSAPInvoiceHook hook(cfg_, company_, client_, events_, [&](const std::string& id) {
    asked.push_back(id);
    return std::string("ERP-SALSA");
  });
  {
    log::Capture logs;
    // With no body there is no document number, which the log line shows as "-".
    erp_.SetAnswer("/b1s/v1/Invoices", {201, ""});
    ASSERT_TRUE(hook.AfterCheckout({}, result));
    EXPECT_TRUE(
        logs.Contains("[sap-hook] boleta SAP creada sale=sale-1 folio_pos=7 serie=121 docnum=-"))
        << logs.Text();
    EXPECT_EQ(asked, std::vector<std::string>{"prod-salsa"});
    EXPECT_NE(erp_.Invoices()[0].body.find(R"("ItemCode":"ERP-SALSA")"), std::string::npos);
  }
  erp_.Stop();
  {
    log::Capture logs;
    // The dead server costs the checkout nothing by default: the failure is logged and the hook
    // reports success.
    EXPECT_TRUE(hook.AfterCheckout({}, result));
    EXPECT_TRUE(logs.Contains(
        "[sap-hook] error emitiendo boleta SAP sale=sale-1 folio_pos=7: enviando boleta SAP: "))
        << logs.Text();
  }
  // The same failure under fail_on_error comes back to the caller with the prefix "sap: ".
  config::SAPSalesConfig strict = cfg_;
  strict.fail_on_error = true;
  EmitSAPInvoiceHook failing(strict, company_, client_, events_, nullptr);
  auto st = failing.AfterCheckout({}, result);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("sap: ", 0), 0u);

  config::SAPSalesConfig off = cfg_;
  off.enabled = false;
  // Earlier steps have already recorded events, so being inactive is shown by an unchanged count
  // and not by an empty outbox.
  const size_t before = outbox_->Events().size();
  EXPECT_TRUE(
      EmitSAPInvoiceHook(off, company_, client_, events_, nullptr).AfterCheckout({}, result));
  // A missing client makes the hook do nothing and succeed, whereas EmitSale called directly
  // without one returns an error.
  EXPECT_TRUE(
      EmitSAPInvoiceHook(cfg_, company_, nullptr, events_, nullptr).AfterCheckout({}, result));
  EXPECT_EQ(outbox_->Events().size(), before);
}

}  // namespace
}  // namespace pos::sapsales
