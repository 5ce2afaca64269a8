// The whole road of a sale on real database files: price, charge (fake terminals), store,
// hooks, and every way it can stop without storing half a sale.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "base/log.h"
#include "domain/payment_catalog.h"
#include "repository/sqlite/outbox_repository.h"
#include "service/cart/cart_service.h"
#include "service/cart/snapshot.h"
#include "service/sale/checkout_fixture.h"

namespace pos::service::testing {
namespace {

using money::Amount;

// Notes the sale's id before it fails, so a test can tell a hook that ran and failed from one that
// wasn't called. An empty fail_with makes it succeed.
class HookRecorder : public checkout::PostCheckoutHook {
 public:
  explicit HookRecorder(std::string fail_with = "") : fail_with_(std::move(fail_with)) {}
  Status AfterCheckout(const checkout::FinalizeRequest&, const checkout::Result& r) override {
    sales.push_back(r.sale.id);
    if (!fail_with_.empty()) return Fail(fail_with_);
    return Ok();
  }
  std::vector<std::string> sales;

 private:
  std::string fail_with_;
};

class CheckoutFlowTest : public CheckoutTest {
 protected:
  // Runs with a token that never cancels and hands back the result unchecked, since many tests
  // expect a refusal.
  pos::Result<checkout::Result> Run(const checkout::Command& cmd) {
    return checkout_->Checkout(checkout::CancelToken::Never(), cmd);
  }
};

TEST_F(CheckoutFlowTest, CashWithChangeIsStoredWithItsEvent) {
  auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("cash", 1500)}));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->change, Amount::FromPesos(300));
  EXPECT_EQ(r->folio_number, 1);

  auto stored = sales_->GetSale(r->sale.id);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->folio_number, 1);
  EXPECT_EQ(stored->total, Amount::FromPesos(1200));
  EXPECT_EQ(stored->terminal_id, "T1");
  EXPECT_EQ(stored->branch_name, "Sucursal Centro");
  ASSERT_EQ(stored->payments.size(), 1u);
  // The row keeps the cash handed over, 1500, with the 300 given back beside it; the sale's total
  // of 1200 is the difference.
  EXPECT_EQ(stored->payments[0].amount, Amount::FromPesos(1500));
  EXPECT_EQ(stored->payments[0].change_given, Amount::FromPesos(300));

  sqlite::OutboxRepository outbox(tx_db_);
  auto events = outbox.GetPending(10);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].event_type, "sale_completed");
  EXPECT_EQ((*events)[0].aggregate_id, r->sale.id);
  // Amounts go into the payload in hundredths of a peso, so 300 pesos read 30000.
  EXPECT_NE((*events)[0].payload.find(R"("change_given":30000)"), std::string::npos);
  EXPECT_EQ(sales_->PeekNextFolio(), 2);
}

TEST_F(CheckoutFlowTest, ReferencePaymentKeepsTheTypedReference) {
  // Two units at 600 are paid to the peso, so no change is due and the typed text must reach the
  // stored row untouched.
  auto r = Run(Command({Line("p1", "Torta", 600, 2)}, {Pay("other", 1200, "TRF-123")}));
  ASSERT_TRUE(r) << r.error().Message();
  auto stored = sales_->GetSale(r->sale.id);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->payments.size(), 1u);
  EXPECT_EQ(stored->payments[0].method, "other");
  EXPECT_EQ(stored->payments[0].reference, "TRF-123");
  EXPECT_EQ(stored->payments[0].change_given, Amount());
  EXPECT_EQ(r->change, Amount());
}

TEST_F(CheckoutFlowTest, SplitPaymentsCashCarriesTheChangeAndTheCardItsCode) {
  auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-1");
  Build({tbk});
  // The payments add up to 1500 for a total of 1200. The 300 over fits in the 500 of cash, so it
  // is allowed as change.
  auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("cash", 500), Pay("debit", 1000)}));
  ASSERT_TRUE(r) << r.error().Message();

  ASSERT_EQ(tbk->Calls().size(), 1u);
  const auto call = tbk->Calls()[0];
  // The card is charged its whole row; the change comes off the cash, not the charge.
  EXPECT_EQ(call.payment.amount, Amount::FromPesos(1000));
  EXPECT_EQ(call.ticket, "134511");  // second payment: last digit is its position
  // Command leaves the totals blank, so this shows that pricing ran before the terminal was asked.
  EXPECT_EQ(call.command.cart->total, Amount::FromPesos(1200));

  auto stored = sales_->GetSale(r->sale.id);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->payments.size(), 2u);
  EXPECT_EQ(stored->payments[0].method, "cash");
  EXPECT_EQ(stored->payments[0].change_given, Amount::FromPesos(300));
  EXPECT_EQ(stored->payments[1].method, "debit");
  EXPECT_EQ(stored->payments[1].reference, "AUTH-1");
  EXPECT_EQ(stored->payments[1].change_given, Amount());
}

