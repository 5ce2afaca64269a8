// The payment processors on their own: amounts, change, the terminal rule and ticket numbers.
#include <gtest/gtest.h>

#include "core/checkout/terminal_refusal.h"
#include "domain/payment_catalog.h"
#include "service/sale/checkout_fixture.h"
#include "service/sale/manual_processor.h"
#include "service/sale/terminal_processor.h"

namespace pos::service::testing {
namespace {

using money::Amount;

// Drives the manual and the terminal payment processors without a sale service: CartOf and In
// build a command, Process answers with payments and change or with an error, and the tests
// compare the exact message or the error kind. The manual cases are tables in which an empty error
// text means success. The terminal cases swap the device for a FakeAuthorizer and the charge
// journal for a recorder; both write to one event list, so the order of journal entries and
// terminal calls can be checked. The last tests cover row checks, the map of authorizers and
// ticket numbers.
checkout::Command CartOf(int64_t total_pesos, std::vector<checkout::PaymentInput> payments) {
  checkout::Command cmd;
  cmd.cart = checkout::Cart{};
  checkout::CartItem line;
  line.product_id = "p1";
  line.product_name = "Helado";
  line.quantity = 1;
  // The line is there because a cart without items is refused with "Carrito vacío". It carries no
  // price: the total is set directly, so a case can pick whatever total it needs.
  cmd.cart->items.push_back(line);
  cmd.cart->total = Amount::FromPesos(total_pesos);
  cmd.payments = std::move(payments);
  return cmd;
}

checkout::PaymentInput In(const char* method, int64_t pesos, const char* ref = "") {
  return {method, Amount::FromPesos(pesos), ref};
}

// Change is the sum of the payments less the total, and it must be covered by the cash lines taken
// together. It is then put whole on the last cash line, even when that line is smaller: 1000 + 100
// in cash for 900 gives 200 back, recorded on the line of 100.
TEST(ManualPaymentProcessorTest, AmountsAndChange) {
  struct Case {
    const char* name;
    int64_t total;
    std::vector<checkout::PaymentInput> payments;
    const char* error;               // empty: succeeds
    // Read only when the case succeeds, with one entry per payment in the same order; refused
    // cases leave it empty.
    std::vector<int64_t> change_on;  // change given per payment, pesos
    int64_t change;
  };
  // Three refusals look alike but differ. With no cash line there is nothing to give change from.
  // With a cash line that is too small, the message names both amounts: 1000 + 5000 for 2200
  // leaves 3800 against 1000 in cash. A cash line of 0 still counts as a cash line, so 7200 by
  // card for 720 gets the second message, with $0. The limit is inclusive: 3200 paid for 2200
  // returns 1000, all the cash there is. A negative row lowers the sum, so 1500 - 300 meets 1200
  // exactly.
  const Case cases[] = {
      {"cash with change", 1200, {In("cash", 1500)}, "", {300}, 300},
      {"two cash: the last carries it",
       1200,
       {In("cash", 1000), In("cash", 500)},
       "",
       {0, 300},
       300},
      {"cash first, card second", 1200, {In("cash", 500), In("debit", 1000)}, "", {300, 0}, 300},
      {"exact card", 1200, {In("debit", 1200)}, "", {0}, 0},
      {"total 0 without payments", 0, {}, "", {}, 0},
      {"card over the total without cash",
       1200,
       {In("debit", 1500)},
       "el pago excede el total y no hay efectivo para dar vuelto",
       {},
       0},
      {"two cards over the total",
       1200,
       {In("debit", 700), In("credit", 700)},
       "el pago excede el total y no hay efectivo para dar vuelto",
       {},
       0},
      {"cash smaller than the change a card excess leaves",
       2200,
       {In("cash", 1000), In("debit", 5000)},
       "El vuelto ($3.800) supera el efectivo recibido ($1.000)",
       {},
       0},
      {"a cash line of 0 gives no change",
       720,
       {In("debit", 7200), In("cash", 0)},
       "El vuelto ($6.480) supera el efectivo recibido ($0)",
       {},
       0},
      {"the change is the whole cash received",
       2200,
       {In("debit", 1200), In("cash", 1000), In("debit", 1000)},
       "",
       {0, 1000, 0},
       1000},
      {"two cash lines together cover the change",
       900,
       {In("cash", 1000), In("cash", 100)},
       "",
       {0, 200},
       200},
      {"payments past the sale ceiling together",
       1200,
       {In("cash", 600'000'000), In("cash", 600'000'000)},
       "Monto recibido fuera de rango",
       {},
       0},
      {"short", 1200, {In("cash", 1000)}, "Pago insuficiente: faltan $200", {}, 0},
      {"negative amounts are added as entered",
       1200,
       {In("cash", 1500), In("other", -300)},
       "",
       {0, 0},
       0},
  };
  ManualPaymentProcessor p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = p.Process(checkout::CancelToken::Never(), CartOf(c.total, c.payments));
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      // The sizes must match before the loop indexes both lists, so this is an assertion that ends
      // the test.
      ASSERT_EQ(r->payments.size(), c.change_on.size());
      for (size_t i = 0; i < c.change_on.size(); ++i) {
        EXPECT_EQ(r->payments[i].change_given, Amount::FromPesos(c.change_on[i])) << i;
        // The stored amount stays what was tendered; change is reported beside it and is not
        // subtracted from it.
        EXPECT_EQ(r->payments[i].amount, c.payments[i].amount);
      }
      EXPECT_EQ(r->change, Amount::FromPesos(c.change));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
}

// Change past the largest note is an amount mistyped unless the cashier confirmed it: the
// command says so, and nothing else lets it through.
TEST(ManualPaymentProcessorTest, ChangePastTheLargestNoteNeedsConfirming) {
  struct Case {
    const char* name;
    int64_t total;
    std::vector<checkout::PaymentInput> payments;
    bool confirmed;
    const char* error;  // empty: succeeds
  };
  // The limit is 20000 and is itself allowed: 21080 for 1080 returns 20000 and passes, 21081
  // returns 20001 and needs confirming. It applies to the change, not to the cash: 4000 by card
  // and 30000 in cash for 5000 return 29000. The last case is confirmed and still fails, because
  // confirming does not supply the cash that change must come from.
  const Case cases[] = {
      {"change of the largest note", 1080, {In("cash", 21080)}, false, ""},
      {"one peso past it",
       1080,
       {In("cash", 21081)},
       false,
       "El vuelto sería $20.001: confirme el monto recibido"},
      {"one peso past it, confirmed", 1080, {In("cash", 21081)}, true, ""},
      {"two amounts run together",
       1080,
       {In("cash", 108020000)},
       false,
       "El vuelto sería $108.018.920: confirme el monto recibido"},
      {"two amounts run together, confirmed", 1080, {In("cash", 108020000)}, true, ""},
      {"a card row with the cash",
       5000,
       {In("debit", 4000), In("cash", 30000)},
       false,
       "El vuelto sería $29.000: confirme el monto recibido"},
      {"a change the cash cannot give is refused first",
       1000,
       {In("debit", 30000)},
       true,
       "el pago excede el total y no hay efectivo para dar vuelto"},
  };
  ManualPaymentProcessor p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checkout::Command cmd = CartOf(c.total, c.payments);
    // The confirmation travels in the command, so it is set per case after CartOf has built the
    // rest.
    cmd.change_confirmed = c.confirmed;
    auto r = p.Process(checkout::CancelToken::Never(), cmd);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
}

// Three inputs that must come back as errors: a command whose cart was never set, a cart with no
// lines, and payments whose sum does not fit in 64 bits.
TEST(ManualPaymentProcessorTest, RefusesMissingCartsAndOverflowingSums) {
  ManualPaymentProcessor p;
  checkout::Command none;
  EXPECT_EQ(p.Process(checkout::CancelToken::Never(), none).error().Message(),
            "No hay carrito que cobrar");
  checkout::Command empty;
  empty.cart = checkout::Cart{};
  EXPECT_EQ(p.Process(checkout::CancelToken::Never(), empty).error().Message(), "Carrito vacío");

  auto huge = CartOf(1, {In("cash", 1), In("cash", 1)});
  // Set through the raw constructor, since the point is the largest value the amount can hold;
  // adding the second payment then overflows. The total of 1 plays no part in the refusal.
  huge.payments[0].amount = Amount(INT64_MAX);
  auto r = p.Process(checkout::CancelToken::Never(), huge);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(checkout::ErrAmountOverflow()));
}

// The debit row starts with the typed reference "typed". A terminal answer that has a reference
// replaces it, while an empty answer leaves it in place, and the terminal's kind is filled in
// either way.
TEST(TerminalPaymentProcessorTest, TerminalAnswerFillsThePayment) {
  struct Case {
    const char* name;
    checkout::AuthorizationResult answer;
    const char* reference;
    size_t voucher_lines;
    const char* terminal;
  };
  const Case cases[] = {
      {"full answer", {"AUTH-5", {"linea 1", "linea 2"}, "transbank"}, "AUTH-5", 2, "transbank"},
      {"empty answer keeps the typed reference, kind from the method", {}, "typed", 0, "transbank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied so that the lambda can hold the answer by value and return it whenever the authorizer
    // is called.
    auto answer = c.answer;
    auto tbk = std::make_shared<FakeAuthorizer>(
        "transbank",
        [answer](const checkout::AuthorizationRequest&)
            -> pos::Result<checkout::AuthorizationResult> { return answer; });
    // The injected clock makes the ticket number below predictable.
    auto p = NewTerminalPaymentProcessor(nullptr, {tbk}, [] { return TillTime(); });
    auto r = p->Process(checkout::CancelToken::Never(),
                        CartOf(1200, {In("cash", 200), In("debit", 1000, "typed")}));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->payments[0].terminal, "");
    EXPECT_EQ(r->payments[1].reference, c.reference);
    EXPECT_EQ(r->payments[1].voucher.size(), c.voucher_lines);
    EXPECT_EQ(r->payments[1].terminal, c.terminal);
    // The cash row is not sent to a terminal, so the debit row is the first call although it is
    // the second payment.
    EXPECT_EQ(tbk->Calls()[0].ticket, "134511");
  }
}

// Records what the processor writes down, and in which order against the terminal's calls.
class RecordingJournal : public checkout::ChargeJournal {
 public:
  // Keeps a reference to the caller's list, which must outlive the journal. The test and its fake
  // terminal append to or read the same list, which is what makes the order between them visible.
  explicit RecordingJournal(std::vector<std::string>& events, bool fail_asking = false)
      : events_(events), fail_asking_(fail_asking) {}
  Status Asking(const checkout::AskedCharge& c) override {
    // Fails before recording, so a refused entry leaves no trace in the list.
    if (fail_asking_) return Fail("disco lleno");
    events_.push_back("asking " + c.method + " " + c.amount.CLPString());
    return Ok();
  }
  Status Answered(const std::string&, checkout::ChargeAnswer answer,
                  const std::string& reference) override {
    // Indexed by the numeric value of ChargeAnswer, so the names must stay in the order of that
    // enum.
    static const char* names[] = {"approved", "refused", "unsold"};
    events_.push_back(std::string(names[static_cast<int>(answer)]) + " " + reference);
    return Ok();
  }
  // Listing and settling unsold charges play no part in these tests; both calls succeed without
  // recording anything.
  pos::Result<std::vector<checkout::UnsoldCharge>> Unsold() override { return {}; }
  Status DealtWith(const std::string&, std::string_view, const std::string&, const Time&) override {
    return Ok();
  }

