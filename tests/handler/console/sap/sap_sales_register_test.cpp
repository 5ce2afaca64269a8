// The ERP sales register on a real transaction database and a fake Service Layer.
#include "handler/console/sap/sap_sales_register.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "erp/in_flight.h"
#include "fakes/fake_service_layer.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "support/migrated_databases.h"
#include "support/temp_dir.h"

namespace pos::handler::admin {
namespace {

// Checks how the register reads a sale's ERP state from stored events, lists sales by day, and
// posts one sale or a batch to the fake Service Layer. The fixture puts real repositories on one
// migrated transaction database, and the register's list_events reads the same outbox that the
// tests write to. A send goes through PostTo, whose redirect message tells the outcome, and
// Statuses() then shows the event it left. The set in in_flight_ is shared with the register, so a
// test can hold a sale itself. At gives an hour of a day in March 2026, local time.
Time At(int day, int hour) {
  return *Time::FromLocalCivil({2026, 3, day, hour, 0, 0, 0});
}

class SAPSalesRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(erp_.Start());
    auto dbs = pos::testing::OpenMigratedDatabases(dir_.path());
    ASSERT_TRUE(dbs) << dbs.error().Message();
    sales_ = std::make_shared<sqlite::SaleRepository>(dbs->tx);
    items_ = std::make_shared<sqlite::SaleItemRepository>(dbs->tx);
    outbox_ = std::make_shared<sqlite::OutboxRepository>(dbs->tx);
    domain::Shift shift;
    shift.id = "shift-1";
    shift.terminal_id = "term-1";
    shift.cashier_id = "c-1";
    shift.opened_at = At(1, 8);
    // AddSale names this shift in each sale, so it is stored before any sale.
    ASSERT_TRUE(sqlite::ShiftRepository(dbs->tx).Create(shift));
    config::Config cfg;
    cfg.sap.service_layer_v1_url = erp_.V1URL();
    cfg.sap.company_db = "SBO_TEST";
    cfg.sap.username = "manager";
    cfg.sap.password = "secreto";
    // The only series configured; it shows up as "serie 121" in the messages and is the one
    // refused or cleared later.
    cfg.sap.sales.series = {121};
    cfg_ = std::make_shared<config::ConfigStore>(cfg, dir_.File("setup.json"));
    in_flight_ = std::make_shared<sapsales::SalesInFlight>();
    SAPSalesRegisterDeps deps;
    deps.cfg = cfg_;
    deps.sales = sales_;
    deps.items = items_;
    deps.outbox = outbox_;
    deps.list_events = [this](const std::vector<std::string>& types, int64_t limit) {
      return outbox_->ListByEventTypes(types, limit);
    };
    // The counter is shared with AddEvent. The prefixes "ev-" and "old-" also keep the register's
    // events apart from those a test plants.
    deps.new_id = [this] { return "ev-" + std::to_string(++ids_); };
    deps.in_flight = in_flight_;
    register_ = std::make_unique<SAPSalesRegister>(deps);
    ASSERT_TRUE(register_->Register(mux_));
  }

  // Pass with_line as false to get a sale without lines, which a batch has to skip.
  void AddSale(const std::string& id, int64_t folio, Time at, bool with_line = true) {
    domain::Sale s;
    s.id = id;
    s.folio_number = folio;
    s.terminal_id = "term-1";
    s.shift_id = "shift-1";
    s.cashier_id = "c-1";
    s.created_at = at;
    s.updated_at = at;
    s.total = money::Amount::FromPesos(1190);
    auto created = sales_->Create(s);
    ASSERT_TRUE(created) << created.error().Message();
    if (!with_line) return;
    domain::SaleItem it;
    it.id = id + "-1";
    it.sale_id = id;
    it.product_id = "prod-1";
    it.product_name = "Helado";
    it.sku = "HEL-1";
    it.quantity = 1;
    it.unit_price = money::Amount::FromPesos(1190);
    // One unit without discount: unit price, subtotal and total are the same, and equal the sale's
    // total of 1190 pesos.
    it.subtotal = it.total = it.unit_price;
    it.created_at = at;
    ASSERT_TRUE(items_->CreateBatch({it}));
  }
  // Plants an event as if an earlier send had left it, at a time the test chooses, because the
  // state depends on which event is newest.
  void AddEvent(const std::string& sale, const std::string& type, const std::string& payload,
                Time at) {
    domain::OutboxEvent e;
    e.id = "old-" + std::to_string(++ids_);
    e.aggregate_id = sale;
    e.event_type = type;
    e.payload = payload;
    e.created_at = at;
    ASSERT_TRUE(outbox_->Create(e));
  }
  std::string PostTo(std::string_view target, std::string_view body) {
    server::Response w = mux_.Serve(server::NewFormRequest("POST", target, body));
    // This has to be an EXPECT: a fatal ASSERT cannot be used in a function that returns a value.
    // The location is returned even when the status is wrong.
    EXPECT_EQ(w.status, 303);
    return w.Header("Location");
  }

