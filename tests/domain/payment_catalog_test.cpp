/*
 * Exercises the shared catalogue of payment methods: how it is listed, looked up, extended and
 * replaced. Reset swaps in a whole new list and Register puts in one entry by its code; the list
 * functions then give the active entries by sort order, split by quick_access into quick and extra
 * ones. Lookup always yields an entry, even for a hidden, dropped or unknown code. The last test
 * replaces the catalogue while four threads read it.
 */
#include "domain/payment_catalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pos::domain {
namespace {

// Reduces a list to its codes in their given order, so one comparison checks both membership and
// sorting.
std::vector<std::string> Codes(const std::vector<PaymentMethodInfo>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.method);
  return out;
}

// The "L-" prefix keeps the label different from the code, so a test can tell a stored label from
// the fallback that repeats the code.
PaymentMethodInfo Method(std::string code, int64_t sort, bool quick, bool active = true,
                         std::string terminal = "") {
  PaymentMethodInfo e;
  e.method = code;
  e.label = "L-" + code;
  e.sort_order = sort;
  e.quick_access = quick;
  e.is_active = active;
  e.terminal = std::move(terminal);
  return e;
}

// The catalogue is process-wide: every test starts and ends with the built-ins.
class PaymentCatalog : public ::testing::Test {
 protected:
  void SetUp() override { ResetPaymentMethodCatalog(BuiltinPaymentMethods()); }
  void TearDown() override { ResetPaymentMethodCatalog(BuiltinPaymentMethods()); }
};

using Codes_ = std::vector<std::string>;

TEST_F(PaymentCatalog, BuiltinsListsAndEntries) {
  EXPECT_EQ(Codes(PaymentMethods()), (Codes_{"cash", "debit", "credit", "other"}));
  EXPECT_EQ(Codes(QuickPaymentMethods()), (Codes_{"cash", "debit", "credit"}));
  EXPECT_EQ(Codes(ExtraPaymentMethods()), (Codes_{"other"}));

  struct Case {
    std::string_view code, label, terminal, color, icon;
    int64_t sort;
    bool quick;
  } cases[] = {
      {"cash", "Efectivo", "", "#F59E0B", "\U0001F4B5", 10, true},
      {"debit", "Débito", "transbank", "#22C55E", "\U0001F4B3", 20, true},
      {"credit", "Crédito", "transbank", "#3B82F6", "\U0001F4B3", 30, true},
      {"other", "Otro", "", "#94A3B8", "\U0001F4BC", 90, false},
  };
  for (const auto& c : cases) {
    PaymentMethodInfo e = LookupPaymentMethod(c.code);
    SCOPED_TRACE(std::string(c.code));
    EXPECT_EQ(e.id, "");
    EXPECT_EQ(e.method, c.code);
    EXPECT_EQ(e.label, c.label);
    EXPECT_EQ(e.terminal, c.terminal);
    EXPECT_EQ(e.color, c.color);
    EXPECT_EQ(e.icon, c.icon);
    EXPECT_EQ(e.sort_order, c.sort);
    EXPECT_EQ(e.quick_access, c.quick);
    EXPECT_FALSE(e.requires_reference);
    EXPECT_TRUE(e.is_active);
    // A method uses a terminal exactly when its terminal field is not empty: true for debit and
    // credit, false for cash and other.
    EXPECT_EQ(UsesPaymentTerminal(c.code), !c.terminal.empty());
  }
  EXPECT_EQ(PaymentMethodTerminal("debit"), "transbank");
}

