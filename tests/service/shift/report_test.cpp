/*
 * Checks the shift report and its delivery by mail. BuildShiftReport reads the shift, its sales,
 * payments, lines, declarations and cashier, and derives totals, folio ranges, per-method
 * summaries and top products from them. Some of those reads may fail and only thin out the report,
 * while others must fail it, and the tests fix which is which. The shift's status decides the kind
 * of report: an open one yields an X, and a closed one yields the closing report or, on request,
 * the daily Z.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "service/shift/shift_fixture.h"

namespace pos::service::testing {
namespace {

class ShiftReportTest : public ShiftFixture {
 protected:
  // Returns null when the report has no row for the method, which some tests expect. The pointer
  // refers into r, so it is valid only while that report lives unchanged.
  const ShiftPaymentSummary* Summary(const ShiftReportData& r, const std::string& method) {
    for (const auto& s : r.PaymentSummaries) {
      if (s.Method == method) return &s;
    }
    return nullptr;
  }
};

// Three sales paid in three methods, with references, declarations and a closed shift.
TEST_F(ShiftReportTest, FiguresOfAShiftWithSeveralSalesAndMethods) {
  AddOpenShift("s-1", 1000000);
  domain::Shift& shift = shifts_->rows[0];
  shift.status = "closed";
  shift.closing_cash = money::Amount(1470000);
  // Set by hand, but in line with the payments below: 1000000 opening + 500000 cash - 20000 change
  // = 1480000.
  shift.expected_cash = money::Amount(1480000);
  shift.closed_at = Time::FromUnix(1700050000);
  shift.notes = "sin novedad";

  AddSale("s-1", "v1", 120, 480000);
  // The padded reference matches the next payment's "123" once trimmed, so the report should list
  // it once.
  AddPayment("v1", "cash", 500000, 20000, "  123 ");
  AddSale("s-1", "v2", 118, 300000);
  AddPayment("v2", "debit", 300000, 0, "123");
  AddSale("s-1", "v3", 119, 180000);
  AddPayment("v3", "credit", 180000, 0, "045");
  declarations_->rows.push_back({"d1", "s-1", "cash", money::Amount(470000), {}, {}, {}});
  declarations_->rows.push_back({"d2", "s-1", "debit", money::Amount(300000), {}, {}, {}});

  auto r = service_->BuildShiftReport("s-1");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->ReportKind, "cierre_jornada");
  EXPECT_EQ(r->ReportTitle, "Cierre de Jornada");
  EXPECT_EQ(r->CashierName, "Ana");
  // The sales were added as 120, 118, 119: the range is the lowest and highest folio, not the
  // first and last row.
  EXPECT_EQ(r->FirstFolio, 118);
  EXPECT_EQ(r->LastFolio, 120);
  EXPECT_EQ(r->TicketCount, 3);
  EXPECT_EQ(r->TotalSales.Value(), 960000);
  EXPECT_EQ(r->TicketAverage.Value(), 320000);
  EXPECT_EQ(r->OpeningCash.Value(), 1000000);
  EXPECT_EQ(r->ClosingCash.Value(), 1470000);
  EXPECT_EQ(r->ExpectedCash.Value(), 1480000);
  // 1470000 counted - 1480000 expected = -10000.
  EXPECT_EQ(r->CashDifference.Value(), -10000);
  EXPECT_EQ(r->ClosedAt, Time::FromUnix(1700050000));
  EXPECT_EQ(r->Notes, "sin novedad");
  // Trimmed, without duplicates and sorted, so "045" comes first although it was added last.
  EXPECT_EQ(r->ReferenceCodes, (std::vector<std::string>{"045", "123"}));

  struct Want {
    std::string method;
    int64_t actual, declared, difference;
    double percent;
  };
  // Percent is the method's share of total sales: 480000 / 960000 = 50, 300000 / 960000 = 31.25
  // and 180000 / 960000 = 18.75. Credit has no declaration, which counts as 0 declared and gives a
  // difference of -180000. The unused method still has its row.
  const std::vector<Want> want = {
      {"cash", 480000, 470000, -10000, 50.0},
      {"debit", 300000, 300000, 0, 31.25},
      {"credit", 180000, 0, -180000, 18.75},
      {"other", 0, 0, 0, 0.0},
  };
  ASSERT_EQ(r->PaymentSummaries.size(), want.size());
  for (const auto& w : want) {
    SCOPED_TRACE(w.method);
    const ShiftPaymentSummary* s = Summary(*r, w.method);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Actual.Value(), w.actual);
    EXPECT_EQ(s->Declared.Value(), w.declared);
    EXPECT_EQ(s->Difference.Value(), w.difference);
    EXPECT_DOUBLE_EQ(s->Percent, w.percent);
    EXPECT_FALSE(s->Label.empty());
  }
}

// In electronic-boleta mode the report counts the boletas the service issued for the shift's
// sales, by their own folios, and those still pending; in any other mode it reads none.
TEST_F(ShiftReportTest, BoletasIssuedAndPendingInElectronicBoletaMode) {
  AddOpenShift("s-1", 0);
  AddSale("s-1", "v1", 1, 10000);
  AddSale("s-1", "v2", 2, 10000);
  AddSale("s-1", "v3", 3, 10000);
  // v2 has no boleta, so it is the pending one. v1 was issued after v3, which shows that the range
  // goes by boleta folio rather than by sale order.
  const std::map<std::string, int64_t> issued = {{"v1", 5013}, {"v3", 5012}};
  // Copies the map so the callback owns its data. A result of 0 means that no boleta has been
  // issued for the sale.
  auto folio = [issued](const std::string& id) {
    auto it = issued.find(id);
    return it == issued.end() ? int64_t{0} : it->second;
  };
  struct Case {
    bool enabled, dnf, known;
    int64_t first, last, count, pending;
  };
  // Only the first case, enabled without dnf_enabled, counts boletas. The others expect zeros
  // together with known = false, which sets "not counted" apart from "none issued".
  const Case cases[] = {
      {true, false, true, 5012, 5013, 2, 1},
      {true, true, false, 0, 0, 0, 0},
      {false, false, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.enabled) + std::to_string(c.dnf));
    // Works on a copy and puts it in a new store, then rebuilds the service so that it reads this
    // one. Both flags are set in each pass, so nothing carries over from the previous case.
    config::Config cfg = *config_->Current();
    cfg.dte.enabled = c.enabled;
    cfg.dte.dnf_enabled = c.dnf;
    config_ = std::make_shared<config::ConfigStore>(cfg, "setup.json");
    Rebuild(true, false, nullptr, folio);
    auto r = service_->BuildShiftReport("s-1");
    ASSERT_TRUE(r) << r.error().Message();
    // The sales' own folios are reported in every mode and do not mix with the boleta folios.
    EXPECT_EQ(r->FirstFolio, 1);
    EXPECT_EQ(r->LastFolio, 3);
    EXPECT_EQ(r->BoletasKnown, c.known);
    EXPECT_EQ(r->FirstBoleta, c.first);
    EXPECT_EQ(r->LastBoleta, c.last);
    EXPECT_EQ(r->BoletasIssued, c.count);
    EXPECT_EQ(r->BoletasPending, c.pending);
  }
}

TEST_F(ShiftReportTest, TopProductsOrderAndGrouping) {
  AddOpenShift("s-1", 0);
  // The sale total is 0 on purpose: the ranking comes from the lines alone.
  AddSale("s-1", "v1", 1, 0);
  AddLine("v1", "pa", "A", 3, 6000);
  AddLine("v1", "pb", "B", 3, 9000);
  AddLine("v1", "pc", "C", 2, 400);
  // The two C lines merge into quantity 2 + 3 = 5 and total 400 + 600 = 1000.
  AddLine("v1", "pc", "  C ", 3, 600);  // same product once trimmed
  AddLine("v1", "p-beta", "beta", 1, 100);
  AddLine("v1", "p-alfa", "Alfa", 1, 100);
  AddLine("v1", "p-noname", "   ", 1, 90);  // listed under its product id
  // Brings the distinct products to 11, one more than the report lists.
  for (int i = 0; i < 5; ++i) AddLine("v1", "f" + std::to_string(i), "F" + std::to_string(i), 1, 1);

  auto r = service_->BuildShiftReport("s-1");
  ASSERT_TRUE(r) << r.error().Message();
  // Quantity ranks first, so C with 5 units leads B and A despite its much smaller total. Equal
  // quantities go by total, 9000 before 6000, and lines equal in both come out alphabetically, as
  // with Alfa and beta or F0 to F3.
  std::vector<std::string> names;
  for (const auto& p : r->TopProducts) names.push_back(p.ProductName);
  // 11 distinct products: the last of them is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A", "Alfa", "beta", "p-noname", "F0", "F1",
                                             "F2", "F3"}));
  EXPECT_EQ(r->TopProducts[0].Quantity, 5);
  EXPECT_EQ(r->TopProducts[0].Total.Value(), 1000);
}

// 1000000 / 3 = 333333.33 hundredths, with the fraction dropped.
TEST_F(ShiftReportTest, AverageIsRoundedTowardZero) {
  AddOpenShift("s-1", 0);
  AddSale("s-1", "v1", 1, 400000);
  AddSale("s-1", "v2", 2, 300000);
  AddSale("s-1", "v3", 3, 300000);
  auto r = service_->BuildShiftReport("s-1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->TicketAverage.Value(), 333333);
}

TEST_F(ShiftReportTest, OpenShiftWithoutSales) {
  AddOpenShift("s-1", 500000);
  Time before = Time::Now();
  auto r = service_->BuildShiftReport("s-1");
  ASSERT_TRUE(r);
  // An open shift's report is its X, and asking for the day's Z does not make it one.
  EXPECT_EQ(r->ReportKind, "informe_x");
  EXPECT_EQ(r->ReportTitle, "Informe X (jornada abierta)");
  EXPECT_TRUE(IsOpenShiftReport(*r));
  // AsDailyZ changes its argument in place, so it gets a copy and the original report stays
  // available for the checks below.
  ShiftReportData z = *r;
  AsDailyZ(z);
  EXPECT_EQ(z.ReportTitle, "Informe X (jornada abierta)");
  // The shift has no closing time yet, so the report carries the moment it was built.
  EXPECT_GE(r->ClosedAt, before);
  EXPECT_EQ(r->TicketCount, 0);
  EXPECT_EQ(r->TotalSales.Value(), 0);
  EXPECT_EQ(r->TicketAverage.Value(), 0);
  EXPECT_EQ(r->FirstFolio, 0);
  EXPECT_EQ(r->LastFolio, 0);
  EXPECT_EQ(r->ClosingCash.Value(), 0);
  // Nothing taken yet: the drawer should hold what the shift opened with.
  EXPECT_EQ(r->ExpectedCash.Value(), 500000);
  // Nobody has counted the drawer of an open shift. Subtracting as usual would give 0 - 500000 and
  // show a shortage that does not exist.
  EXPECT_EQ(r->CashDifference.Value(), 0);
  EXPECT_TRUE(r->TopProducts.empty());
  EXPECT_TRUE(r->ReferenceCodes.empty());
  ASSERT_FALSE(r->PaymentSummaries.empty());
  for (const auto& s : r->PaymentSummaries) {
    EXPECT_EQ(s.Actual.Value(), 0);
    // With no sales there is no total to divide by, so the share is 0 instead of the result of a
    // division by zero.
    EXPECT_EQ(s.Percent, 0.0);
  }
}

TEST_F(ShiftReportTest, InactiveMethodCountsInTotalsButHasNoSummary) {
  auto methods = domain::BuiltinPaymentMethods();
  for (auto& m : methods) {
    if (m.method == "credit") m.is_active = false;
  }
  // The catalogue is set through a free function rather than through the service, and before the
  // report is built, since the report takes its summary rows from it.
  domain::ResetPaymentMethodCatalog(methods);
  AddOpenShift("s-1", 0);
  AddSale("s-1", "v1", 1, 100000);
  AddPayment("v1", "credit", 100000);
  AddSale("s-1", "v2", 2, 100000);
  AddPayment("v2", "cash", 100000);
  auto r = service_->BuildShiftReport("s-1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->TotalSales.Value(), 200000);
  EXPECT_EQ(Summary(*r, "credit"), nullptr);
  ASSERT_NE(Summary(*r, "cash"), nullptr);
  // The total keeps the credit sale, so cash is 100000 / 200000 = 50 percent. The visible rows
  // therefore need not add up to 100 when a method is inactive.
  EXPECT_DOUBLE_EQ(Summary(*r, "cash")->Percent, 50.0);
}

TEST_F(ShiftReportTest, PartialReadsDegradeButDoNotFail) {
  AddCashier("c-blank", "  ", true);
  // No cashier has this id, unlike c-blank, who exists but has a name of spaces only.
  AddOpenShift("s-1", 0, "c-gone");
  AddOpenShift("s-2", 0, "c-blank");
  AddSale("s-1", "v1", 1, 1000);
  AddPayment("v1", "cash", 1000, 0, "R1");
  AddSale("s-1", "v2", 2, 2000);
  AddPayment("v2", "cash", 2000, 0, "R2");
  // This row exists but cannot be read once the fault is set, so a Declared of 0 below comes from
  // the failed read and not from a missing declaration.
  declarations_->rows.push_back({"d1", "s-1", "cash", money::Amount(3000), {}, {}, {}});
  declarations_->FailWith(Error("locked"));

  auto r = service_->BuildShiftReport("s-1");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->CashierName, "c-gone (cajero eliminado)");  // no such cashier any more
  EXPECT_EQ(r->TotalSales.Value(), 3000);
  EXPECT_EQ(Summary(*r, "cash")->Actual.Value(), 3000);
  EXPECT_EQ(Summary(*r, "cash")->Declared.Value(), 0);  // declarations unreadable
  EXPECT_EQ(r->ReferenceCodes, (std::vector<std::string>{"R1", "R2"}));

  auto blank = service_->BuildShiftReport("s-2");
  ASSERT_TRUE(blank);
  // A blank name falls back to the id, without the removal note, because the cashier is still
  // there.
  EXPECT_EQ(blank->CashierName, "c-blank");
  // An unreadable cashier table proves no removal: the bare id.
  cashiers_->FailWith(Error("locked"));
  auto unread = service_->BuildShiftReport("s-1");
  ASSERT_TRUE(unread) << unread.error().Message();
  EXPECT_EQ(unread->CashierName, "c-gone");
}

// The counterpart of the degraded reads: without the shift, its sales, its lines or its payments
// the figures would be wrong, so the report is refused.
TEST_F(ShiftReportTest, ReadFailures) {
  AddOpenShift("s-1", 0);
  struct Case {
    const char* name;
    std::string shift_id;
    std::function<void(ShiftReportTest&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown shift", "nope", nullptr, "getting shift: sql: no rows in result set"},
      {"sales", "s-1", [](ShiftReportTest& f) { f.sales_->FailWith(Error("locked")); },
       "getting shift sales: locked"},
      {"lines", "s-1", [](ShiftReportTest& f) { f.items_->FailWith(Error("locked")); },
       "getting shift items: locked"},
      // The closing form's floors and the closing's check are these figures: a sale left out
      // would make them differ, so the report fails as the closing does.
      {"a sale's payments", "s-1",
       [](ShiftReportTest& f) { f.payments_->unreadable_sales.insert("v1"); },
       "getting payments: database disk image is malformed"},
  };
  // The payments fault is tied to sale v1, so the sale has to exist for its payments to be read at
  // all.
  AddSale("s-1", "v1", 1, 1000);
  AddPayment("v1", "cash", 1000, 0, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fakes, so earlier faults are cleared first; a leftover sales fault would
    // hide the later ones.
    sales_->FailWith(std::nullopt);
    items_->FailWith(std::nullopt);
    payments_->unreadable_sales.clear();
    if (c.arrange) c.arrange(*this);
    auto r = service_->BuildShiftReport(c.shift_id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

TEST_F(ShiftReportTest, EmailOnDemand) {
  AddOpenShift("s-1", 0);
  // No notifier has been attached yet, so the request fails with a message for the user instead of
  // being dropped silently.
  auto none = service_->EmailShiftReport("s-1", "z");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "notificaciones por correo no disponibles");

  auto notifier = std::make_shared<FakeNotifier>();
  service_->SetNotifier(notifier);
  struct Case {
    std::string kind, want_kind, want_title;
  };
  // The kind is trimmed and compared without regard to case, so " Z " equals "z". Anything else,
  // including "x" or an empty kind, gives the plain closing report once the shift is closed.
  const std::vector<Case> cases = {
      {" Z ", "cierre_diario_z", "Cierre Diario Z"},
      {"z", "cierre_diario_z", "Cierre Diario Z"},
      {"x", "cierre_jornada", "Cierre de Jornada"},
      {"", "cierre_jornada", "Cierre de Jornada"},
  };
  // Open, every kind sends the X; closed, "z" in any case sends the Z.
  for (bool open : {true, false}) {
    // Flips only the status on the stored row, which is what selects between the X and the closing
    // reports.
    shifts_->rows[0].status = open ? "open" : "closed";
    for (const auto& c : cases) {
      SCOPED_TRACE(c.kind + (open ? " open" : " closed"));
      // Emptied on each pass, so the size check below counts only the message sent by this call.
      notifier->sent_now.clear();
      ASSERT_TRUE(service_->EmailShiftReport("s-1", c.kind));
      ASSERT_EQ(notifier->sent_now.size(), 1u);
      EXPECT_EQ(notifier->sent_now[0].ReportKind, open ? "informe_x" : c.want_kind);
      EXPECT_EQ(notifier->sent_now[0].ReportTitle,
                open ? "Informe X (jornada abierta)" : c.want_title);
    }
  }

  // Sending on demand reports its failure to the caller, with the notifier's message passed on
  // unchanged.
  notifier->fail_send = Error("servicio de correo no disponible");
  auto failed = service_->EmailShiftReport("s-1", "z");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "servicio de correo no disponible");

  // The send fault is still set, yet the error is about the shift: the report is built before
  // anything is handed to the notifier.
  auto unknown = service_->EmailShiftReport("nope", "z");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "getting shift: sql: no rows in result set");
}

}  // namespace
}  // namespace pos::service::testing
