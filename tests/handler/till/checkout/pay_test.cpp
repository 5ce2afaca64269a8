// Pay and QuickPay: the road from a posted form or a button to the checkout service, what each
// answers when it cannot go on, and the cart cleared only after a successful checkout.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <thread>

#include "checkout_fixture.h"
#include "service/promo/open_cart_repricing.h"

namespace pos::handler {
namespace {

using testing::IsErrorBox;

// Fixture for the posted form. The tests put state into the fakes (`shifts_`, `cashiers_`,
// `sales_`, `promos_`), send a request with Post and then read three things back: the answer, the
// commands the fake checkout recorded, and the cart "default".
class Pay : public testing::CheckoutHandlerTest {};

TEST_F(Pay, TurnsTheRowsIntoPaymentsChecksOutAndClearsTheCart) {
  OpenShift();
  AddLine("p1", 400000, 2);  // $8.000
  // Repeated fields form rows by position, so the second reference belongs to debit. Amounts are
  // typed in whole pesos and reach the command in hundredths: 5000 becomes 500000 and 3000 becomes
  // 300000, together the cart's 2 x 400000. The pluses around AB12 decode to spaces, which are
  // trimmed.
  auto w = Post("/pos/pay",
                "payment_method=cash&payment_amount=5000&payment_reference="
                "&payment_method=debit&payment_amount=3000&payment_reference=+AB12+");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("HX-Trigger"), "{\"pos:payment-applied\":true}");
  EXPECT_NE(w.body.find("alert-success"), std::string::npos) << w.body;
  EXPECT_NE(w.body.find("✅ Venta Completada"), std::string::npos);

  auto commands = sales_->Commands();
  ASSERT_EQ(commands.size(), 1u);
  const checkout::Command& cmd = commands[0];
  EXPECT_EQ(cmd.session_id, "default");
  EXPECT_EQ(cmd.shift_id, "shift-1");
  EXPECT_EQ(cmd.cashier_id, "cashier-7");
  // The command still holds the sold line although the till's cart is empty by now (checked at the
  // end), so what the checkout is given must not be emptied by the clear.
  ASSERT_TRUE(cmd.cart);
  ASSERT_EQ(cmd.cart->items.size(), 1u);
  EXPECT_EQ(cmd.cart->items[0].quantity, 2);
  EXPECT_EQ(cmd.cart->total.Value(), 800000);
  ASSERT_EQ(cmd.payments.size(), 2u);
  EXPECT_EQ(cmd.payments[0].method, "cash");
  EXPECT_EQ(cmd.payments[0].amount.Value(), 500000);
  EXPECT_EQ(cmd.payments[1].method, "debit");
  EXPECT_EQ(cmd.payments[1].amount.Value(), 300000);
  EXPECT_EQ(cmd.payments[1].reference, "AB12");
  EXPECT_TRUE(cmd.promotions.empty());
  EXPECT_EQ(cmd.notes, "");