TEST_F(PaymentCatalog, QREntryRegistersBetweenCreditAndOther) {
  PaymentMethodInfo qr = MercadoPagoQRPaymentMethod();
  EXPECT_EQ(qr.method, "mercadopago_qr");
  EXPECT_EQ(qr.label, "Mercado Pago QR");
  EXPECT_EQ(qr.terminal, "mpago_qr");
  EXPECT_EQ(qr.color, "#F97316");
  EXPECT_EQ(qr.icon, "\U0001F4F2");
  EXPECT_EQ(qr.sort_order, 40);
  EXPECT_FALSE(qr.quick_access);
  RegisterPaymentMethod(qr);
  // Sort order 40 falls between credit at 30 and other at 90, so the entry lands there although it
  // was registered last.
  EXPECT_EQ(Codes(PaymentMethods()),
            (Codes_{"cash", "debit", "credit", "mercadopago_qr", "other"}));
  EXPECT_EQ(Codes(ExtraPaymentMethods()), (Codes_{"mercadopago_qr", "other"}));
  EXPECT_TRUE(UsesPaymentTerminal("mercadopago_qr"));
}

TEST_F(PaymentCatalog, EqualSortOrderFallsBackToByteOrderOfCodes) {
  // zeta leads with sort order 5. The other three tie at 20 and go by byte value, where upper case
  // comes before lower case: D (0x44), c (0x63), d (0x64). The input has debit first, so keeping
  // the insertion order would fail.
  ResetPaymentMethodCatalog({Method("debit", 20, true), Method("Debit", 20, true),
                             Method("cash", 20, false), Method("zeta", 5, false)});
  EXPECT_EQ(Codes(PaymentMethods()), (Codes_{"zeta", "Debit", "cash", "debit"}));
  EXPECT_EQ(Codes(QuickPaymentMethods()), (Codes_{"Debit", "debit"}));
  EXPECT_EQ(Codes(ExtraPaymentMethods()), (Codes_{"zeta", "cash"}));
}

TEST_F(PaymentCatalog, InactiveEntryIsHiddenButStillLookedUp) {
  ResetPaymentMethodCatalog(
      {Method("cash", 10, true), Method("debit", 20, true, /*active=*/false, "transbank")});
  EXPECT_EQ(Codes(PaymentMethods()), (Codes_{"cash"}));
  EXPECT_EQ(Codes(QuickPaymentMethods()), (Codes_{"cash"}));
  EXPECT_TRUE(ExtraPaymentMethods().empty());
  // Lookup and the terminal queries disregard is_active, so a method that has been switched off
  // still resolves to its own label and terminal.
  PaymentMethodInfo e = LookupPaymentMethod("debit");
  EXPECT_EQ(e.label, "L-debit");
  EXPECT_FALSE(e.is_active);
  EXPECT_EQ(PaymentMethodTerminal("debit"), "transbank");
  EXPECT_TRUE(UsesPaymentTerminal("debit"));
}

TEST_F(PaymentCatalog, UnknownCodeFallsBackToCodeAsLabel) {
  // "Cash" and " cash" are unknown although cash exists: codes are matched exactly, with no case
  // folding or trimming.
  for (std::string_view code : {"transferencia", "Cash", " cash", ""}) {
    PaymentMethodInfo e = LookupPaymentMethod(code);
    SCOPED_TRACE(std::string(code));
    EXPECT_EQ(e.method, code);
    EXPECT_EQ(e.label, code);
    EXPECT_EQ(e.terminal, "");
    EXPECT_EQ(e.color, "");
    EXPECT_EQ(e.icon, "");
    EXPECT_EQ(e.sort_order, 0);
    EXPECT_FALSE(e.is_active);
    EXPECT_FALSE(e.quick_access);
    EXPECT_FALSE(UsesPaymentTerminal(code));
  }
}

