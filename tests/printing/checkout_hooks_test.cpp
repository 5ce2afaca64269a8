// The printing hooks after a stored sale: what prints, in which order, on which printer.
#include <gtest/gtest.h>

#include <memory>

#include "base/log.h"
#include "domain/fakes/cashier_repository.h"
#include "printing/checkout_hooks.h"
#include "printing/receipt_fixtures.h"

namespace pos::printing {
namespace {

using namespace test_support;

// One payment of a test case. An empty voucher means there is nothing to print for that payment.
struct Paid {
  const char* method;
  int64_t pesos;
  std::vector<std::string> voucher;
};

// Turns the short payment list into the request the hooks receive. The cashier id matches the one
// in Stored(), and tests that need them to differ overwrite it.
checkout::FinalizeRequest Request(const std::vector<Paid>& paid) {
  checkout::FinalizeRequest r;
  r.command.cashier_id = "c-1";
  for (const auto& p : paid) {
    checkout::ProcessedPayment pp;
    pp.method = p.method;
    pp.amount = Pesos(p.pesos);
    pp.voucher = p.voucher;
    r.payment_result.payments.push_back(pp);
  }
  return r;
}

// The sale as stored: number 77, one line of 4900 pesos, or no lines and a total of 0. The total
// is fixed and does not follow the payments given to Request(), so the two need not add up.
checkout::Result Stored(bool with_lines = true) {
  checkout::Result r;
  r.sale.id = "s-1";
  r.sale.folio_number = 77;
  r.sale.cashier_id = "c-1";
  r.sale.created_at = SaleTime();
  if (with_lines) r.sale.items = {Line("Cono Doble (prueba)", 1, 4900)};
  r.sale.subtotal = r.sale.total = Pesos(with_lines ? 4900 : 0);
  return r;
}

// What a job was, told by its content.
std::string Kind(const std::pair<std::string, std::string>& job) {
  const std::string& doc = job.second;
  std::string what;
  // The drawer pulse is a whole job of its own, so it is compared entire; the others are
  // recognised by a text inside them.
  if (doc == kDrawer) {
    what = "drawer";
  } else if (doc.find("*** COMANDA ***") != std::string::npos) {
    what = "comanda";
  } else if (doc.find("Nro Boleta:") != std::string::npos) {
    what = "receipt";
  } else {
    // The plain title goes last because the two longer ones contain it; tried first, it would hide
    // which card the voucher was for.
    for (const char* title : {"VOUCHER DEBITO", "VOUCHER CREDITO", "VOUCHER"}) {
      if (doc.find(title) != std::string::npos) {
        what = title;
        break;
      }
    }
  }
  // The first half of a job is the printer's name. A document that matches nothing yields just "@"
  // and that name, which no expected list holds.
  return what + "@" + job.first;
}

// The three printing hooks in their chain order over one printer, run as the chain does:
// every hook runs whatever the one before returned.
struct Chain {
  // The source captures this and copies cfg on each call, so a Chain must stay where it was built:
  // a copied or moved one would hold hooks that still read the first object.
  explicit Chain(config::Config c) : cfg(std::move(c)) {
    ConfigSource source = [this] { return std::make_shared<const config::Config>(cfg); };
    // One printer is shared by the three hooks, so their jobs land in a single list and their
    // order can be compared.
    auto printer = std::make_shared<Printer>(source, backend);
    hooks = {NewVoucherPostCheckoutHook(source, printer),
             NewReceiptPostCheckoutHook(source, cashiers, printer),
             NewComandaPostCheckoutHook(source, printer)};
  }
  // Returns the messages of the hooks that failed, in chain order; an empty list means all three
  // succeeded.
  std::vector<std::string> Run(const checkout::FinalizeRequest& req, const checkout::Result& res) {
    std::vector<std::string> errors;
    for (const auto& hook : hooks) {
      if (auto st = hook->AfterCheckout(req, res); !st) errors.push_back(st.error().Message());
    }
    return errors;
  }
  // Lists the jobs in the order they reached the backend. Jobs that failed are listed too, as the
  // failing-printer cases expect.
  std::vector<std::string> Kinds() const {
    std::vector<std::string> out;
    for (const auto& job : backend->jobs) out.push_back(Kind(job));
    return out;
  }