  EXPECT_TRUE(cart_->GetCart("default").items.empty());
}

TEST_F(Pay, AnswersPlain400sThatThePageDoesNotSwapIn) {
  // shift_error makes reading the shift fail even though one is open; line says whether the cart
  // gets a line. text is the whole body, with its closing newline.
  struct Case {
    std::string name;
    bool shift;
    std::optional<Error> shift_error;
    bool line;
    std::string body;
    std::string text;
  };
  // A shift that cannot be read is answered like no shift at all. In the last case %G0 is no valid
  // percent escape, because G is not a hex digit, so the form itself cannot be decoded.
  const Case cases[] = {
      {"no shift", false, std::nullopt, true, "payment_method=cash&payment_amount=1",
       "No hay jornada abierta\n"},
      {"shift unreadable", true, Error("disk I/O error"), true,
       "payment_method=cash&payment_amount=1", "No hay jornada abierta\n"},
      {"empty cart", true, std::nullopt, false, "payment_method=cash&payment_amount=1",
       "Carrito vacío\n"},
      {"unreadable form", true, std::nullopt, true, "payment_method=cash&payment_amount=%G0",
       "formulario ilegible\n"},
  };
  for (const auto& c : cases) {
    // The fakes and the cart outlive a pass, so each case first undoes what the one before left:
    // the open shift, the read error and the cart line.
    shifts_->open.reset();
    shifts_->fail = c.shift_error;
    if (c.shift) OpenShift();
    cart_->ClearCart("default");
    if (c.line) AddLine("p1", 100000);
    auto w = Post("/pos/pay", c.body);
    EXPECT_EQ(w.status, 400) << c.name;
    EXPECT_EQ(w.body, c.text) << c.name;
    EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8") << c.name;
    EXPECT_EQ(w.Header("HX-Trigger"), "") << c.name;
    EXPECT_EQ(cart_->GetCart("default").items.size(), c.line ? 1u : 0u) << c.name;
  }
  EXPECT_TRUE(sales_->Commands().empty());
}

TEST_F(Pay, RefusesInvalidRowsWithTheErrorBoxBeforeCharging) {
  OpenShift();
  AddLine("p1", 100000);
  // Two methods with one amount do not pair up into rows. A minus sign, decimals and letters make
  // the form invalid, while plain digits that are too large get the range message: the 20-digit
  // number does not fit a signed 64-bit integer, and 1000000001 is one peso over the largest
  // amount accepted. The reference %20%20 is two spaces, which count as none.
  const std::pair<std::string, std::string> cases[] = {
      {"payment_method=cash&payment_method=debit&payment_amount=1000",
       "El formulario de cobro es inválido"},
      {"payment_method=cash&payment_amount=-5", "El formulario de cobro es inválido"},
      {"payment_method=cash&payment_amount=12.5", "El formulario de cobro es inválido"},
      {"payment_method=cash&payment_amount=abc", "El formulario de cobro es inválido"},
      {"payment_method=cash&payment_amount=12345678901234567890", "Monto recibido fuera de rango"},
      {"payment_method=cash&payment_amount=1000000001", "Monto recibido fuera de rango"},
      {"payment_method=transfer&payment_amount=1000&payment_reference=%20%20",
       "El medio de pago Transferencia requiere código de referencia."},
  };
  for (const auto& [body, message] : cases) {
    auto w = Post("/pos/pay", body);
    EXPECT_TRUE(IsErrorBox(w, message)) << body << "\n" << w.body;
    EXPECT_EQ(w.Header("HX-Trigger"), "") << body;
  }
  EXPECT_TRUE(sales_->Commands().empty());
  EXPECT_EQ(cart_->GetCart("default").items.size(), 1u);
}

// A sale is booked to the open shift's cashier: once she is removed or deactivated (by the
// console, a restore, a catalogue pull) neither paying request sells; an unreadable cashier
// table refuses nothing.
TEST_F(Pay, NothingIsSoldInTheShiftOfARemovedCashier) {
  OpenShift();
  AddLine("p1", 100000);
  // Copied, not referenced, because the loop clears the rows it comes from.
  const domain::Cashier ana = cashiers_->rows.at(0);
  // The deactivated pass puts her row back with is_active off; the removed pass leaves the table
  // empty. Both must be refused with the same message, whether the request is the posted form or
  // the one-tap debit.
  for (const bool row_kept : {true, false}) {
    SCOPED_TRACE(row_kept ? "deactivated" : "removed");
    cashiers_->rows.clear();
    if (row_kept) {
      cashiers_->rows.push_back(ana);
      cashiers_->rows[0].is_active = false;
    }
    for (const auto& [target, body] : std::vector<std::pair<std::string, std::string>>{
             {"/pos/pay", "payment_method=cash&payment_amount=1000"},
             {"/pos/quickpay?method=debit", ""}}) {
      auto w = Post(target, body);
      EXPECT_TRUE(IsErrorBox(w, service::kShiftCashierRemovedMessage)) << target << "\n" << w.body;
      EXPECT_EQ(w.Header("HX-Trigger"), "") << target;
    }
  }
  EXPECT_TRUE(sales_->Commands().empty());
  EXPECT_EQ(cart_->GetCart("default").items.size(), 1u);

  // The table is still empty from the removed pass, yet this payment sells: a failed read is told
  // apart from a cashier who is not there, and it does not stop the till.
  cashiers_->FailWith(Error("database is locked"));
  auto w = Post("/pos/pay", "payment_method=cash&payment_amount=1000");
  EXPECT_NE(w.body.find("alert-success"), std::string::npos) << w.body;
  EXPECT_EQ(sales_->Commands().size(), 1u);
}

// The form's word that the cashier confirmed a change past the largest note reaches the
// checkout as such only when it is "1".
TEST_F(Pay, OnlyAOneSaysTheChangeWasConfirmed) {
  OpenShift();
  // The cart is $1.000 and 50000 pesos are handed over, so the change would be $49.000 each time.
  // The fake checkout sells either way; what is compared is the flag on the command. An absent
  // field, 0 and the word si count as not confirmed.
  const struct {
    const char* field;
    bool confirmed;
  } cases[] = {
      {"", false},
      {"&change_confirmed=1", true},
      {"&change_confirmed=0", false},
      {"&change_confirmed=si", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].field);
    AddLine("p1", 100000);
    auto w =
        Post("/pos/pay", std::string("payment_method=cash&payment_amount=50000") + cases[i].field);
    ASSERT_NE(w.body.find("alert-success"), std::string::npos) << w.body;
    auto commands = sales_->Commands();
    // The fake keeps earlier commands, so pass i has i + 1 of them and its own is the last.
    ASSERT_EQ(commands.size(), i + 1);
    EXPECT_EQ(commands.back().change_confirmed, cases[i].confirmed);
  }
}