TEST_F(PaymentCatalog, ResetReplacesEverythingAndSkipsEmptyCodes) {
  ResetPaymentMethodCatalog({});
  EXPECT_TRUE(PaymentMethods().empty());
  EXPECT_TRUE(QuickPaymentMethods().empty());
  EXPECT_TRUE(ExtraPaymentMethods().empty());
  // Gone, but a form drawn before still names it by its label.
  EXPECT_EQ(LookupPaymentMethod("cash").label, "Efectivo");
  // The remembered entry keeps its label but reads as inactive, so a caller must check is_active
  // before accepting the method.
  EXPECT_FALSE(LookupPaymentMethod("cash").is_active);
  EXPECT_TRUE(WasPaymentMethod("cash"));
  EXPECT_FALSE(WasPaymentMethod("bitcoin"));
  EXPECT_EQ(LookupPaymentMethod("bitcoin").label, "bitcoin");

  PaymentMethodInfo first = Method("cash", 10, true);
  PaymentMethodInfo second = Method("cash", 15, false);
  second.label = "Billetes";
  // The entry with the empty code has sort order 1 and would come first if it were kept.
  ResetPaymentMethodCatalog({first, Method("", 1, true), second});
  EXPECT_EQ(Codes(PaymentMethods()), (Codes_{"cash"}));
  EXPECT_EQ(LookupPaymentMethod("cash").label, "Billetes");  // the later entry wins
  EXPECT_FALSE(LookupPaymentMethod("debit").is_active);      // built-ins are gone
  // The message uses the remembered label "Débito", not the code, although the reset above dropped
  // debit.
  EXPECT_EQ(MethodGoneMessage("debit"),
            "El medio de pago \"Débito\" ya no está disponible: elija otro");
}

TEST_F(PaymentCatalog, RegisterReplacesByCodeAndIgnoresEmptyCode) {
  RegisterPaymentMethod(Method("", 1, true));
  EXPECT_EQ(Codes(PaymentMethods()), (Codes_{"cash", "debit", "credit", "other"}));
  // Registering an existing code replaces the whole entry, its sort order included: cash moves
  // from 10 to 95 and so goes behind other at 90.
  PaymentMethodInfo cash = Method("cash", 95, false);
  RegisterPaymentMethod(cash);
  EXPECT_EQ(Codes(PaymentMethods()), (Codes_{"debit", "credit", "other", "cash"}));
  EXPECT_EQ(LookupPaymentMethod("cash").label, "L-cash");
}

TEST_F(PaymentCatalog, OutOfVocabularyTerminalCountsAsTerminal) {
  // The terminal name is none of those the built-ins or the QR entry use; being non-empty is
  // enough.
  RegisterPaymentMethod(Method("gift", 50, false, true, "gift-card-reader"));
  EXPECT_TRUE(UsesPaymentTerminal("gift"));
}

// Readers count bad sightings in an atomic, and the main thread checks the count once they have
// all ended. A list that mixes entries of a and b matches none of the accepted code sequences and
// counts as torn.
TEST_F(PaymentCatalog, ReadersSeeWholeOldOrWholeNewCatalogWhileItIsReplaced) {
  const std::vector<PaymentMethodInfo> a = BuiltinPaymentMethods();
  const std::vector<PaymentMethodInfo> b = {Method("x1", 1, true), Method("x2", 2, false),
                                            Method("x3", 3, true)};
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto list = PaymentMethods();
        auto codes = Codes(list);
        bool old_one = codes == Codes_{"cash", "debit", "credit", "other"};
        bool new_one = codes == Codes_{"x1", "x2", "x3"};
        // Reset to a and the QR registration are two separate steps, so a reader may see a with or
        // without the QR entry.
        bool extra = codes == Codes_{"cash", "debit", "credit", "mercadopago_qr", "other"};
        if (!old_one && !new_one && !extra) torn.fetch_add(1);
        PaymentMethodInfo e = LookupPaymentMethod("debit");
        // While b is in force debit is not in the catalogue, so either its remembered label or the
        // bare code is accepted.
        if (e.label != "Débito" && e.label != "debit") torn.fetch_add(1);
        (void)QuickPaymentMethods();
        (void)UsesPaymentTerminal("credit");
      }
    });
  }
  // Even rounds install b, odd rounds install a and then add the QR entry, so each round changes
  // the list under the readers.
  for (int i = 0; i < 2000; ++i) {
    ResetPaymentMethodCatalog(i % 2 == 0 ? b : a);
    if (i % 2 == 1) RegisterPaymentMethod(MercadoPagoQRPaymentMethod());
  }
  // The readers loop until this flag is set and use locals of this test by reference, so they must
  // be stopped and joined before it returns.
  stop.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace pos::domain