  config::Config cfg;
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  std::shared_ptr<domain::fakes::FakeCashierRepository> cashiers =
      std::make_shared<domain::fakes::FakeCashierRepository>();
  std::vector<std::shared_ptr<checkout::PostCheckoutHook>> hooks;
};

TEST(PrintingHooks, WhatPrintsAndInWhichOrder) {
  // The recording backend gives the same message whichever printer fails, so the name in it is "x"
  // and not the one from the case.
  const std::string lp_error = "lp: impresión en \"x\" falló: estado de salida 1";
  struct Case {
    const char* name;
    std::vector<Paid> paid;
    bool with_lines;
    bool enabled;
    // Empty when no printer is to fail.
    const char* failing_printer;
    std::vector<std::string> jobs;
    std::vector<std::string> errors;
  };
  // Take the failed voucher case. The debit voucher is tried on Caja and fails, so the credit one
  // is never sent. The receipt hook still runs and fails on the same printer, and the kitchen
  // order goes through on Cocina. That makes three jobs and two errors, of which only the
  // voucher's carries the "print voucher: " prefix.
  const std::vector<Case> cases = {
      {"cash and debit with a voucher",
       {{"cash", 3000, {}}, {"debit", 1900, {"TARJETA ****1234", "APROBADO 1"}}},
       true,
       true,
       "",
       {"VOUCHER DEBITO@Caja", "receipt@Caja", "drawer@Caja", "comanda@Cocina"},
       {}},
      {"card only opens no drawer; a credit payment without voucher lines prints none",
       {{"credit", 2000, {}}, {"credit", 2900, {"APROBADO 2"}}},
       true,
       true,
       "",
       {"VOUCHER CREDITO@Caja", "receipt@Caja", "comanda@Cocina"},
       {}},
      {"two cash payments pulse the drawer once; other methods title VOUCHER",
       {{"cash", 1000, {}}, {"cash", 3900, {}}, {"mercadopago_qr", 0, {"QR 99"}}},
       true,
       true,
       "",
       {"VOUCHER@Caja", "receipt@Caja", "drawer@Caja", "comanda@Cocina"},
       {}},
      {"a sale without lines prints no kitchen order",
       {{"cash", 500, {}}},
       false,
       true,
       "",
       {"receipt@Caja", "drawer@Caja"},
       {}},
      {"a cash row of $0 beside a card received nothing: no drawer",
       {{"debit", 4900, {}}, {"cash", 0, {}}},
       true,
       true,
       "",
       {"receipt@Caja", "comanda@Cocina"},
       {}},
      {"a failed receipt keeps the drawer shut; the kitchen order is still attempted",
       {{"cash", 4900, {}}},
       true,
       true,
       "Caja",
       {"receipt@Caja", "comanda@Cocina"},
       {lp_error}},
      {"a failed voucher stops the later vouchers",
       {{"debit", 1000, {"A"}}, {"credit", 3900, {"B"}}, {"cash", 0, {}}},
       true,
       true,
       "Caja",
       {"VOUCHER DEBITO@Caja", "receipt@Caja", "comanda@Cocina"},
       {"print voucher: " + lp_error, lp_error}},
      {"the kitchen order fails on its own printer",
       {{"cash", 4900, {}}},
       true,
       true,
       "Cocina",
       {"receipt@Caja", "drawer@Caja", "comanda@Cocina"},
       {lp_error}},
      {"a disabled printer sends nothing",
       {{"cash", 3000, {}}, {"debit", 1900, {"APROBADO"}}},
       true,
       false,
       "",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = ShopConfig(80);
    // Two different names, so that each job shows which printer it was meant for.
    cfg.printing.receipt_printer = "Caja";
    cfg.printing.kitchen_printer = "Cocina";
    cfg.printing.enabled = c.enabled;
    // A new chain for each case starts with an empty job list.
    Chain chain(cfg);
    chain.backend->fail_printer = c.failing_printer;
    EXPECT_EQ(chain.Run(Request(c.paid), Stored(c.with_lines)), c.errors);
    EXPECT_EQ(chain.Kinds(), c.jobs);
  }
}

TEST(PrintingHooks, AFailedDrawerPulseKeepsTheSaleQuietButIsLogged) {
  config::Config cfg = ShopConfig(80);
  cfg.printing.cash_drawer_cmd = "1B 70 0";  // odd: the pulse cannot be sent
  Chain chain(cfg);
  // Must exist before the hooks run, or the warning would be missed.
  log::Capture logged;
  // The cash payment calls for a pulse, yet its failure is not returned as an error of the sale.
  EXPECT_TRUE(chain.Run(Request({{"cash", 4900, {}}}), Stored()).empty());
  // No drawer job appears: the command is rejected while it is decoded, before anything reaches
  // the backend. Dropping the blanks from "1B 70 0" leaves the five digits quoted in the warning
  // below.
  EXPECT_EQ(chain.Kinds(),
            (std::vector<std::string>{"receipt@Caja-Termica", "comanda@Caja-Termica"}));
  EXPECT_TRUE(logged.Contains(
      "Warning: no se pudo abrir el cajón de dinero: cash drawer: secuencia hex inválida: "
      "longitud impar en secuencia hex: \"1B700\""))
      << logged.Text();
}

TEST(PrintingHooks, KitchenOrderFallsBackToTheReceiptPrinterWithTheSaleFigures) {
  config::Config cfg = ShopConfig(80);
  Chain chain(cfg);
  checkout::Result stored = Stored();
  stored.sale.notes = "Mesa 5";
  // Paid by debit, so no drawer pulse comes between the receipt and the kitchen order.
  ASSERT_TRUE(chain.Run(Request({{"debit", 4900, {}}}), stored).empty());
  // Has to stop the test on a mismatch, because the next line indexes the second job.
  ASSERT_EQ(chain.Kinds(),
            (std::vector<std::string>{"receipt@Caja-Termica", "comanda@Caja-Termica"}));
  const std::string& order = chain.backend->jobs[1].second;
  for (const char* expected : {"Orden: 77\n", "Hora: 09:05\n", "Terminal: Caja 1\n",
                               "1x Cono Doble (prueba)\n", "NOTA: Mesa 5\n"}) {
    EXPECT_NE(order.find(expected), std::string::npos) << expected;
  }
  // The paper cut must be the very last bytes of the order.
  EXPECT_TRUE(order.ends_with(kCut));
}

// In electronic-boleta mode the receipt names the number the tax-document hook before it was
// given, once; without one it says the boleta is pending and names the till's number as the
// sale's. The other modes print the till's number as the boleta's, as always.
TEST(PrintingHooks, TheReceiptNamesTheBoletaTheServiceIssued) {
  struct Case {
    const char* name;
    bool enabled, dnf;
    int64_t folio;  // put by the tax-document hook; 0 for none
    // Texts the receipt must contain, and texts it must not.
    std::vector<std::string> shown, absent;
  };
  const Case cases[] = {
      // The boleta's number and the till's as the sale's, the one the kitchen calls.
      {"issued", true, false, 5001, {"Boleta N° 5001\nVenta N° 77\n"}, {"Nro Boleta", "pendiente"}},
      {"not issued",
       true,
       false,
       0,
       {"Boleta electrónica pendiente\nVenta N° 77\n"},
       {"Nro Boleta", "Boleta N°"}},
      {"non-fiscal", true, true, 5001, {"Nro Boleta:"}, {"Boleta N°", "Venta N°", "pendiente"}},
      {"no tax document", false, false, 5001, {"Nro Boleta:"}, {"Boleta N°", "Venta N°"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = ShopConfig(58);
    cfg.dte.enabled = c.enabled;
    cfg.dte.dnf_enabled = c.dnf;
    // Captures cfg by reference, which is enough because the hook and the printer do not outlive
    // this round of the loop.
    ConfigSource source = [&cfg] { return std::make_shared<const config::Config>(cfg); };
    auto backend = std::make_shared<RecordingBackend>();
    auto folios = std::make_shared<checkout::BoletaFolios>();
    // Without a cashier repository the receipt needs no name look-up. The folios object is shared
    // with the test, which plays the tax-document hook.
    auto hook = NewReceiptPostCheckoutHook(source, nullptr,
                                           std::make_shared<Printer>(source, backend), folios);
    // Stored under the id that Stored() gives the sale; under any other the receipt would not find
    // it. With 0 nothing is put, which is the pending case.
    if (c.folio > 0) folios->Put("s-1", c.folio);
    ASSERT_TRUE(hook->AfterCheckout(Request({{"debit", 4900, {}}}), Stored()));
    ASSERT_EQ(backend->jobs.size(), 1u);
    const std::string& receipt = backend->jobs[0].second;
    for (const auto& text : c.shown)
      EXPECT_NE(receipt.find(text), std::string::npos) << text << receipt;
    for (const auto& text : c.absent)
      EXPECT_EQ(receipt.find(text), std::string::npos) << text << receipt;
    // Holds in the non-fiscal and no-document cases too, where 5001 was put but not printed as the
    // boleta's number.
    EXPECT_EQ(folios->Take("s-1"), 0);  // taken by the receipt: nothing left behind
  }
}

domain::Cashier Named(std::string id, std::string name) {
  domain::Cashier c;
  c.id = std::move(id);
  c.name = std::move(name);
  return c;
}

// Stands in for the printer to see the receipt record the hook builds.
class CapturingReceiptPrinter final : public ReceiptPrinter {
 public:
  // Names pile up, so a second print would show, while the payments are those of the latest
  // receipt.
  Status PrintReceipt(const ReceiptData& data) const override {
    names.push_back(data.cashier_name);
    payments = data.payments;
    return Ok();
  }
  // Mutable because PrintReceipt is const in the interface and this class has to record from
  // inside it.
  mutable std::vector<std::string> names;
  mutable std::vector<domain::Payment> payments;
};

TEST(PrintingHooks, CashierNameOnTheReceipt) {
  config::Config cfg = ShopConfig(80);
  ConfigSource source = [&cfg] { return std::make_shared<const config::Config>(cfg); };
  struct Case {
    const char* name;
    std::vector<domain::Cashier> stored;
    bool lookup_fails;
    bool with_repository;
    // The two ids are set apart to show their roles. The sale's id is what prints when no name is
    // found, and the command's only replaces it when it is empty, as with "c-2". The look-up,
    // however, depends on the command's id: with that one empty, "c-3" prints as it is although
    // the repository knows her as Eva.
    const char* command_cashier;
    const char* sale_cashier;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"the cashier's name", {Named("c-1", "Ana")}, false, true, "c-1", "c-1", "Ana"},
      {"an empty name keeps the id", {Named("c-1", "")}, false, true, "c-1", "c-1", "c-1"},
      {"a failed look-up keeps the id", {Named("c-1", "Ana")}, true, true, "c-1", "c-1", "c-1"},
      {"an unknown cashier keeps the id", {}, false, true, "c-9", "c-9", "c-9"},
      {"the command's id when the sale has none", {}, false, false, "c-2", "", "c-2"},
      {"no look-up without the command's id", {Named("c-3", "Eva")}, false, true, "", "c-3", "c-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto repo = std::make_shared<domain::fakes::FakeCashierRepository>();
    repo->rows = c.stored;
    // The look-up error must not reach the caller: AfterCheckout is still expected to succeed
    // below.
    if (c.lookup_fails) repo->FailWith(Error("database is locked"));
    auto printer = std::make_shared<CapturingReceiptPrinter>();
    // A null repository means no look-up at all.
    auto hook = NewReceiptPostCheckoutHook(source, c.with_repository ? repo : nullptr, printer);
    checkout::FinalizeRequest req = Request({{"cash", 4900, {}}});
    req.command.cashier_id = c.command_cashier;
    checkout::Result res = Stored();
    res.sale.cashier_id = c.sale_cashier;
    ASSERT_TRUE(hook->AfterCheckout(req, res));
    // Comparing the whole list also proves that the receipt was printed exactly once.
    EXPECT_EQ(printer->names, std::vector<std::string>{c.expected});
    ASSERT_EQ(printer->payments.size(), 1u);
    // The request sets neither a sale id nor a time on its payments, so the hook must have taken
    // both from the stored sale.
    EXPECT_EQ(printer->payments[0].sale_id, "s-1");
    EXPECT_EQ(printer->payments[0].created_at, SaleTime());
  }
}

TEST(PrintingHooks, ConstructorsWithoutConfigurationOrPrinter) {
  EXPECT_EQ(NewVoucherPostCheckoutHook(nullptr, nullptr), nullptr);
  EXPECT_EQ(NewComandaPostCheckoutHook(nullptr, nullptr), nullptr);
  // Unlike the other two, this constructor returns a hook even with nothing to work with, and
  // running that hook succeeds.
  auto receipt = NewReceiptPostCheckoutHook(nullptr, nullptr, nullptr);
  ASSERT_NE(receipt, nullptr);
  EXPECT_TRUE(receipt->AfterCheckout(Request({{"cash", 1, {}}}), Stored()));
  // A configuration alone gets the process's backend.
  ConfigSource none = [] { return nullptr; };
  // The source yields no configuration, and only construction is checked here; the hooks are not
  // run.
  EXPECT_NE(NewVoucherPostCheckoutHook(none, nullptr), nullptr);
  EXPECT_NE(NewComandaPostCheckoutHook(none, nullptr), nullptr);
}

}  // namespace
}  // namespace pos::printing
