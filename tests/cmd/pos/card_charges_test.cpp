// Card charges through the real executable, the card terminal's bridge faked on 127.0.0.1: a
// payment with a row no terminal of this till can take charges no card; a read whose link is lost
// reads in the cashier's words; a charge asked when the till is killed is shown on the selling
// screen and in the console after the restart until someone says what was done, and stays gone;
// nor does a wipe or a restore take it away.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_bridge.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

constexpr char kApproved[] = R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH55"})";
// The notice of the one unsold Débito charge of $1.620, whatever minute it was asked in.
constexpr char kNotice[] =
    "(Un cobro con Débito de \\$1\\.620 \\([0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}\\) quedó sin "
    "venta: verifíquelo en la terminal)";

class CardCharges : public WorkingFolder {
 protected:
  // The bridge answering every sale with `sale`; the till's settings point at it, with a
  // cashier who signs in with a PIN and the console's administrator, and `extra` settings.
  void StartBridge(fakes::FakeBridge& bridge, fakes::FakeBridge::Answer sale,
                   const std::string& extra = "") {
    ASSERT_TRUE(bridge.Start());
    bridge.SetAnswer("POST", "/sale", std::move(sale));
    WriteSetup(
        R"(, "auth": {"test_cashier_pin": "1234", "root_user": "jefa",)"
        R"( "root_password_hash": "Clave-Jefa-77"}, "tbk": {"enabled": true, "base_url": ")" +
        bridge.BaseURL() + R"("})" + extra);
    WriteCaf();
  }
  std::string SignIn(const std::string& user, const std::string& password) {
    Answer login = Send(port_, "POST", "/login", "username=" + user + "&password=" + password);
    EXPECT_EQ(login.status, 302) << login.body;
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  }
  // The cashier's session with a shift open and one $1.620 product in the cart.
  std::string StartSelling(Process& p) {
    WaitReady(p);
    const std::string cookie = SignIn("Cajero+Prueba", "1234");
    EXPECT_EQ(
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cookie).status,
        200);
    EXPECT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
              200);
    return cookie;
  }
  void Stop(Process& p) {
    ASSERT_GT(p.pid, 0) << p.Err();
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  }
  // No card was asked for, and the stopped till holds no sale and no charge.
  void StopHavingChargedNothing(fakes::FakeBridge& bridge, Process& p) {
    EXPECT_TRUE(bridge.RequestsTo("/sale").empty());
    Stop(p);
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM card_charges"), 0);
  }
  std::string PosNotice(const std::string& cookie) {
    return Find(Send(port_, "GET", "/pos", "", cookie).body, kNotice);
  }
  std::string ConsoleNotice(const std::string& admin) {
    return Find(Send(port_, "GET", "/admin?section=products", "", admin).body, kNotice);
  }
};

// While it lives, the processes started send every printer job to their standard output.
class PrintsToStandardOutput {
 public:
  PrintsToStandardOutput() {
    if (const char* was = std::getenv(kBackend)) was_ = was;
    setenv(kBackend, "stdout", 1);
  }
  ~PrintsToStandardOutput() {
    if (was_) {
      setenv(kBackend, was_->c_str(), 1);
    } else {
      unsetenv(kBackend);
    }
  }
  PrintsToStandardOutput(const PrintsToStandardOutput&) = delete;
  PrintsToStandardOutput& operator=(const PrintsToStandardOutput&) = delete;

 private:
  static constexpr char kBackend[] = "POS_PRINT_BACKEND";
  std::optional<std::string> was_;
};

// The words of the refusal the cashier reads on the pay form.
std::string Refusal(const Answer& a) {
  return Find(a.body,
              "alert-error\" role=\"alert\"><span aria-hidden=\"true\">[^<]*</span> ([^<]*)</div>");
}