  fakes::FakeServiceLayer erp_;
  pos::testing::TempDir dir_;
  std::shared_ptr<sqlite::SaleRepository> sales_;
  std::shared_ptr<sqlite::SaleItemRepository> items_;
  std::shared_ptr<sqlite::OutboxRepository> outbox_;
  std::shared_ptr<config::ConfigStore> cfg_;
  std::shared_ptr<sapsales::SalesInFlight> in_flight_;
  std::unique_ptr<SAPSalesRegister> register_;
  server::Router mux_;
  int ids_ = 0;
};

// For s-1 the failure at 11:00 beats the emission at 10:00; for s-4 the emission at 13:00 beats
// the failure at 9:00.
TEST_F(SAPSalesRegisterTest, TheNewestEventDecidesTheState) {
  AddEvent("s-1", "sap_emitted", R"({"doc_num": 5001})", At(2, 10));
  AddEvent("s-1", "sap_failed", R"({"error": "serie rechazada"})", At(2, 11));
  AddEvent("s-2", "sap_emitted", R"({"doc_num": null})", At(2, 12));
  AddEvent("s-3", "sap_failed", "not json", At(2, 12));
  AddEvent("s-4", "sap_failed", R"({"error": "x"})", At(2, 9));
  AddEvent("s-4", "sap_emitted", R"({"doc_num": 77})", At(2, 13));
  auto states = register_->Statuses();
  EXPECT_EQ(states["s-1"].state, "failed");
  EXPECT_EQ(states["s-1"].error, "serie rechazada");
  EXPECT_EQ(states["s-2"].state, "emitted");
  // A null document number gives empty text; the sale still counts as emitted.
  EXPECT_EQ(states["s-2"].doc_num, "");
  // The state comes from the event type, so a payload that is not JSON loses only the error text.
  EXPECT_EQ(states["s-3"].state, "failed");
  EXPECT_EQ(states["s-3"].error, "");
  EXPECT_EQ(states["s-4"].doc_num, "77");
  // A sale without events has no entry. count is used because indexing a map would insert one.
  EXPECT_EQ(states.count("s-5"), 0u);
}

TEST_F(SAPSalesRegisterTest, DateBoundsTakeWholeDaysAndIgnoreUnreadableText) {
  EXPECT_EQ(SAPRegisterFromBound(" 2026-03-02 "), At(2, 0));
  // The upper bound is the start of the following day and is itself excluded, so 2 March becomes 3
  // March at 00:00. The next line checks the same step across the end of a month.
  EXPECT_EQ(SAPRegisterToBound("2026-03-02"), At(3, 0));
  EXPECT_EQ(SAPRegisterToBound("2026-02-28"), *Time::FromLocalCivil({2026, 3, 1, 0, 0, 0, 0}));
  // Refused in turn: empty text, a month and day of one digit, day-first order, a word, and a
  // trailing character.
  for (std::string_view bad : {"", "2026-3-2", "02-03-2026", "mañana", "2026-02-30x"}) {
    EXPECT_FALSE(SAPRegisterFromBound(bad)) << bad;
    EXPECT_FALSE(SAPRegisterToBound(bad)) << bad;
  }
  AddSale("s-1", 1, At(1, 23));
  AddSale("s-2", 2, At(2, 23));
  // Exactly on the upper bound for 2 March, so the first view leaves it out and counts two.
  AddSale("s-3", 3, At(3, 0));
  view::Model upto = register_->SalesView("", "2026-03-02");
  EXPECT_EQ(upto["Count"], 2);
  // Newest is false as soon as one bound can be read. With "nada" and a blank there is no bound,
  // and it is true.
  EXPECT_FALSE(upto["Newest"].get<bool>());
  EXPECT_EQ(upto["Rows"][0]["ID"], "s-2");  // newest first
  EXPECT_EQ(upto["Total"], 2 * 119000);
  view::Model all = register_->SalesView("nada", "");
  EXPECT_EQ(all["Count"], 3);
  EXPECT_TRUE(all["Newest"].get<bool>());
  // The same day on both sides covers that whole day: of the three sales only s-2, at 23:00 on 2
  // March, falls in it.
  EXPECT_EQ(register_->SalesView("2026-03-02", "2026-03-02")["Count"], 1);
}

TEST_F(SAPSalesRegisterTest, PesosRoundHalvesAwayFromZero) {
  // 0.125 pesos is 12.5 hundredths, which rounds to 13; -0.045 is -4.5 and goes to -5, away from
  // zero. 1000.004 gives 100000.4 and drops to 100000.
  EXPECT_EQ(SAPPesosToAmount(0.125), 13);
  EXPECT_EQ(SAPPesosToAmount(0.045), 5);
  EXPECT_EQ(SAPPesosToAmount(-0.045), -5);
  EXPECT_EQ(SAPPesosToAmount(1190), 119000);
  EXPECT_EQ(SAPPesosToAmount(1000.004), 100000);
}

