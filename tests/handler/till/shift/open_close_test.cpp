// Opening and closing a shift through the screens: the form values, the cashier of a session
// and what reaches the shift service.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>

#include "handler/till/shift/shift_screens_fixture.h"

namespace pos::handler::testing {
namespace {

// Starts with no shift stored. Berta is a second active cashier to choose, and Carla an inactive
// one who must not be offered; the tests also rely on Ana, c-1, from the base fixture.
class OpenShift : public ShiftScreens {
 protected:
  OpenShift() {
    AddCashier("c-2", "Berta", true);
    AddCashier("c-3", "Carla", false);
  }
  // Null both when nothing is stored and when more than one shift is, so a non-null result also
  // proves that no second shift was opened. The pointer looks into the rows and is stale once they
  // are cleared or grow.
  const domain::Shift* OnlyShift() {
    return shifts_->rows.size() == 1 ? &shifts_->rows.front() : nullptr;
  }
};

// Amounts are typed in whole pesos and stored in hundredths: 1500 and 1.500 both become 150000. A
// blank field opens with a fund of 0, but text that does not read must not be taken as 0.
TEST_F(OpenShift, OpeningCashTable) {
  struct Case {
    std::string value;
    std::optional<int64_t> hundredths;  // nullopt: "Monto inválido" and no shift
  } cases[] = {{"", 0},
               {"1500", 150000},
               {"1.500", 150000},
               {"12.5", std::nullopt},
               {"abc", std::nullopt},
               {"1e3", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The service refuses to open while another shift is open, so a shift left by the previous
    // case would make this one fail for the wrong reason.
    shifts_->rows.clear();
    auto res = Post("/shift/open", "cashier_id=c-1&opening_cash=" + c.value);
    EXPECT_EQ(res.status, 200);
    if (!c.hundredths) {
      // The page escapes the quotes around the typed value, hence &quot; in the expected text.
      EXPECT_TRUE(Contains(
          res.body, "Monto inválido: &quot;" + c.value + "&quot; en «Efectivo inicial (fondo)»"))
          << res.body;
      EXPECT_EQ(OnlyShift(), nullptr);
      continue;
    }
    EXPECT_TRUE(Contains(res.body, "Jornada Abierta")) << res.body;
    const domain::Shift* s = OnlyShift();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->opening_cash.Value(), *c.hundredths);
    EXPECT_EQ(s->cashier_id, "c-1");
  }
}

TEST_F(OpenShift, OutOfRangeCashIsRefusedAndNothingOpens) {
  // One value is below zero. The next fits in 64 bits as pesos, but times 100 it gives
  // 9223372036854775900, past the largest int64_t, 9223372036854775807. The last does not fit even
  // before multiplying.
  for (std::string value : {"-1", "92233720368547759", "100000000000000000000"}) {
    auto res = Post("/shift/open", "cashier_id=c-1&opening_cash=" + value);
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(Contains(res.body, "alert-error")) << value;
    EXPECT_TRUE(Contains(res.body, "Monto inválido")) << value;
    EXPECT_TRUE(shifts_->rows.empty()) << value;
  }
}

TEST_F(OpenShift, TheStatusShowsTheNewShift) {
  auto res = Post("/shift/open", "cashier_id=c-1&opening_cash=1500");
  EXPECT_TRUE(Contains(res.body, "✅ Jornada Abierta"));
  EXPECT_TRUE(Contains(res.body, "Cajero: <strong>Ana</strong>"));
  EXPECT_TRUE(Contains(res.body, "$1.500"));
  EXPECT_TRUE(Contains(res.body, "Continuar"));
}

TEST_F(OpenShift, ServiceErrorsAreShownUnchanged) {
  // With this shift already open, the form itself is valid and only the service has a reason to
  // refuse.
  AddOpenShift("s-open", 0);
  auto res = Post("/shift/open", "cashier_id=c-1&opening_cash=10");
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(Contains(res.body, "alert-error"));
  EXPECT_TRUE(Contains(res.body, "ya hay una jornada abierta (ID: s-open)")) << res.body;

  // Removing the open shift leaves the cashier as the only thing wrong with the next two posts:
  // first none is given, then one that is not stored.
  shifts_->rows.clear();
  for (auto [body, text] :
       {std::pair{"opening_cash=10", "seleccione el cajero que abre la jornada"},
        std::pair{"cashier_id=zz&opening_cash=10", "no existe el cajero zz"}}) {
    auto r = Post("/shift/open", body);
    EXPECT_TRUE(Contains(r.body, text)) << r.body;
  }
  EXPECT_TRUE(shifts_->rows.empty());
}

TEST_F(OpenShift, AFormThatCannotBeReadIsA400) {
  // The first body breaks off inside the part's headers; the second has a whole header and a value
  // but no closing boundary. Neither may be read as a form with missing fields, which would give
  // the cashier a misleading message.
  for (const char* body :
       {"--XYZ\r\nbroken",
        "--XYZ\r\nContent-Disposition: form-data; name=\"opening_cash\"\r\n\r\n5"}) {
    auto r = server::NewRequest("POST", "/shift/open");
    r.headers.emplace("Content-Type", "multipart/form-data; boundary=XYZ");
    r.body = body;
    server::ParseBody(r);  // as the server does before dispatch
    auto res = router_->Serve(std::move(r));
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_EQ(res.body, "formulario ilegible\n") << body;
  }
  // The same answer for a URL-encoded body: %zz is not an escape, since z is no hexadecimal digit.
  // The cashier is valid, so only the broken escape can stop the opening.
  auto escape = router_->Serve(
      server::NewFormRequest("POST", "/shift/open", "cashier_id=c-1&opening_cash=%zz"));
  EXPECT_EQ(escape.status, 400);
  EXPECT_EQ(escape.body, "formulario ilegible\n");
  EXPECT_TRUE(shifts_->rows.empty());
}

TEST_F(OpenShift, HeadNeverOpensAShift) {
  // The query carries the same fields that open a shift when posted, so a HEAD handled like a POST
  // would leave a row behind.
  auto r = server::NewRequest("HEAD", "/shift/open?cashier_id=c-1&opening_cash=5");
  auto res = router_->Serve(std::move(r));
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(shifts_->rows.empty());
}

// Covers both halves of the lock: the form shows the cashier as fixed text with her id in a hidden
// field, and the server ignores whatever id comes back. The second half matters because a hidden
// field can be changed before it is posted.
TEST_F(OpenShift, ASignedInCashierIsLockedToThemself) {
  // The session's name matches the cashier whatever the letter case.
  auto form = Get("/shift/open", "cajero:ANA");
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(Contains(form.body, R"(type="hidden" name="cashier_id" value="c-1")")) << form.body;
  EXPECT_TRUE(Contains(form.body, R"(value="Ana" disabled)"));
  EXPECT_FALSE(Contains(form.body, "Berta"));
  EXPECT_FALSE(Contains(form.body, "<select"));

  // Posting another cashier's id still opens the shift for the session's cashier.
  Post("/shift/open", "cashier_id=c-2&opening_cash=0", "cajero:ana");
  ASSERT_NE(OnlyShift(), nullptr);
  EXPECT_EQ(OnlyShift()->cashier_id, "c-1");
}

// The lock needs a cashier session whose name matches an active cashier. When any part of that is
// missing, the form falls back to the list and the posted id decides, here c-2.
TEST_F(OpenShift, OthersChooseAnyActiveCashier) {
  struct Case {
    std::string what, session;
  } cases[] = {
      {"no session", ""},
      {"root session", "root:ana"},  // even when named like a cashier
      {"session without a cashier of that name", "admin:gerente"},
      {"session of an inactive cashier", "cajero:Carla"},
  };
  for (const auto& c : cases) {
    shifts_->rows.clear();
    auto form = Get("/shift/open", c.session);
    EXPECT_TRUE(Contains(form.body, "<select")) << c.what;
    EXPECT_TRUE(Contains(form.body, R"(<option value="c-1">Ana</option>)")) << c.what;
    EXPECT_TRUE(Contains(form.body, R"(<option value="c-2">Berta</option>)")) << c.what;
    EXPECT_FALSE(Contains(form.body, "Carla")) << c.what;  // inactive
    Post("/shift/open", "cashier_id=c-2&opening_cash=0", c.session);
    ASSERT_NE(OnlyShift(), nullptr) << c.what;
    EXPECT_EQ(OnlyShift()->cashier_id, "c-2") << c.what;
  }
}

TEST_F(OpenShift, CashierNamesAreEscaped) {
  AddCashier("c-9", "<b>Zoe</b>", true);
  auto form = Get("/shift/open");
  EXPECT_FALSE(Contains(form.body, "<b>Zoe"));
  EXPECT_TRUE(Contains(form.body, "&lt;b&gt;Zoe")) << form.body;
}

TEST_F(OpenShift, AnUnreadableCashierListLeavesTheFormEmpty) {
  // The failed read is not turned into an error page: the form still answers 200 and says that
  // there are no active cashiers.
  cashiers_->FailWith(Error("disk I/O error"));
  auto form = Get("/shift/open");
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(Contains(form.body, "No hay cajeros activos"));
}

// One open shift with a cash sale and a debit sale. The cash drawer should hold $10.000 + $5.000 -
// $2.000 = $13.000, and the sales come to $3.000 + $2.000 = $5.000; the tests below check their
// figures against these sums.
class CloseShift : public ShiftScreens {
 protected:
  CloseShift() {
    AddOpenShift("s-1", 1000000);  // $10.000 fund
    AddSale("s-1", "v-1", 101, 300000);
    AddPayment("v-1", "cash", 500000, 200000);  // $5.000 given, $2.000 change
    AddSale("s-1", "v-2", 102, 200000);
    AddPayment("v-2", "debit", 200000);
  }
  // Needs at least one stored row, since front() of an empty vector is undefined. Tests that clear
  // the rows must add a shift before calling it.
  const domain::Shift& Stored() { return shifts_->rows.front(); }
  // Gathers the stored declarations by method, in hundredths, so that a test can compare them
  // whole whatever their order. Two rows for one method would show as one, the later replacing the
  // earlier.
  std::map<std::string, int64_t> Declared() {
    std::map<std::string, int64_t> out;
    for (const auto& d : declarations_->rows) out[d.method] = d.declared_amount.Value();
    return out;
  }
};

TEST_F(CloseShift, ClosingCashTable) {
  struct Case {
    std::string value;
    std::optional<int64_t> hundredths;  // nullopt: "Monto inválido" and the shift stays open
  } cases[] = {{"", 0},
               {"13000", 1300000},
               {"13.000", 1300000},
               {"12.5", std::nullopt},
               {"x", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A shift closes only once, so each case gets a fresh open s-1; otherwise every case after a
    // successful close would be refused for its status, not its amount.
    shifts_->rows.clear();
    AddOpenShift("s-1", 1000000);
    auto res = Post("/shift/close", "shift_id=s-1&closing_cash=" + c.value);
    if (!c.hundredths) {
      EXPECT_TRUE(
          Contains(res.body, "Monto inválido: &quot;" + c.value + "&quot; en «Efectivo en caja»"))
          << res.body;
      EXPECT_EQ(Stored().status, "open");
      continue;
    }
    EXPECT_TRUE(Contains(res.body, "Jornada Cerrada")) << res.body;
    EXPECT_EQ(Stored().status, "closed");
    EXPECT_EQ(Stored().closing_cash.Value(), *c.hundredths);
  }
}

TEST_F(CloseShift, OutOfRangeCashLeavesTheShiftOpen) {
  // Both values are refused, so the same open shift serves the two rounds. The second is again the
  // one that overflows int64_t once turned into hundredths.
  for (std::string value : {"-100", "92233720368547759"}) {
    auto res = Post("/shift/close", "shift_id=s-1&closing_cash=" + value);
    EXPECT_TRUE(Contains(res.body, "Monto inválido")) << value;
    EXPECT_EQ(Stored().status, "open") << value;
  }
  EXPECT_TRUE(declarations_->rows.empty());
}

TEST_F(CloseShift, DeclarationsReachTheService) {
  domain::PaymentMethodInfo cheque;
  cheque.method = "cheque";
  cheque.label = "Cheque";
  cheque.is_active = false;
  domain::RegisterPaymentMethod(cheque);

  // A typed figure that does not read refuses the close naming its method: nothing stored.
  auto refused = Post("/shift/close",
                      "shift_id=s-1&closing_cash=13000&payment_declared_cash=13000"
                      "&payment_declared_debit=1%2C200");
  EXPECT_TRUE(Contains(refused.body, "Monto inválido: &quot;1,200&quot; en «Declarado Débito»"))
      << refused.body;
  EXPECT_EQ(Stored().status, "open");
  EXPECT_TRUE(declarations_->rows.empty());

  // The refused post must have left the shift open for this one to work. The cheque field holds a
  // word that would refuse the close if it were read.
  auto res = Post("/shift/close",
                  "shift_id=s-1&closing_cash=13000&notes=sin+novedad"
                  "&payment_declared_cash=13000&payment_declared_debit=2.000"
                  "&payment_declared_credit=&payment_declared_cheque=diez");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(Stored().status, "closed");
  EXPECT_EQ(Stored().notes, "sin novedad");
  // A blank field declares nothing; the inactive method is never read.
  std::map<std::string, int64_t> want{{"cash", 1300000}, {"debit", 200000}};
  EXPECT_EQ(Declared(), want);
}

TEST_F(CloseShift, TheConfirmationLinksBothReports) {
  auto res = Post("/shift/close", "shift_id=s-1&closing_cash=13000");
  EXPECT_TRUE(Contains(res.body, "✅ Jornada Cerrada"));
  // Both sales count whatever their payment method: $3.000 + $2.000 = $5.000, and over 2 sales the
  // average is $2.500. The $5.000 handed over in cash plays no part in it.
  EXPECT_TRUE(Contains(res.body, "Total ventas: <strong>$5.000</strong>")) << res.body;
  EXPECT_TRUE(Contains(res.body, "Transacciones: <strong>2</strong>"));
  EXPECT_TRUE(Contains(res.body, "Ticket promedio: <strong>$2.500</strong>"));
  EXPECT_TRUE(Contains(res.body, "Efectivo cierre: <strong>$13.000</strong>"));
  EXPECT_TRUE(Contains(res.body, R"(href="/shift/report/s-1" target="_blank")"));
  EXPECT_TRUE(Contains(res.body, R"(href="/shift/report/s-1?kind=z" target="_blank")"));
}

TEST_F(CloseShift, ServiceErrorsAreShownAndNothingCloses) {
  auto res = Post("/shift/close", "shift_id=nope&closing_cash=1");
  EXPECT_TRUE(Contains(res.body, "alert-error"));
  EXPECT_TRUE(Contains(res.body, "no existe la jornada nope")) << res.body;

  // The first close goes through with $1 counted, far from the $13.000 expected: a difference in
  // the drawer does not hold it back. The second finds the shift closed and is refused.
  Post("/shift/close", "shift_id=s-1&closing_cash=1");
  auto again = Post("/shift/close", "shift_id=s-1&closing_cash=1");
  EXPECT_TRUE(Contains(again.body, "la jornada ya no está abierta")) << again.body;
}

TEST_F(CloseShift, TheFormOffersEveryActiveMethodWithTheSystemAmount) {
  auto form = Get("/shift/close");
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(Contains(form.body, R"(name="shift_id" value="s-1")"));
  EXPECT_TRUE(Contains(form.body, "Resumen de jornada"));
  // The cash figure is net of change: $5.000 received less $2.000 returned gives 3000. Credit has
  // no payments but is active, so it still gets a field, filled with 0.
  EXPECT_TRUE(
      Contains(form.body, R"(name="payment_declared_cash" class="form-control" value="3000")"))
      << form.body;
  EXPECT_TRUE(
      Contains(form.body, R"(name="payment_declared_debit" class="form-control" value="2000")"));
  EXPECT_TRUE(
      Contains(form.body, R"(name="payment_declared_credit" class="form-control" value="0")"));
  // The expected cash is worked out while the shift is open: $10.000 fund + $3.000 net cash.
  EXPECT_TRUE(
      Contains(form.body, R"(Efectivo esperado</span> <span class="summary-value">$13.000)"));
  EXPECT_TRUE(Contains(form.body, R"(name="closing_cash")"));
  EXPECT_TRUE(Contains(form.body, R"(name="notes")"));
}

// Whatever the till worked out, the form takes the figures it fills in: a sale stored with more
// change than cash (before change came from cash only) leaves the cash figure at -$2.800,50,
// and posting the form as it was drawn closes the shift with that figure declared.
TEST_F(CloseShift, TheFormTakesEveryFigureItFillsIn) {
  // Net cash becomes 300000 + (100000 - 680050) = -280050 hundredths, and debit 200000 + 500000 =
  // 700000.
  AddSale("s-1", "v-3", 103, 220000);
  AddPayment("v-3", "cash", 100000, 680050);
  AddPayment("v-3", "debit", 500000);
  auto form = Get("/shift/close");
  // Captures the type, name and value of each input that has them in this order within one tag;
  // [^>] keeps a match from running into the next tag. A field written with its attributes in
  // another order would be skipped, and the checks on values below would then find it empty.
  const std::regex field(
      R"re(<input type="(text|hidden)"[^>]*? name="([^"]+)"[^>]*value="([^"]*)"[^>]*>)re");
  std::string posted;
  std::map<std::string, std::string> values;
  for (std::sregex_iterator it(form.body.begin(), form.body.end(), field), end; it != end; ++it) {
    const std::smatch& m = *it;
    values[m[2]] = m[3];
    if (m[1] == "text") {
      // Whole pesos the page reads as they stand: a figure below 0 only where the field takes one.
      ASSERT_TRUE(std::regex_match(m[3].str(), std::regex("-?[0-9]+"))) << m[0];
      EXPECT_NE(m[0].str().find(R"(data-figure="pesos")"), std::string::npos) << m[0];
      if (m[3].str().starts_with('-')) {
        EXPECT_NE(m[0].str().find(" data-minus"), std::string::npos) << m[0];
      }
    }
    // The pairs are joined without URL-encoding, which holds only while names and values are
    // plain, such as digits, a minus sign or s-1.
    posted += (posted.empty() ? "" : "&") + m[2].str() + "=" + m[3].str();
  }
  // The field takes whole pesos, so -$2.800,50 is drawn as -2800, and the figure stored after
  // posting is -280000, not -280050.
  EXPECT_EQ(values["payment_declared_cash"], "-2800") << form.body;
  EXPECT_EQ(values["payment_declared_debit"], "7000");
  EXPECT_EQ(values["closing_cash"], "0");
  EXPECT_EQ(values["shift_id"], "s-1");

  // Sends back exactly what was drawn, so a figure the form can show but the parser refuses would
  // leave the shift impossible to close without editing.
  auto res = Post("/shift/close", posted);
  EXPECT_TRUE(Contains(res.body, "Jornada Cerrada")) << res.body;
  EXPECT_EQ(Stored().status, "closed");
  EXPECT_EQ(Declared()["cash"], -280000);
  EXPECT_EQ(Declared()["debit"], 700000);
}

TEST_F(CloseShift, WithoutAnOpenShiftTheFormSaysSo) {
  shifts_->rows.clear();
  auto form = Get("/shift/close");
  EXPECT_TRUE(Contains(form.body, "No hay jornada abierta"));
  EXPECT_FALSE(Contains(form.body, "<form"));
}

}  // namespace
}  // namespace pos::handler::testing