// Débito on the card bridge and Mercado Pago QR, which this till has no integration for: the
// payment form offers no QR row, and a QR row posted all the same is refused before the card is
// charged, whatever its place among the rows.
TEST_F(CardCharges, AMixedPaymentWithARowNoTerminalTakesChargesNoCard) {
  fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(StartBridge(bridge, {200, kApproved}));
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  if (HasFatalFailure()) return;

  const std::string form = Send(port_, "GET", "/pos/checkout", "", cookie).body;
  EXPECT_NE(form.find("value=\"debit\""), std::string::npos) << form;
  EXPECT_EQ(form.find("mercadopago_qr"), std::string::npos) << form;

  for (const char* rows : {"payment_method=debit&payment_amount=500&payment_reference="
                           "&payment_method=mercadopago_qr&payment_amount=1120&payment_reference=",
                           "payment_method=mercadopago_qr&payment_amount=1120&payment_reference="
                           "&payment_method=debit&payment_amount=500&payment_reference="}) {
    Answer refused = Send(port_, "POST", "/pos/pay", rows, cookie);
    EXPECT_EQ(Refusal(refused),
              "El medio de pago &quot;Mercado Pago QR&quot; requiere su terminal, pero no hay "
              "integración configurada en esta caja")
        << refused.body;
  }
  StopHavingChargedNothing(bridge, p);
}

// Mercado Pago Point as a quick method, and Mercado Pago QR among the others, with no
// integration on this till (only the card bridge): no list offers them, not the quick buttons, not
// "Otros pagos" (the page's menu and its dialog), not "Pago mixto"; a payment with one all the same
// is refused by the method's label before any card.
TEST_F(CardCharges, TheListsOfferOnlyWhatTheTillCanChargeAndRefusalsNameTheLabel) {
  fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(StartBridge(bridge, {200, kApproved}));
  {
    Process first = Process::Start(dir_);
    WaitReady(first);
    Stop(first);
  }
  Write("pos-mt.db",
        "INSERT INTO payment_methods (id, code, label, color, icon, terminal, requires_reference, "
        "sort_order, quick_access, is_active, created_at, updated_at) SELECT 'pm-point', 'point', "
        "'Mercado Pago Point', '#00B1EA', icon, 'mpago', 0, 25, 1, 1, created_at, updated_at "
        "FROM payment_methods WHERE code = 'debit'");
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  if (HasFatalFailure()) return;

  const std::string page = Send(port_, "GET", "/pos", "", cookie).body;
  const std::string extra = Send(port_, "GET", "/pos/payment-methods/extra", "", cookie).body;
  const std::string mixed = Send(port_, "GET", "/pos/checkout", "", cookie).body;
  struct Offer {
    const char* where;
    const std::string& body;
    const char* offered;
  };
  for (const Offer& o : {Offer{"the page", page, "data-method=\"debit\""},
                         Offer{"the page", page, "data-method=\"other\""},
                         Offer{"Otros pagos", extra, "data-method=\"other\""},
                         Offer{"Pago mixto", mixed, "value=\"debit\""}}) {
    EXPECT_NE(o.body.find(o.offered), std::string::npos) << o.where << " lacks " << o.offered;
    EXPECT_EQ(o.body.find("\"point\""), std::string::npos) << o.where << ": " << o.body;
    EXPECT_EQ(o.body.find("\"mercadopago_qr\""), std::string::npos) << o.where << ": " << o.body;
  }

  struct Refused {
    const char* path;
    const char* form;
    const char* label;
  };
  for (const Refused& r :
       {Refused{"/pos/quickpay", "method=point", "Mercado Pago Point"},
        Refused{"/pos/quickpay", "method=mercadopago_qr", "Mercado Pago QR"},
        Refused{"/pos/pay", "payment_method=point&payment_amount=1620&payment_reference=",
                "Mercado Pago Point"}}) {
    Answer refused = Send(port_, "POST", r.path, r.form, cookie);
    EXPECT_EQ(Refusal(refused), std::string("El medio de pago &quot;") + r.label +
                                    "&quot; requiere su terminal, pero no hay integración "
                                    "configurada en esta caja")
        << r.form << ": " << refused.body;
  }
  StopHavingChargedNothing(bridge, p);
}