// Change is handed out in cash only: a card excess larger than the cash received is refused
// before the terminal is asked, and uses no folio; so is a row that pays nothing.
TEST_F(CheckoutFlowTest, ChangeBeyondTheCashIsRefusedBeforeAnyCharge) {
  // The sale is 1200 in each case. A card for 1500 leaves 300 to give back with no cash at all;
  // cash of 100 with the same card makes 1600, and the 400 of change is more than the 100
  // received.
  struct Case {
    const char* name;
    std::vector<checkout::PaymentInput> payments;
    const char* error;
  } cases[] = {
      {"card only",
       {Pay("debit", 1500)},
       "el pago excede el total y no hay efectivo para dar vuelto"},
      {"less cash than change",
       {Pay("cash", 100), Pay("debit", 1500)},
       "El vuelto ($400) supera el efectivo recibido ($100)"},
      // A row of $0 pays nothing, whatever its method: refused as such.
      {"a cash line of 0",
       {Pay("debit", 1500), Pay("cash", 0)},
       "El pago con Efectivo es de $0: escriba el monto o quite la fila"},
      {"a debit line of 0 beside the cash that pays",
       {Pay("debit", 0), Pay("cash", 1500)},
       "El pago con Débito es de $0: escriba el monto o quite la fila"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh terminal per case keeps its list of calls to that case alone; Build is needed for
    // the orchestrator to use it.
    auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-1");
    Build({tbk});
    auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, c.payments));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_TRUE(tbk->Calls().empty());
    EXPECT_EQ(SaleRows(), 0);
    EXPECT_EQ(sales_->PeekNextFolio(), 1);
  }
}