TEST_F(Pay, TheLargestAmountReachesTheCheckoutInHundredths) {
  OpenShift();
  AddLine("p1", 100000);
  auto w = Post("/pos/pay", "payment_method=cash&payment_amount=1000000000");
  EXPECT_NE(w.body.find("alert-success"), std::string::npos) << w.body;
  ASSERT_EQ(sales_->Commands().size(), 1u);
  // 1000000000 pesos times 100, a number past 32 bits. It is the upper limit itself: one peso more
  // is refused as out of range in the test of invalid rows.
  EXPECT_EQ(sales_->Commands()[0].payments[0].amount.Value(), 100000000000);
}

TEST_F(Pay, AFailedCheckoutKeepsTheCartAndRaisesNoEvent) {
  OpenShift();
  AddLine("p1", 100000);
  sales_->fail = Error("pago insuficiente: faltan $500");
  auto w = Post("/pos/pay", "payment_method=cash&payment_amount=500");
  EXPECT_TRUE(IsErrorBox(w, "pago insuficiente: faltan $500")) << w.body;
  EXPECT_EQ(w.Header("HX-Trigger"), "");
  EXPECT_EQ(cart_->GetCart("default").items.size(), 1u);

  // The cart can be paid again.
  sales_->fail.reset();
  auto again = Post("/pos/pay", "payment_method=cash&payment_amount=1000");
  EXPECT_NE(again.body.find("alert-success"), std::string::npos);
  EXPECT_TRUE(cart_->GetCart("default").items.empty());
}

TEST_F(Pay, TheSaleCompleteBoxNamesFolioTotalChangeAndTheReceipt) {
  OpenShift();
  AddLine("p1", 250000);
  // 5000 paid for a $2.500 cart gives $2.500 back, so total and change read the same; the change
  // is therefore looked for together with its label and markup.
  auto w = Post("/pos/pay", "payment_method=cash&payment_amount=5000");
  EXPECT_NE(w.body.find("Nro Boleta:</span> <strong class=\"sc-folio\">101</strong>"),
            std::string::npos)
      << w.body;
  EXPECT_NE(w.body.find("$2.500"), std::string::npos);
  EXPECT_NE(w.body.find("Vuelto:</span> <strong class=\"sc-change-value\">$2.500</strong>"),
            std::string::npos);
  EXPECT_NE(w.body.find("href=\"/pos/receipt/sale-101\" target=\"_blank\""), std::string::npos);
  EXPECT_NE(w.body.find("Nueva Venta"), std::string::npos);

  // No change, no change line.
  AddLine("p2", 100000);
  auto exact = Post("/pos/pay", "payment_method=cash&payment_amount=1000");
  EXPECT_EQ(exact.body.find("Vuelto"), std::string::npos) << exact.body;
}