// A payment row of $0 pays nothing: whatever the form sends, the till refuses it by the method's
// label before the card is asked, and stores nothing. With every printer job on standard output:
// a card sale prints its receipt and no drawer pulse; a sale that took cash opens the drawer once.
TEST_F(CardCharges, ARowOfNothingIsRefusedAndOnlyCashReceivedOpensTheDrawer) {
  fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(StartBridge(
      bridge, {200, kApproved}, R"(, "printing": {"enabled": true, "receipt_printer": "Caja"})"));
  Process p = [&] {
    PrintsToStandardOutput printing;
    return Process::Start(dir_);
  }();
  const std::string cookie = StartSelling(p);
  if (HasFatalFailure()) return;

  struct Row {
    const char* form;
    const char* refusal;
  };
  for (const Row& r : {
           Row{"payment_method=debit&payment_amount=1620&payment_reference="
               "&payment_method=cash&payment_amount=0&payment_reference=",
               "El pago con Efectivo es de $0: escriba el monto o quite la fila"},
           Row{"payment_method=debit&payment_amount=0&payment_reference="
               "&payment_method=cash&payment_amount=2000&payment_reference=",
               "El pago con Débito es de $0: escriba el monto o quite la fila"},
           Row{"payment_method=other&payment_amount=1620&payment_reference="
               "&payment_method=cash&payment_amount=0&payment_reference=",
               "El pago con Efectivo es de $0: escriba el monto o quite la fila"},
           Row{"payment_method=cash&payment_amount=0&payment_reference=",
               "El pago con Efectivo es de $0: escriba el monto o quite la fila"},
       }) {
    Answer refused = Send(port_, "POST", "/pos/pay", r.form, cookie);
    EXPECT_EQ(Refusal(refused), r.refusal) << r.form << ": " << refused.body;
  }
  EXPECT_TRUE(bridge.RequestsTo("/sale").empty());
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM card_charges"), 0);

  const std::string drawer("\x1b\x70\x00\x19\xfa", 5);
  auto pulses = [&] {
    const std::string out = p.Out();
    size_t n = 0;
    for (size_t at = out.find(drawer); at != std::string::npos; at = out.find(drawer, at + 1)) ++n;
    return n;
  };
  Answer card = Send(port_, "POST", "/pos/quickpay", "method=debit", cookie);
  ASSERT_NE(card.body.find("alert-success"), std::string::npos) << card.body;
  // The receipt is printed before the answer; its "Débito" is in the printer's own table.
  ASSERT_NE(p.Out().find("[printer:Caja]"), std::string::npos) << p.Out();
  EXPECT_NE(p.Out().find("bito"), std::string::npos) << p.Out();
  EXPECT_EQ(p.Out().find("Efectivo"), std::string::npos) << p.Out();
  EXPECT_EQ(pulses(), 0u) << p.Out();

  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
            200);
  Answer mixed = Send(port_, "POST", "/pos/pay",
                      "payment_method=debit&payment_amount=620&payment_reference="
                      "&payment_method=cash&payment_amount=1000&payment_reference=",
                      cookie);
  ASSERT_NE(mixed.body.find("alert-success"), std::string::npos) << mixed.body;
  EXPECT_EQ(pulses(), 1u) << p.Out();
  EXPECT_EQ(bridge.RequestsTo("/sale").size(), 2u);
  Stop(p);
  EXPECT_EQ(Texts("pos-tx.db", "SELECT group_concat(method || ' ' || amount, ', ') FROM payments"),
            std::vector<std::string>{"debit 162000, debit 62000, cash 100000"});
}

// The bridge's link breaks off in the middle of its answer: the cashier reads what happened and
// the amount, the ticket goes to the log, and the charge waits on both screens to be checked.
// The console records who said the sale was made again.
TEST_F(CardCharges, ALostPinpadReadsInTheCashiersWordsAndWaitsToBeChecked) {
  fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(StartBridge(bridge, {200, kApproved, 0ms, /*drop=*/true}));
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  if (HasFatalFailure()) return;

  Answer lost = Send(port_, "POST", "/pos/pay",
                     "payment_method=debit&payment_amount=1620&payment_reference=", cookie);
  EXPECT_EQ(Refusal(lost),
            "No se completó el cobro: se perdió la comunicación con el pinpad ($1.620)")
      << lost.body;
  EXPECT_EQ(bridge.RequestsTo("/sale").size(), 1u);
  EXPECT_FALSE(PosNotice(cookie).empty());
  const std::string admin = SignIn("jefa", "Clave-Jefa-77");
  EXPECT_FALSE(ConsoleNotice(admin).empty());

  const std::vector<std::string> ids = Texts("pos-tx.db", "SELECT id FROM card_charges");
  ASSERT_EQ(ids.size(), 1u);
  Answer dealt =
      Send(port_, "POST", "/admin/unsold-charges/dealt", "id=" + ids[0] + "&how=resold", admin);
  EXPECT_EQ(dealt.status, 303);
  EXPECT_EQ(RedirectMessage(dealt), "Cobro anotado como vendido de nuevo");
  EXPECT_TRUE(ConsoleNotice(admin).empty());
  EXPECT_TRUE(PosNotice(cookie).empty());
  Answer again =
      Send(port_, "POST", "/admin/unsold-charges/dealt", "id=" + ids[0] + "&how=voided", admin);
  EXPECT_EQ(RedirectMessage(again), "Error: El cobro ya fue atendido o no existe");
  Stop(p);
  EXPECT_NE(p.Err().find("[tbk-authorizer] ERROR cobro no aprobado: monto=1620 ticket="),
            std::string::npos)
      << p.Err();
  EXPECT_EQ(Texts("pos-tx.db",
                  "SELECT state || ' ' || dealt_how || ' ' || dealt_by FROM "
                  "card_charges WHERE dealt_at IS NOT NULL"),
            std::vector<std::string>{"dealt resold jefa"});
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
}