 private:
  std::vector<std::string>& events_;
  bool fail_asking_;
};

// Every charge is written down before its terminal hears of it, and its answer after: a refusal
// closes it, a read that did not complete leaves it unsold, and a later row's failure (or a sale
// not stored) turns the charges already approved unsold.
TEST(TerminalPaymentProcessorTest, EveryChargeIsWrittenDownBeforeItsTerminalIsAsked) {
  std::vector<std::string> events;
  // Adds the terminal's own entry at the moment it is called, between the journal's "asking" and
  // its answer.
  auto answer = [&events](checkout::AuthorizationRequest req,
                          pos::Result<checkout::AuthorizationResult> a) {
    events.push_back("terminal " + req.payment.method);
    return a;
  };
  auto tbk =
      std::make_shared<FakeAuthorizer>("transbank", [&](const checkout::AuthorizationRequest& req) {
        // Credit ends as an incomplete charge and every other method is approved as A1, so the
        // order of the rows decides what was already charged when the failure comes.
        if (req.payment.method == "credit") {
          return answer(req, Fail(checkout::IncompleteCharge(
                                 "se perdió la comunicación con el pinpad", req.payment.amount)));
        }
        return answer(req, checkout::AuthorizationResult{"A1", {}, "transbank"});
      });
  auto p = NewTerminalPaymentProcessor(nullptr, {tbk}, [] { return TillTime(); });
  p->SetChargeJournal(std::make_shared<RecordingJournal>(events));

  auto r = p->Process(checkout::CancelToken::Never(),
                      CartOf(1200, {In("debit", 500), In("credit", 700)}));
  ASSERT_FALSE(r);
  // The message has to tell the cashier both things: which charge did not complete, and which
  // approved one has to be voided by hand, with its amount and authorization code.
  EXPECT_EQ(r.error().Message(),
            "No se completó el cobro: se perdió la comunicación con el pinpad ($700) (cobro ya "
            "autorizado sin venta guardada, anúlelo en la terminal: Débito $500 código de "
            "autorización A1)");
  // Debit runs its full cycle before credit is asked. The credit entry is "unsold " with nothing
  // after it because no authorization came back; "unsold A1" follows, when the failure of the
  // second row undoes the first.
  EXPECT_EQ(events, (std::vector<std::string>{"asking debit $500", "terminal debit", "approved A1",
                                              "asking credit $700", "terminal credit", "unsold ",
                                              "unsold A1"}));

  events.clear();
  auto ok = p->Process(checkout::CancelToken::Never(), CartOf(500, {In("debit", 500)}));
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_FALSE(ok->payments[0].charge_id.empty());
  // Process alone leaves the charge approved. The caller reports a failed store by handing back
  // the same result, and only then does the charge become unsold.
  p->SaleNotStored(*ok);
  EXPECT_EQ(events, (std::vector<std::string>{"asking debit $500", "terminal debit", "approved A1",
                                              "unsold A1"}));

  // A charge that cannot be written down is not asked.
  events.clear();
  p->SetChargeJournal(std::make_shared<RecordingJournal>(events, true));
  auto unwritten = p->Process(checkout::CancelToken::Never(), CartOf(500, {In("debit", 500)}));
  ASSERT_FALSE(unwritten);
  EXPECT_EQ(unwritten.error().Message(),
            "No se cobró con Débito: el cobro no se pudo anotar antes de pedirlo a la terminal");
  // An empty list proves two things: the journal recorded nothing, and the terminal was not
  // called, since its lambda would have added "terminal debit".
  EXPECT_TRUE(events.empty());
}

// What a row must be for this processor to take it, known before any terminal: its terminal
// configured here, and at least $1 on a terminal.
TEST(TerminalPaymentProcessorTest, RowsItCannotTakeAreKnownBeforeCharging) {
  // The QR module files its method whether or not its integration is on.
  domain::RegisterPaymentMethod(domain::MercadoPagoQRPaymentMethod());
  auto p = NewTerminalPaymentProcessor(nullptr, {FakeAuthorizer::Approving("transbank", "A")});
  // One peso is the smallest amount a terminal row may have. Cash may be 0 because the minimum
  // holds only for rows that go to a terminal.
  EXPECT_TRUE(p->CheckRow(In("debit", 1)));
  EXPECT_TRUE(p->CheckRow(In("cash", 0)));
  const Status zero = p->CheckRow(In("debit", 0));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Message(),
            "Monto inválido para Débito ($0): un cobro en la terminal es de al menos $1");
  // The amount is valid here, so the refusal comes from the method: it is registered, but the only
  // authorizer given is "transbank".
  const Status qr = p->CheckRow(In("mercadopago_qr", 1000));
  ASSERT_FALSE(qr);
  EXPECT_EQ(qr.error().Message(),
            "El medio de pago \"Mercado Pago QR\" requiere su terminal, pero no hay integración "
            "configurada en esta caja");
  // Gives the same verdict from the method alone, before there is an amount. Credit passes because
  // "transbank" serves it as well as debit.
  const Status qr_method = p->CheckMethod("mercadopago_qr");
  EXPECT_FALSE(qr_method);
  const Status credit = p->CheckMethod("credit");
  EXPECT_TRUE(credit);
}