TEST_F(Pay, ASecondPayWhileOneRunsIsRefused) {
  OpenShift();
  AddLine("p1", 100000);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // Holds the first checkout open until release is set, as a slow terminal would. It captures the
  // test's locals by reference, so the thread has to be joined before they go out of scope.
  sales_->during = [&](const checkout::CancelToken&) -> Status {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return Ok();
  };
  server::Response first;
  std::thread t([&] { first = Post("/pos/pay", "payment_method=cash&payment_amount=1000"); });
  // Waits until the first payment is inside the checkout. Without it the second post could get
  // there first and block this thread, which is the one that sets release further down.
  sales_->WaitEntered(1);

  auto second = Post("/pos/pay", "payment_method=cash&payment_amount=1000");
  EXPECT_TRUE(IsErrorBox(second, "Ya hay un cobro en curso")) << second.body;
  EXPECT_EQ(second.Header("HX-Trigger"), "");
  auto quick = Post("/pos/quickpay?method=other", "");
  EXPECT_TRUE(IsErrorBox(quick, "Ya hay un cobro en curso")) << quick.body;
  // The next customer's items scanned meanwhile are refused, so the clear cannot lose them.
  domain::Product next;
  next.id = "p-next";
  next.name = "Siguiente";
  next.price = money::Amount(50000);
  // Called on the cart directly, without a request: the refusal comes from AddItem itself while
  // the payment runs.
  auto scanned = cart_->AddItem("default", next, 1, {}, {}, "");
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().Message(), "Ya hay un cobro en curso");

  {
    // release is changed under the mutex the waiter checks it with, so the wake-up cannot fall
    // between its check and its sleep.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  t.join();
  EXPECT_NE(first.body.find("alert-success"), std::string::npos);
  ASSERT_EQ(sales_->Commands().size(), 1u);
  ASSERT_TRUE(sales_->Commands()[0].cart);
  EXPECT_EQ(sales_->Commands()[0].cart->items.size(), 1u);  // what was charged, only that
  EXPECT_TRUE(cart_->GetCart("default").items.empty());     // and exactly that was cleared

  // Once it ended the till can sell again.
  sales_->during = nullptr;
  AddLine("p2", 100000);
  EXPECT_NE(Post("/pos/pay", "payment_method=cash&payment_amount=1000").body.find("alert-success"),
            std::string::npos);
}

TEST_F(Pay, ABrowserThatGoesAwayCancelsTheWaitOnTheTerminal) {
  OpenShift();
  AddLine("p1", 100000);
  // WaitFor gives false when its 50 ms pass without a cancel, so the loop goes round until the
  // token is cancelled and then reports a failed payment.
  sales_->during = [](const checkout::CancelToken& cancel) -> Status {
    // A terminal that never answers: only the cancellation ends the wait.
    while (!cancel.WaitFor(std::chrono::milliseconds(50))) {
    }
    return Fail("pago cancelado");
  };
  auto request = server::NewRequest("POST", "/pos/quickpay?method=other");
  request.cancel = std::make_shared<checkout::CancelToken>();
  // A second owner, taken before the request is moved into Serve on the other thread; afterwards
  // request must not be touched here.
  auto token = request.cancel;
  server::Response w;
  std::thread t([&] { w = router_.Serve(std::move(request)); });
  sales_->WaitEntered(1);
  // The addresses are compared, so the checkout has to be handed the request's own token and not
  // another one that nobody cancels.
  EXPECT_EQ(sales_->Tokens().at(0), token.get());
  token->Cancel();
  t.join();
  EXPECT_TRUE(IsErrorBox(w, "pago cancelado")) << w.body;
  EXPECT_EQ(cart_->GetCart("default").items.size(), 1u);
}