// Killed while the pinpad reads the card (the bridge approves after 3 s): the charge was written
// down before the bridge was asked, and after the restart the selling screen, the console and the
// log tell it until the cashier says it was voided at the terminal; it stays gone after another
// restart. A charge whose sale is stored is settled by it.
TEST_F(CardCharges, AChargeAskedWhenTheTillDiesIsToldAfterTheRestartUntilDealtWith) {
  fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(StartBridge(bridge, {200, kApproved, 3000ms}));
  {
    Process p = Process::Start(dir_);
    const std::string cookie = StartSelling(p);
    if (HasFatalFailure()) return;
    std::thread payer([&] { Send(port_, "POST", "/pos/quickpay", "method=debit", cookie); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (bridge.RequestsTo("/sale").empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(bridge.RequestsTo("/sale").size(), 1u);
    // On disk before the bridge heard of it.
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM card_charges WHERE state = 'asked'"), 1);
    ASSERT_EQ(p.Signal(SIGKILL), 0);
    p.Wait(30s);
    payer.join();
  }
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);

  std::string id;
  {
    Process p = Process::Start(dir_);
    WaitReady(p);
    if (HasFatalFailure()) return;
    const std::string cookie = SignIn("Cajero+Prueba", "1234");
    const std::string notice = PosNotice(cookie);
    EXPECT_FALSE(notice.empty());
    const std::string admin = SignIn("jefa", "Clave-Jefa-77");
    EXPECT_EQ(ConsoleNotice(admin), notice);
    EXPECT_NE(Send(port_, "GET", "/admin?section=unsold_charges", "", admin)
                  .body.find("action=\"/admin/unsold-charges/dealt\""),
              std::string::npos);
    const std::vector<std::string> ids = Texts("pos-tx.db", "SELECT id FROM card_charges");
    ASSERT_EQ(ids.size(), 1u);
    id = ids[0];
    Answer unknown = Send(port_, "POST", "/pos/payment/unsold/dealt", "id=" + id + "&how=", cookie);
    EXPECT_NE(unknown.body.find("Indique si el cobro se anuló en la terminal o si la venta se "
                                "hizo de nuevo"),
              std::string::npos)
        << unknown.body;
    Answer dealt =
        Send(port_, "POST", "/pos/payment/unsold/dealt", "id=" + id + "&how=voided", cookie);
    EXPECT_EQ(dealt.status, 200);
    EXPECT_EQ(Find(dealt.body, kNotice), "") << dealt.body;
    EXPECT_NE(dealt.body.find("id=\"unsold-charges\""), std::string::npos) << dealt.body;
    Stop(p);
    EXPECT_NE(p.Err().find("quedó sin venta: verifíquelo en la terminal (cobro " + id + ")"),
              std::string::npos)
        << p.Err();
  }
  EXPECT_EQ(Texts("pos-tx.db",
                  "SELECT dealt_how || ' ' || dealt_by || ' ' || (dealt_at <> '') "
                  "FROM card_charges"),
            std::vector<std::string>{"voided Cajero Prueba 1"});

  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PosNotice(cookie).empty());
  EXPECT_TRUE(ConsoleNotice(SignIn("jefa", "Clave-Jefa-77")).empty());
  // Paid this time: the stored sale settles its charge in its own transaction.
  bridge.SetAnswer("POST", "/sale", {200, kApproved});
  Answer paid = Send(port_, "POST", "/pos/quickpay", "method=debit", cookie);
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  Stop(p);
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM card_charges c JOIN sales s ON s.id = "
                  "c.sale_id WHERE c.state = 'sold' AND c.reference = 'AUTH55'"),
            1);
}