TEST_F(SAPSalesRegisterTest, ManualSendsAndTheirRefusals) {
  AddSale("s-1", 7, At(2, 10));
  // The from and to of the form come back in the redirect, so the list keeps its dates after a
  // send.
  EXPECT_EQ(PostTo("/admin/sap/sales/send", "single=s-1&from=2026-03-01&to=2026-03-02"),
            "/admin?section=sap&msg=Boleta+SAP+creada+para+folio+7+%28DocNum+5001%2C+serie+121%29"
            "&from=2026-03-01&to=2026-03-02");
  EXPECT_EQ(register_->Statuses()["s-1"].state, "emitted");

  // The automatic post holds the sale: no second document now.
  in_flight_->TryBegin("s-1");
  EXPECT_EQ(PostTo("/admin/sap/sales/send", "single=s-1"),
            "/admin?section=sap&msg=Error%3A+env%C3%ADo+en+curso+para+el+folio+7%3B+espera+a+que+"
            "termine");
  // A batch consults the same set, so a sale held elsewhere cannot go out inside one either.
  EXPECT_NE(PostTo("/admin/sap/sales/send-batch", "sale_id=s-1").find("env%C3%ADo+en+curso"),
            std::string::npos);
  in_flight_->End("s-1");
  // Both refusals came before anything was posted: the only document is that of the first send.
  EXPECT_EQ(erp_.Invoices().size(), 1u);

  // An ERP failure is recorded and shown.
  erp_.RefuseSeries({121});
  // A sale already emitted can be sent again by hand; the new attempt reaches the ERP, and its
  // failure becomes the state.
  EXPECT_NE(
      PostTo("/admin/sap/sales/send", "single=s-1").find("msg=Error+enviando+folio+7+a+SAP%3A+"),
      std::string::npos);
  EXPECT_EQ(register_->Statuses()["s-1"].state, "failed");

  // Not ready to post: no series.
  ASSERT_TRUE(cfg_->UpdateSAP([](config::SAPConfig& sap) {
    sap.sales.series.clear();
    return Ok();
  }));
  // The missing series is reported as a setup problem, before any word from the ERP.
  EXPECT_EQ(PostTo("/admin/sap/sales/send", "single=s-1"),
            "/admin?section=sap&msg=Error%3A+configura+CompanyDB%2C+credenciales+y+al+menos+una+"
            "serie+en+SAP+antes+de+enviar");
}

TEST_F(SAPSalesRegisterTest, ABatchSkipsSalesWithoutLinesAndPostsEachSaleOnce) {
  AddSale("s-1", 1, At(2, 10));
  AddSale("s-2", 2, At(2, 11), /*with_line=*/false);
  AddSale("s-3", 3, At(2, 12));
  view::Model preview = register_->ConsolidatedPreview({"s-1", " ", "s-2", "s-3", "s-1"}, "", "");
  ASSERT_FALSE(preview.is_null());
  // Five ids are given. The blank one is dropped, but the repeated s-1 still counts, hence 4. Two
  // distinct sales have lines and one has none.
  EXPECT_EQ(preview["Selected"], 4);
  EXPECT_EQ(preview["SaleCount"], 2);
  EXPECT_EQ(preview["SkippedSales"], 1);
  EXPECT_EQ(
      PostTo("/admin/sap/sales/send-batch", "sale_id=s-1&sale_id=s-2&sale_id=s-3&sale_id=s-1"),
      "/admin?section=sap&msg=Gran+boleta+SAP+creada+con+2+venta%28s%29+%28DocNum+5001%2C+"
      "serie+121%29.+1+venta%28s%29+se+omitieron+por+no+tener+l%C3%ADneas+v%C3%A1lidas");
  // The two sales with lines share one document.
  EXPECT_EQ(erp_.Invoices().size(), 1u);

  // When no sale in the batch has lines there is nothing to post, and the answer is an error
  // instead of a count of skipped sales.
  EXPECT_NE(PostTo("/admin/sap/sales/send-batch", "sale_id=s-2")
                .find("msg=Error+enviando+gran+boleta+a+SAP%3A+"),
            std::string::npos);
  // Nothing but blank ids means no selection, and the preview is null, not an empty one.
  EXPECT_TRUE(register_->ConsolidatedPreview({" "}, "", "").is_null());
}

TEST_F(SAPSalesRegisterTest, WithoutASaleRepositoryNothingIsSent) {
  // Only the configuration is filled in. Routes still register, a send is refused with a message,
  // and the view marks itself unavailable.
  SAPSalesRegisterDeps deps;
  deps.cfg = cfg_;
  SAPSalesRegister bare(deps);
  server::Router mux;
  ASSERT_TRUE(bare.Register(mux));
  server::Response w =
      mux.Serve(server::NewFormRequest("POST", "/admin/sap/sales/send", "single=s-1"));
  EXPECT_EQ(w.Header("Location"),
            "/admin?section=sap&msg=Error%3A+el+registro+de+ventas+no+est%C3%A1+disponible");
  EXPECT_FALSE(bare.SalesView("", "")["Available"].get<bool>());
  EXPECT_EQ(mux.Serve(server::NewRequest("GET", "/admin/sap/sales/send-batch")).status, 405);
}

}  // namespace
}  // namespace pos::handler::admin