// A sale the till would not store is refused before any terminal is asked, in the words the
// finalizer gives it, and without a charge to reverse: nothing is stored and no folio is used,
// whatever pays for it. A line's data as master data held it once (a price below $0, a tax rate
// past 100 %) is the way a shop meets it.
TEST_F(CheckoutFlowTest, ASaleTheTillWouldNotStoreIsRefusedBeforeAnyCharge) {
  // The card amounts match the sums exactly, 720 less 5 is 715 and 720 plus 500 is 1220, so the
  // refusal can't come from the money being short or over.
  auto bottle = Line("p2", "Empanada de Pino", -5, 1);
  auto taxed = Line("p3", "Bebida", 500, 1);
  // One past the top rate of 10000, which stands for 100 %.
  taxed.tax_rate = 10001;
  struct Case {
    const char* name;
    checkout::CartItem line;
    const char* method;
    int64_t pay;
    const char* error;
  } cases[] = {
      {"a negative price, by card", bottle, "debit", 715,
       "La venta no se registró: el precio de \"Empanada de Pino\" es negativo (-$5)"},
      {"a negative price, in cash", bottle, "cash", 1000,
       "La venta no se registró: el precio de \"Empanada de Pino\" es negativo (-$5)"},
      {"a tax rate past 100 %, by card", taxed, "credit", 1220,
       "La venta no se registró: la línea \"Bebida\": la tasa de impuesto 10.001 está fuera de "
       "rango (de 0 a 10.000, es decir de 0 % a 100 %)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-1");
    Build({tbk});
    log::Capture logs;
    auto r = Run(Command({Line("p1", "Helado", 720, 1), c.line}, {Pay(c.method, c.pay)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_TRUE(tbk->Calls().empty());
    EXPECT_EQ(SaleRows(), 0);
    EXPECT_EQ(sales_->PeekNextFolio(), 1);
    EXPECT_TRUE(logs.Contains("venta rechazada antes del cobro")) << logs.Text();
  }
}

TEST_F(CheckoutFlowTest, APaymentWithoutAMethodIsRefused) {
  // Blanks alone count as no method, with the same message as an empty one.
  for (const char* method : {"", "  "}) {
    auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay(method, 1200)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "método de pago requerido");
  }
  EXPECT_EQ(SaleRows(), 0);
  EXPECT_EQ(sales_->PeekNextFolio(), 1);
}

// Only what the shop offers can be stored as the way a sale was paid.
TEST_F(CheckoutFlowTest, AMethodTheCatalogueDoesNotOfferIsRefused) {
  // The catalogue is shared by the whole process. Its entries are copied here and put back at the
  // end, so the tests that follow don't meet cheque or vale.
  const auto offered = domain::PaymentMethods();
  // Copied from the entry for other, cheque keeps that entry's label, which is why its refusal
  // speaks of Otro.
  domain::PaymentMethodInfo retired = domain::LookupPaymentMethod("other");
  retired.method = "cheque";
  retired.is_active = false;
  domain::RegisterPaymentMethod(retired);
  auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-1");
  Build({tbk});
  retired.method = "vale";
  retired.label = "Vale Vista";
  retired.is_active = true;
  domain::RegisterPaymentMethod(retired);
  // Deleted from the catalogue since: its label is still known.
  auto without_vale = domain::PaymentMethods();
  std::erase_if(without_vale, [](const auto& e) { return e.method == "vale"; });
  // Cheque stays in the list but inactive, while vale is gone from it. Both are refused as no
  // longer available, not as unknown.
  without_vale.push_back(domain::LookupPaymentMethod("cheque"));
  domain::ResetPaymentMethodCatalog(without_vale);
  const struct {
    const char* method;
    const char* said;
  } cases[] = {
      {"bitcoin", "método de pago no válido"},
      {"<img src=x>", "método de pago no válido"},
      {"Cash", "método de pago no válido"},
      {"cash ", "método de pago no válido"},
      {"cheque", "El medio de pago \"Otro\" ya no está disponible: elija otro"},
      {"vale", "El medio de pago \"Vale Vista\" ya no está disponible: elija otro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // A valid debit row comes first, so a check made row by row would already have charged it; the
    // empty list of calls shows that the whole list is checked beforehand.
    auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("debit", 600), Pay(c.method, 600)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.said);
  }
  EXPECT_TRUE(tbk->Calls().empty());  // refused before any terminal was asked
  EXPECT_EQ(SaleRows(), 0);
  EXPECT_EQ(sales_->PeekNextFolio(), 1);
  domain::ResetPaymentMethodCatalog(offered);
}

TEST_F(CheckoutFlowTest, SalesPastTheCeilingsAreRefusedBeforeAnyCharge) {
  auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-1");
  Build({tbk});
  struct Case {
    const char* name;
    checkout::CartItem line;
    const char* error;
  };
  // The first line is one unit over. The second keeps to 100.000 units, which passes the limit per
  // line, and goes over by its amount: 10.001 times 100.000 is 1.000.100.000.
  const Case cases[] = {
      {"units", Line("p1", "Helado", 1, 100001),
       "La cantidad de \"Helado\" supera el máximo de 100.000 unidades por línea"},
      {"amount", Line("p1", "Helado", 10001, 100000),
       "El total de la venta supera el máximo de $1.000.000.000"},
      {"the 10^14 units of old", Line("p1", "Helado", 1, 100000000000000),
       "La cantidad de \"Helado\" supera el máximo de 100.000 unidades por línea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(Command({c.line}, {Pay("debit", 1000)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
  }
  // No payment takes in more than the ceiling, whatever route built the command: two such
  // payments would overflow their sum and the change.
  for (const auto& payments :
       {std::vector<checkout::PaymentInput>{Pay("cash", 1000000001)},
        std::vector<checkout::PaymentInput>{Pay("debit", 500), Pay("cash", 1000000001)}}) {
    // The amount is one peso over the ceiling, first alone and then behind a valid card row, which
    // must not be charged either.
    auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, payments));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "Monto recibido fuera de rango");
  }
  EXPECT_TRUE(tbk->Calls().empty());
  EXPECT_EQ(SaleRows(), 0);

  // The ceilings themselves still sell.
  auto top = Run(Command({Line("p1", "Helado", 10000, 100000)}, {Pay("cash", 1000000000)}));
  ASSERT_TRUE(top) << top.error().Message();
}