// A charge left without its sale stays on record through whatever replaces the data: the wipe,
// "Restaurar copia" (which adds the copy's own pending charges, once) and a full JSON restore;
// what was settled goes with the data it belonged to.
TEST_F(CardCharges, APendingChargeStaysThroughAWipeAndTheRestores) {
  fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(StartBridge(bridge, {200, kApproved, 0ms, /*drop=*/true}));
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  if (HasFatalFailure()) return;
  // The cart holds one $1.620 product; the bridge's link breaks off during the read.
  auto lose_one = [&] {
    Answer lost = Send(port_, "POST", "/pos/pay",
                       "payment_method=debit&payment_amount=1620&payment_reference=", cookie);
    EXPECT_NE(Refusal(lost).find("se perdió la comunicación con el pinpad"), std::string::npos)
        << lost.body;
  };
  const std::string pending = "SELECT id FROM card_charges WHERE state = 'unsold' ORDER BY id";
  lose_one();
  ASSERT_EQ(Texts("pos-tx.db", pending).size(), 1u);
  // A pair of safety copies: that charge, a sold one, and one the copy alone left pending.
  Write("pos-tx.db",
        "INSERT INTO card_charges (id, method, amount, asked_at, state) VALUES ('ya-vendido', "
        "'debit', 162000, '2026-12-01 10:00:00', 'sold')");
  const fs::path bk = dir_ / "data" / "bk";
  fs::create_directories(bk);
  for (const char* db : {"pos-mt", "pos-tx"}) {
    Write(std::string(db) + ".db",
          "VACUUM INTO '" + (bk / (std::string(db) + "-con-cobro.sqlite3")).string() + "'");
  }
  Write("bk/pos-tx-con-cobro.sqlite3",
        "INSERT INTO card_charges (id, method, amount, asked_at, state) VALUES ('de-la-copia', "
        "'debit', 162000, '2026-12-01 11:00:00', 'unsold')");
  // A second charge lost (the failed payment left its line in the cart).
  lose_one();
  const std::vector<std::string> both = Texts("pos-tx.db", pending);
  ASSERT_EQ(both.size(), 2u);
  const std::string admin = SignIn("jefa", "Clave-Jefa-77");

  Answer wiped =
      Send(port_, "POST", "/admin/tools/db-wipe", "confirm=BORRAR&confirm_open_shift=on", admin);
  EXPECT_TRUE(RedirectMessage(wiped).starts_with("Base de datos limpiada")) << wiped.head;
  EXPECT_EQ(Texts("pos-tx.db", pending), both);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM card_charges"), 2);  // the sold one went
  EXPECT_FALSE(ConsoleNotice(admin).empty());

  // The copy brings its own pending charge beside the kept ones, and the first once.
  Answer copied =
      Send(port_, "POST", "/admin/tools/db-import/copy", "confirm=RESTAURAR&copy=con-cobro", admin);
  EXPECT_TRUE(RedirectMessage(copied).starts_with("Copia restaurada: ")) << RedirectMessage(copied);
  std::vector<std::string> all = both;
  all.push_back("de-la-copia");
  std::sort(all.begin(), all.end());
  EXPECT_EQ(Texts("pos-tx.db", pending), all);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM card_charges WHERE id = 'ya-vendido'"), 1);

  // A full restore of a dump with transaction tables.
  const std::string dump =
      R"({"meta": {"version": "1", "exported_at": "2026-03-01T10:00:00Z", "source": "pos"},
  "tables": {"categories": [{"id": "cat-r", "name": "Restaurada", "is_active": 1}],
    "outbox_events": []}})";
  Answer restored = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                  "file", "respaldo.json", dump, admin);
  EXPECT_EQ(restored.status, 303);
  EXPECT_TRUE(RedirectMessage(restored).starts_with("Restaurad")) << RedirectMessage(restored);
  EXPECT_EQ(Texts("pos-tx.db", pending), all);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM card_charges WHERE id = 'ya-vendido'"), 0);
  EXPECT_FALSE(ConsoleNotice(admin).empty());
  Stop(p);
}

}  // namespace
}  // namespace pos::process