class QuickPay : public testing::CheckoutHandlerTest {};

TEST_F(QuickPay, ChargesTheWholeCartWithOneMethodAndRaisesNoEvent) {
  OpenShift();
  AddLine("p1", 120000, 3);
  auto w = Post("/pos/quickpay?method=other", "");
  EXPECT_NE(w.body.find("alert-success"), std::string::npos) << w.body;
  // The posted form raises pos:payment-applied on success; the one-tap sale does not.
  EXPECT_EQ(w.Header("HX-Trigger"), "");
  ASSERT_EQ(sales_->Commands().size(), 1u);
  const auto payments = sales_->Commands()[0].payments;
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0].method, "other");
  // 120000 x 3: the amount comes from the cart, since the request names only the method.
  EXPECT_EQ(payments[0].amount.Value(), 360000);
  EXPECT_EQ(payments[0].reference, "");
  EXPECT_TRUE(cart_->GetCart("default").items.empty());
}

TEST_F(QuickPay, AnswersErrorBoxesWherePayAnswers400) {
  // Empty cart.
  OpenShift();
  EXPECT_TRUE(IsErrorBox(Post("/pos/quickpay?method=other", ""), "Carrito vacío"));
  // No open shift, and a shift that cannot be read.
  AddLine("p1", 100000);
  shifts_->open.reset();
  EXPECT_TRUE(IsErrorBox(Post("/pos/quickpay?method=other", ""), "No hay jornada abierta"));
  OpenShift();
  shifts_->fail = Error("database is locked");
  EXPECT_TRUE(IsErrorBox(Post("/pos/quickpay?method=debit", ""), "No hay jornada abierta"));
  EXPECT_TRUE(sales_->Commands().empty());
  EXPECT_EQ(cart_->GetCart("default").items.size(), 1u);
}

TEST_F(QuickPay, CashAndReferenceMethodsOpenTheirFormsEvenWithoutAShift) {
  AddLine("p1", 100000);
  auto cash = Post("/pos/quickpay?method=cash", "");
  EXPECT_NE(cash.body.find("💵 Pago Efectivo — Total: $1.000"), std::string::npos) << cash.body;
  auto ref = Post("/pos/quickpay?method=transfer", "");
  EXPECT_NE(ref.body.find("🧾 Referencia requerida"), std::string::npos) << ref.body;
  EXPECT_NE(ref.body.find("name=\"payment_method\" value=\"transfer\""), std::string::npos);
  EXPECT_TRUE(sales_->Commands().empty());

  // Confirming either without a shift is the plain 400 the page does not show.
  auto w = Post("/pos/pay", "payment_method=cash&payment_amount=1000&payment_reference=");
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.body, "No hay jornada abierta\n");
}

TEST_F(QuickPay, TakesTheMethodAsSent) {
  OpenShift();
  AddLine("p1", 100000);
  // %20 decodes to a trailing space that is not trimmed. "cash " is therefore not the cash method,
  // no form opens, and the fake checkout receives the name with its space.
  auto w = Post("/pos/quickpay?method=cash%20", "");
  EXPECT_EQ(w.body.find("Pago Efectivo"), std::string::npos) << w.body;
  ASSERT_EQ(sales_->Commands().size(), 1u);
  EXPECT_EQ(sales_->Commands()[0].payments[0].method, "cash ");
}

TEST_F(QuickPay, AFailedChargeKeepsTheCart) {
  OpenShift();
  AddLine("p1", 100000);
  sales_->fail = Error("transbank: rechazado por el pinpad");
  auto w = Post("/pos/quickpay?method=debit", "");
  EXPECT_TRUE(IsErrorBox(w, "transbank: rechazado por el pinpad")) << w.body;
  EXPECT_EQ(cart_->GetCart("default").items.size(), 1u);
}