// Four pointers go in and two entries come out: the null one is skipped, and of two authorizers of
// the same kind the later one replaces the earlier.
TEST(TerminalPaymentProcessorTest, AuthorizersAreKeyedByTheirKind) {
  auto first = FakeAuthorizer::Approving("transbank", "A");
  auto second = FakeAuthorizer::Approving("transbank", "B");
  auto qr = FakeAuthorizer::Approving("mpago_qr", "Q");
  auto p = NewTerminalPaymentProcessor(nullptr, {first, nullptr, qr, second});
  ASSERT_EQ(p->Authorizers().size(), 2u);
  EXPECT_EQ(p->Authorizers().at("transbank"), second);
  EXPECT_EQ(p->Authorizers().at("mpago_qr"), qr);
}

// Index 0 gives the local time as HHMMSS, so 14:03:27 is 140327. For the other indexes tested, the
// last digit of the seconds gives way to the last digit of the index: 2 gives 140322 and 13 gives
// 140323. Midnight keeps its leading zeros, so the number stays six digits long.
TEST(TerminalPaymentProcessorTest, TicketNumbers) {
  const Time t = Time::FromCivil({2026, 3, 4, 14, 3, 27, 0}, -3 * 3600, "-03");
  EXPECT_EQ(TicketNumber(t, 0), "140327");
  EXPECT_EQ(TicketNumber(t, 2), "140322");
  EXPECT_EQ(TicketNumber(t, 13), "140323");
  EXPECT_EQ(TicketNumber(Time::FromCivil({2026, 3, 4, 0, 0, 5, 0}, 0, "UTC"), 0), "000005");
}

}  // namespace
}  // namespace pos::service::testing