// The sale's note and each typed reference stop at 2.000 characters, whatever door built the
// command: refused before any terminal is asked, with nothing stored.
TEST_F(CheckoutFlowTest, NotesAndReferencesPastTheBoundAreRefusedBeforeAnyCharge) {
  auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-1");
  Build({tbk});
  struct Case {
    const char* name;
    std::string notes;
    std::string reference;  // of the second payment, after a card
    const char* error;
  };
  // Exactly at the bound: one more character is refused below, while this length is sold and must
  // come back uncut.
  const std::string longest(2000, 'x');
  const Case cases[] = {
      {"note", longest + "x", "", "la nota supera el máximo de 2.000 caracteres"},
      {"reference", "", longest + "x", "la referencia supera el máximo de 2.000 caracteres"},
      {"10 KB reference", "", std::string(10 * 1024, 'r'),
       "la referencia supera el máximo de 2.000 caracteres"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The card row comes first and the two rows make up the 1200, so only the text can be at
    // fault, and a late check would show up as a call to the terminal.
    auto cmd = Command({Line("p1", "Helado", 1200, 1)},
                       {Pay("debit", 200), Pay("other", 1000, c.reference)});
    cmd.notes = c.notes;
    auto r = Run(cmd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
  }
  EXPECT_TRUE(tbk->Calls().empty());
  EXPECT_EQ(SaleRows(), 0);

  auto cmd = Command({Line("p1", "Helado", 1200, 1)}, {Pay("other", 1200, longest)});
  cmd.notes = longest;
  auto r = Run(cmd);
  ASSERT_TRUE(r) << r.error().Message();
  auto stored = sales_->GetSale(r->sale.id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->notes, longest);
  ASSERT_EQ(stored->payments.size(), 1u);
  EXPECT_EQ(stored->payments[0].reference, longest);
}

// A composite line short of a step its preparation requires is no product to sell: refused by
// name before any terminal is asked, with nothing stored and no folio taken; made, it sells.
TEST_F(CheckoutFlowTest, ACupWithoutItsBaseIsRefusedBeforeAnyCharge) {
  auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-1");
  Build({tbk});
  checkout::CartItem cup = Line("vaso", "Vaso Grande", 4500, 1);
  cup.is_composite = true;
  // The requirement is on step 0. The topping sits in step 1, so it doesn't count towards it; the
  // base added later leaves step_index at its default and does.
  cup.required_steps = {{0, 1}};
  checkout::CartChild topping;
  topping.product_id = "manjar";
  topping.product_name = "Manjar";
  topping.category_role = "addon";
  topping.step_index = 1;
  cup.children = {topping};
  auto r = Run(Command({Line("p1", "Agua", 1000, 1), cup}, {Pay("debit", 5500)}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Completa la preparación de Vaso Grande antes de cobrar");
  EXPECT_TRUE(tbk->Calls().empty());
  EXPECT_EQ(SaleRows(), 0);
  EXPECT_EQ(sales_->PeekNextFolio(), 1);

  checkout::CartChild base;
  base.product_id = "crema";
  base.product_name = "Crema";
  base.category_role = "base";
  cup.children.push_back(base);
  // The children carry no price, so the cup is still 4500 and the same 5500 pays for it with the
  // water.
  auto sold = Run(Command({Line("p1", "Agua", 1000, 1), cup}, {Pay("debit", 5500)}));
  ASSERT_TRUE(sold) << sold.error().Message();
  // The refused attempt took no number.
  EXPECT_EQ(sold->folio_number, 1);
}

// A card payment waits on the terminal while the next customer's items are scanned: they must be
// refused, and the clear after the sale must remove exactly the lines that were charged.
TEST_F(CheckoutFlowTest, TheCartIsLockedWhileItsPaymentWaitsOnTheTerminal) {
  // The first promise tells the test that the terminal has been asked, and the second lets it
  // answer. The future is shared because the lambda holding it goes into a std::function, which
  // needs something it can copy.
  std::promise<void> reached, release;
  std::shared_future<void> released = release.get_future().share();
  auto tbk = std::make_shared<FakeAuthorizer>(
      "transbank",
      [&reached, released](
          const checkout::AuthorizationRequest&) -> pos::Result<checkout::AuthorizationResult> {
        // A promise can be set once only, so this terminal can serve a single request.
        reached.set_value();
        // The wait has a limit, so a release that never comes turns into a refused payment and not
        // a hang.
        if (released.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
          return Fail("never released");
        }
        return checkout::AuthorizationResult{"AUTH-7", {}, "transbank"};
      });
  Build({tbk});
  CartService carts;
  domain::Product helado;
  helado.id = "p1";
  helado.name = "Helado";
  helado.price = Amount::FromPesos(1200);
  helado.tax_rate = 1900;
  domain::Product cafe = helado;
  cafe.id = "p2";
  cafe.name = "Café";
  ASSERT_TRUE(carts.AddItem("default", helado, 2, {}, {}, ""));

  // The paying request, as the till runs it: hold the cart, charge what it holds, clear it.
  pos::Result<checkout::Result> sold = Fail("not run");
  std::thread paying([&] {
    // The guard holds the cart from before the snapshot until after the charge. Without that order
    // a scan between the two could change lines already being paid.
    CheckoutGuard guard(carts, "default");
    ASSERT_TRUE(guard.Held());
    checkout::Command cmd;
    cmd.session_id = "default";
    cmd.shift_id = "shift-1";
    cmd.cashier_id = "cashier-1";
    cmd.cart = SnapshotCart(carts.GetCart("default"));
    cmd.payments = {Pay("debit", 2400)};
    sold = checkout_->Checkout(checkout::CancelToken::Never(), cmd);
    // Sold has to be called for the cart to be emptied; without it the guard only unlocks, as the
    // next test shows.
    if (sold) guard.Sold();
  });
  // From here on the payment is known to be waiting in the terminal, so the refusals below come
  // from the lock and not from luck of timing.
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  // Meanwhile, on the till: every change is refused and the cart stays as it is charged.
  auto added = carts.AddItem("default", cafe, 1, {}, {}, "");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().Message(), "Ya hay un cobro en curso");
  EXPECT_FALSE(carts.UpdateQuantity("default", 0, 5));
  EXPECT_FALSE(carts.ClearCart("default"));
  Cart held = carts.GetCart("default");
  ASSERT_EQ(held.items.size(), 1u);
  EXPECT_EQ(held.items[0].quantity, 2);

  release.set_value();
  // The result is written by the other thread and may be read only after the join.
  paying.join();
  ASSERT_TRUE(sold) << sold.error().Message();
  EXPECT_TRUE(carts.GetCart("default").items.empty());
  auto stored = sales_->GetSale(sold->sale.id);
  ASSERT_TRUE(stored) << stored.error().Message();
  ASSERT_EQ(stored->items.size(), 1u);
  EXPECT_EQ(stored->items[0].product_id, "p1");
  EXPECT_EQ(stored->items[0].quantity, 2);
  // The next customer's first scan goes through at once.
  EXPECT_TRUE(carts.AddItem("default", cafe, 1, {}, {}, ""));
}

TEST_F(CheckoutFlowTest, AFailedPaymentLeavesTheCartAsItWasAndUnlocked) {
  auto tbk = FakeAuthorizer::Refusing("transbank", "tarjeta rechazada");
  Build({tbk});
  CartService carts;
  domain::Product helado;
  helado.id = "p1";
  helado.name = "Helado";
  helado.price = Amount::FromPesos(1200);
  ASSERT_TRUE(carts.AddItem("default", helado, 2, {}, {}, ""));
  {
    // The braces matter: the guard must be gone before the cart is looked at. It ends without
    // Sold, so the lock goes and the lines stay.
    CheckoutGuard guard(carts, "default");
    checkout::Command cmd = Command({}, {Pay("debit", 2400)});
    cmd.cart = SnapshotCart(carts.GetCart("default"));
    auto r = checkout_->Checkout(checkout::CancelToken::Never(), cmd);
    ASSERT_FALSE(r);
  }
  ASSERT_EQ(carts.GetCart("default").items.size(), 1u);
  EXPECT_EQ(carts.GetCart("default").items[0].quantity, 2);
  EXPECT_TRUE(carts.UpdateQuantity("default", 0, 3));
  EXPECT_EQ(SaleRows(), 0);
}

TEST_F(CheckoutFlowTest, TerminalRefusalStoresNothingAndNamesTheEarlierCharge) {
  // The first terminal approves and the second refuses, which leaves an approved charge with no
  // sale. The error and the log must both carry AUTH-9, since that is what is needed to undo the
  // charge.
  auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-9");
  auto point = FakeAuthorizer::Refusing("mpago", "pago no aprobado (rejected)");
  Build({tbk, point});
  log::Capture logs;
  auto r = Run(
      Command({Line("p1", "Helado", 1200, 1)}, {Pay("debit", 600, "v-1"), Pay(kPointMethod, 600)}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("autorización mpago: pago no aprobado (rejected)"))
      << r.error().Message();
  EXPECT_NE(r.error().Message().find("AUTH-9"), std::string::npos) << r.error().Message();
  EXPECT_EQ(tbk->Calls().size(), 1u);
  EXPECT_EQ(point->Calls().size(), 1u);
  // The refused request was recorded too, and as the second payment it got the ticket ending in 1.
  EXPECT_EQ(point->Calls()[0].ticket, "134511");
  EXPECT_TRUE(logs.Contains("Error: [checkout] cobro autorizado sin venta guardada"));
  EXPECT_TRUE(
      logs.Contains("medio debit, monto 600.00, código de autorización AUTH-9, "
                    "referencia v-1"))
      << logs.Text();
  EXPECT_EQ(SaleRows(), 0);
  EXPECT_EQ(sales_->PeekNextFolio(), 1);
}

TEST_F(CheckoutFlowTest, NoFolioLeftMeansNoCharge) {
  struct Case {
    const char* name;
    bool store;
    const char* error;
  };
  const Case cases[] = {
      {"range used up", true, "No quedan folios: cargue un nuevo rango (caf.json)."},
      {"no caf.json", false, "Control de folios (caf.json) no configurado."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last number used is also the last of the range, so none is left.
    UseFolioRange(1, 10, 10);
    // Dropping the store before Build gives the sale service none at all, as on a till without the
    // file.
    if (!c.store) folios_.reset();
    auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-1");
    Build({tbk});
    auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("debit", 1200)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_TRUE(tbk->Calls().empty());
    EXPECT_EQ(SaleRows(), 0);
  }
}

TEST_F(CheckoutFlowTest, FailureAfterAuthorisationStoresNothingAndGivesTheCode) {
  auto tbk = FakeAuthorizer::Approving("transbank", "AUTH-778899");
  Build({tbk});
  // Payments can't be inserted, so the failure falls after the terminal has approved and while the
  // sale is being written. Finding no rows in the sale's tables shows that the whole write was
  // undone.
  FailInserts(tx_db_, "payments");
  log::Capture logs;
  auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("debit", 1200, "voucher-5")}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(
      r.error().Message().starts_with("No se pudo guardar la venta. La venta no se registró."))
      << r.error().Message();
  EXPECT_NE(r.error().Message().find("AUTH-778899"), std::string::npos) << r.error().Message();
  // The log holds what is needed to find and reverse the charge: method, amount, code, reference
  // and terminal.
  EXPECT_TRUE(
      logs.Contains("Error: [checkout] cobro autorizado sin venta guardada, debe "
                    "anularse: medio debit, monto 1200.00, código de autorización "
                    "AUTH-778899, referencia voucher-5, terminal transbank"))
      << logs.Text();
  EXPECT_TRUE(logs.Contains("creating payment: ")) << logs.Text();
  EXPECT_TRUE(logs.Contains("la venta con folio 1 no se guardó")) << logs.Text();
  EXPECT_EQ(SaleRows(), 0);
  EXPECT_EQ(sales_->PeekNextFolio(), 1);  // nothing was printed or sent with the number
}

TEST_F(CheckoutFlowTest, OneCartPaidFromTwoThreadsGivesOneSale) {
  // The first checkout to reach the terminal waits there until the other one was turned away.
  std::promise<void> refused;
  std::shared_future<void> refused_seen = refused.get_future().share();
  auto tbk = std::make_shared<FakeAuthorizer>(
      "transbank",
      [refused_seen](
          const checkout::AuthorizationRequest&) -> pos::Result<checkout::AuthorizationResult> {
        if (refused_seen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
          return Fail("the second checkout was never turned away");
        }
        return checkout::AuthorizationResult{"AUTH-2", {}, "transbank"};
      });
  Build({tbk});
  // Both threads use this one command and so the same session, which is what makes them collide.
  const auto cmd = Command({Line("p1", "Helado", 1200, 1)}, {Pay("debit", 1200)});

  // Filled with failures, so a run that left no result counts neither as sold nor as busy.
  std::vector<pos::Result<checkout::Result>> results(2, Fail("not run"));
  std::mutex mu;
  auto pay = [&](int i) {
    auto r = Run(cmd);
    // The thread turned away frees the one waiting in the terminal. Just one of the two may get
    // here, as a promise set twice throws.
    if (!r && r.error().Is(ErrCheckoutInProgress())) refused.set_value();
    std::lock_guard lock(mu);
    results[i] = std::move(r);
  };
  std::thread a(pay, 0), b(pay, 1);
  a.join();
  b.join();

  int ok = 0, busy = 0;
  for (const auto& r : results) {
    if (r) ++ok;
    if (!r && r.error().Message() == "Ya hay un cobro en curso") ++busy;
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(Count(tx_db_, "sales"), 1);
  EXPECT_EQ(tbk->Calls().size(), 1u);

  // Once it ended, the cart can be paid again (the guard was released).
  refused_seen.wait();
  // The promise is already kept, so the terminal answers at once. The same command sells a second
  // time, as the lock goes by session in progress and not by content.
  auto again = Run(cmd);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(Count(tx_db_, "sales"), 2);
}

TEST_F(CheckoutFlowTest, DifferentCartsSellSideBySideWithDistinctFolios) {
  constexpr int kTills = 4, kEach = 5;
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the outer vector doesn't grow, so no lock is
  // needed; the lists are read after the joins.
  std::vector<std::vector<int64_t>> folios(kTills);
  std::atomic<int> failures{0};
  for (int t = 0; t < kTills; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto cmd = Command({Line("p1", "Helado", 1000, 1)}, {Pay("cash", 1000)});
        // With one session for all, checkouts would be turned away as already in progress.
        cmd.session_id = "till-" + std::to_string(t);
        auto r = Run(cmd);
        if (!r) {
          ++failures;
          continue;
        }
        folios[t].push_back(r->folio_number);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // A folio given twice would collapse in the set, so 20 entries for 4 tills of 5 sales means no
  // number was repeated.
  std::set<int64_t> all;
  for (const auto& f : folios) all.insert(f.begin(), f.end());
  EXPECT_EQ(all.size(), size_t{kTills * kEach});
  EXPECT_EQ(Count(tx_db_, "sales"), kTills * kEach);
  EXPECT_EQ(Count(tx_db_, "outbox_events"), kTills * kEach);
}

TEST_F(CheckoutFlowTest, AFailingHookIsLoggedAndTheSaleStands) {
  auto failing = std::make_shared<HookRecorder>("printer offline");
  auto after = std::make_shared<HookRecorder>();
  // The failing hook comes first, so the second one being called shows that a failure doesn't stop
  // the rest.
  Build({}, {failing, after});
  log::Capture logs;
  auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("cash", 1200)}));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(logs.Contains("Warning: post-checkout hook failed: printer offline")) << logs.Text();
  ASSERT_EQ(after->sales.size(), 1u);
  EXPECT_EQ(after->sales[0], r->sale.id);
  EXPECT_EQ(Count(tx_db_, "sales"), 1);
}

TEST_F(CheckoutFlowTest, TerminalRuleDependsOnWhetherAnyIntegrationExists) {
  {
    SCOPED_TRACE("no integration at all: card payments are taken as manual ones");
    // The notices come from Build, not from the checkout, so the capture is set up before it.
    log::Capture logs;
    Build({});
    auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("debit", 1200, "v-7")}));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->sale.payments[0].reference, "v-7");
    for (const char* kind : {"\"transbank\"", "\"mpago\"", "\"mpago_qr\""}) {
      EXPECT_TRUE(logs.Contains(std::string("[checkout] terminal ") + kind +
                                " sin integración configurada"))
          << kind << "\n"
          << logs.Text();
    }
  }
  {
    SCOPED_TRACE("another integration exists: the method without one fails");
    log::Capture logs;
    // Debit needs the transbank terminal. With just mpago present it is refused, where in the
    // first block the same payment was taken with its typed reference.
    Build({FakeAuthorizer::Approving("mpago", "MP-1")});
    EXPECT_TRUE(logs.Contains("terminal \"transbank\" sin integración configurada"));
    EXPECT_FALSE(logs.Contains("terminal \"mpago\" sin"));
    auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("debit", 1200)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(),
              "El medio de pago \"Débito\" requiere su terminal, pero no hay integración "
              "configurada en esta caja");
    EXPECT_EQ(Count(tx_db_, "sales"), 1);  // only the sale of the first block
  }
}