// A promotion switched off, edited or deleted in the back office while the cart is open moves
// the cart's version: every way of paying from the screen that showed the old total is refused
// with what changed, charges nothing and redraws; a screen showing the new price pays it.
TEST_F(Pay, APaymentFromAScreenShowingAnOlderPriceIsToldWhatChanged) {
  OpenShift();
  struct Case {
    const char* name;
    std::function<void(domain::Promotion&)> change;  // null: deleted
    const char* said;
    int64_t now_pesos;
  };
  // The cart is one line of $4.500, shown at $4.050 with 10 % off. Without the promotion it is
  // 4500 again, and at 50 % it is 2250. Switching off and deleting read the same to the cashier.
  const std::vector<Case> cases = {
      {"switched off", [](domain::Promotion& p) { p.is_active = false; },
       "La promoción 10% Descuento General ya no aplica: el total es ahora $4.500", 4500},
      {"raised to 50 %", [](domain::Promotion& p) { p.value = 50; },
       "La promoción 10% Descuento General cambió: el total es ahora $2.250", 2250},
      {"deleted", nullptr,
       "La promoción 10% Descuento General ya no aplica: el total es ahora $4.500", 4500},
  };
  struct Door {
    const char* name;
    const char* method;  // POST /pos/quickpay?method=... when set, else /pos/pay with `form`
    const char* form;
  };
  // The mixed payment adds up to the old total, 2000 + 2050 = 4050, so its rows are right for the
  // screen that sent them and it is the moved version that gets it refused.
  const std::vector<Door> doors = {
      {"one tap", "debit", ""},
      {"the cash form opened", "cash", ""},
      {"the cash form confirmed", nullptr, "payment_method=cash&payment_amount=5000"},
      {"Pago mixto", nullptr,
       "payment_method=cash&payment_amount=2000&payment_method=debit&payment_amount=2050"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cart_->ClearCart("default");
    promos_->rows.clear();
    domain::Promotion general;
    general.id = "gen";
    general.name = "10% Descuento General";
    general.type = "percentage";
    general.value = 10;
    general.is_active = true;
    promos_->rows.push_back(general);
    AddLine("sandwich", 450000);
    // The version as the screen got it, read before the promotion changes; the payments below send
    // it back as cart_version.
    const std::string shown = std::to_string(cart_->GetCart("default").version);
    // What the back office does, and what the till's promotion cache then tells the carts.
    auto before = std::make_shared<const std::vector<domain::Promotion>>(*promos_->GetActive());
    if (c.change) {
      c.change(promos_->rows[0]);
    } else {
      promos_->rows.clear();
    }
    service::OpenCartRepricing repricing(cart_, engine_, promos_);
    // The one open cart was repriced, which moves its version past the one in shown. Without this
    // step the payments would still carry the current version.
    ASSERT_EQ(repricing.PromotionsChanged(before), 1);

    for (const Door& d : doors) {
      SCOPED_TRACE(d.name);
      server::Response w =
          d.method
              ? Post(std::string("/pos/quickpay?method=") + d.method + "&cart_version=" + shown, "")
              : Post("/pos/pay", std::string(d.form) + "&cart_version=" + shown);
      EXPECT_TRUE(IsErrorBox(w, c.said)) << w.body;
      EXPECT_EQ(w.Header("HX-Trigger"), "{\"pos:cart-stale\":true}");
      EXPECT_TRUE(sales_->Commands().empty());
      EXPECT_EQ(cart_->GetCart("default").items.size(), 1u);
    }
  }
  // Drawn anew, the screen pays what it now shows.
  const std::string now = std::to_string(cart_->GetCart("default").version);
  // The last case deleted the promotion, so the current version stands for $4.500 and debit is
  // charged 4500. This is the first command the fake sees in the whole test.
  server::Response paid = Post("/pos/quickpay?method=debit&cart_version=" + now, "");
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  ASSERT_EQ(sales_->Commands().size(), 1u);
  EXPECT_EQ(sales_->Commands()[0].payments[0].amount, money::Amount::FromPesos(4500));
}

}  // namespace
}  // namespace pos::handler