TEST_F(CheckoutFlowTest, TheLastFolioSellsAndThenTheRangeIsExhausted) {
  // Folio 1 is used and 2 is the last, so there is one sale left in the range.
  UseFolioRange(1, 2, 1);
  Build();
  auto r = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("cash", 1200)}));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->folio_number, 2);
  const checkout::FolioInfoResult info = checkout_->FolioInfo();
  EXPECT_TRUE(info.exhausted);
  EXPECT_EQ(info.current, 2);
  EXPECT_EQ(info.remaining, 0);
  // 0 stands for no number to give.
  EXPECT_EQ(checkout_->PeekNextFolio(), 0);
  auto next = Run(Command({Line("p1", "Helado", 1200, 1)}, {Pay("cash", 1200)}));
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().Message(), "No quedan folios: cargue un nuevo rango (caf.json).");
}

TEST_F(CheckoutFlowTest, LowFolioAlertOncePerDayPerRange) {
  UseFolioRange(1, 100, 89, 10);  // 11 left: the next sale crosses into the low zone
  Build();
  // An ASSERT inside the lambda ends only the lambda, so a failed sale is reported while the
  // counts below are still checked.
  auto sell = [&] {
    auto r = Run(Command({Line("p1", "Helado", 1000, 1)}, {Pay("cash", 1000)}));
    ASSERT_TRUE(r) << r.error().Message();
  };
  sell();
  ASSERT_EQ(notifier_->Count(), 1u);
  EXPECT_EQ(notifier_->ranges[0].folio_actual, 90);
  // 90 of 100 used leaves 10 %, equal to the alert percentage: the alert starts at the limit, not
  // under it.
  const checkout::FolioInfoResult info = checkout_->FolioInfo();
  EXPECT_EQ(info.remaining_pct, 10);
  EXPECT_TRUE(info.alert);

  sell();
  sell();
  EXPECT_EQ(notifier_->Count(), 1u) << "one e-mail per day, not one per sale";

  clock_ = TillTime(1);
  sell();
  EXPECT_EQ(notifier_->Count(), 2u) << "a new day alerts again";

  folio::CAF next_range = folios_->Snapshot();
  next_range.folio_inicial = 101;
  next_range.folio_final = 200;
  next_range.folio_actual = 190;
  // Updated in place, the store is the one the service already has, so Build isn't needed. The
  // next sale takes 191 and leaves 9 of 100, again in the low zone.
  ASSERT_TRUE(folios_->Update(next_range));
  sell();
  EXPECT_EQ(notifier_->Count(), 3u) << "a new range alerts the same day";
}

TEST_F(CheckoutFlowTest, PromotionsArePricedStoredAndCounted) {
  AddPromotion("promo-10", "Diez por ciento", 10, /*usage_limit=*/5);
  // Two units at 1000 less 10 % come to 1800, paid to the peso: had the promotion not been
  // applied, 2000 would be due and the cash would fall short.
  auto cmd = Command({Line("p1", "Helado", 1000, 2)}, {Pay("cash", 1800)});
  cmd.customer_id = "cust-1";
  cmd.customer_name = "Ana";
  auto r = Run(cmd);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->sale.total, Amount::FromPesos(1800));
  ASSERT_EQ(r->sale.promotions.size(), 1u);
  // A promotion leaves its mark in three places: the row on the sale, the usage row and the
  // counter, which is in the other database.
  EXPECT_EQ(Count(tx_db_, "applied_promotions"), 1);
  EXPECT_EQ(Count(tx_db_, "promotion_usages"), 1);
  EXPECT_EQ(UsageCount("promo-10"), 1);
}

}  // namespace
}  // namespace pos::service::testing
