/*
 * Checks how payment methods are stored, listed, looked up and removed, on a fresh database per
 * test. Methods go in through the repository, and raw SQL reads the stored form or plants values
 * the repository would not write. Terminal names are kept as given and translated only on reading,
 * so several tests compare both sides.
 */
#include "repository/sqlite/payment_method_repository.h"

#include <gtest/gtest.h>

#include "domain/errors.h"
#include "repository/sqlite/mt_fixture.h"

namespace pos::sqlite {
namespace {

using domain::PaymentMethodInfo;
using testing::MtFixture;

// The label derives from the code: "qr" gives "Método qr". Callers change single fields before
// storing the record.
PaymentMethodInfo MakeMethod(std::string id, std::string code, int64_t sort) {
  PaymentMethodInfo m;
  m.id = std::move(id);
  m.method = std::move(code);
  m.label = "Método " + m.method;
  m.color = "#22C55E";
  m.icon = "card";
  m.sort_order = sort;
  m.quick_access = true;
  m.is_active = true;
  return m;
}

class PaymentMethodRepositoryTest : public MtFixture {
 protected:
  void Add(const PaymentMethodInfo& m) {
    auto st = methods.Create(m);
    ASSERT_TRUE(st) << st.error().Message();
  }
  // The base fixture opens db_ in its constructor, which runs before this member is initialised,
  // so the repository gets an open pool.
  PaymentMethodRepository methods{db_};
};

TEST(NormalizePaymentTerminalTest, KnownSpellingsMapToTerminalKinds) {
  struct Case {
    std::string stored, kind;
  } cases[] = {
      {"mercadopago", "mpago"},
      {"MercadoPago_QR ", "mpago_qr"},
      {"Transbank", "transbank"},
      {"", ""},
      {"  ", ""},
      {"mpago", "mpago"},
      {"mpago_qr", "mpago_qr"},
      {"TBK", "tbk"},
      {" Otro\t", "otro"},
  };
  // Outer blanks and case are dropped before the lookup: "MercadoPago_QR " becomes
  // "mercadopago_qr" and then "mpago_qr". A name without a translation is kept in its cleaned
  // form, so "TBK" gives "tbk", not "transbank".
  for (const auto& c : cases) EXPECT_EQ(NormalizePaymentTerminal(c.stored), c.kind) << c.stored;
}

TEST_F(PaymentMethodRepositoryTest, TerminalIsStoredAsGivenAndReadNormalised) {
  PaymentMethodInfo m = MakeMethod("m1", "qr", 1);
  m.terminal = "mercadopago";
  m.requires_reference = true;
  m.quick_access = false;
  Add(m);
  EXPECT_EQ(Text("SELECT terminal FROM payment_methods WHERE id = 'm1'"), "mercadopago");
  auto got = methods.GetByID("m1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->terminal, "mpago");
  EXPECT_EQ(got->method, "qr");
  EXPECT_EQ(got->label, "Método qr");
  EXPECT_EQ(got->color, "#22C55E");
  EXPECT_EQ(got->icon, "card");
  EXPECT_TRUE(got->requires_reference);
  EXPECT_FALSE(got->quick_access);
  EXPECT_TRUE(got->is_active);
}

TEST_F(PaymentMethodRepositoryTest, ListsOrderBySortThenCodeAndActiveLeavesInactiveOut) {
  Add(MakeMethod("m1", "debit", 2));
  Add(MakeMethod("m2", "cash", 2));
  Add(MakeMethod("m3", "zeta", 1));
  PaymentMethodInfo off = MakeMethod("m4", "apple", 2);
  off.is_active = false;
  Add(off);
  Exec("UPDATE payment_methods SET is_active = 2 WHERE id = 'm1'");  // only 1 is set

  auto codes = [](const Result<std::vector<PaymentMethodInfo>>& r) {
    std::vector<std::string> out;
    EXPECT_TRUE(r);
    // EXPECT_TRUE does not stop the helper, so a failed result must not be dereferenced here.
    if (r)
      for (const auto& m : *r) out.push_back(m.method);
    return out;
  };
  // zeta has sort 1 and comes first; the other three share sort 2 and follow by code. The active
  // list drops apple, switched off, and debit, whose flag is 2.
  EXPECT_EQ(codes(methods.GetAll()), (std::vector<std::string>{"zeta", "apple", "cash", "debit"}));
  EXPECT_EQ(codes(methods.GetActive()), (std::vector<std::string>{"zeta", "cash"}));
}

TEST_F(PaymentMethodRepositoryTest, CodesAreUniqueAndLookedUpExactly) {
  Add(MakeMethod("m1", "cash", 1));
  Add(MakeMethod("m2", "debit", 2));
  auto dup = methods.Create(MakeMethod("m3", "cash", 3));
  ASSERT_FALSE(dup);
  EXPECT_TRUE(db::IsUniqueViolation(dup.error())) << dup.error().Message();
  EXPECT_EQ(Count("SELECT count(*) FROM payment_methods"), 2);

  // Taking a code that another method holds fails, and m2 keeps its old code.
  auto clash = methods.Update(MakeMethod("m2", "cash", 2));
  ASSERT_FALSE(clash);
  EXPECT_TRUE(db::IsUniqueViolation(clash.error()));
  EXPECT_EQ(Text("SELECT code FROM payment_methods WHERE id = 'm2'"), "debit");

  ASSERT_TRUE(methods.Update(MakeMethod("m2", "credit", 5)));
  auto renamed = methods.GetByCode("credit");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->id, "m2");
  EXPECT_EQ(renamed->sort_order, 5);

  // No case folding and no trimming in the lookup: "CASH" and "cash " miss the stored "cash".
  // "debit" misses because m2 was renamed to "credit" above.
  for (const std::string code : {"CASH", "debit", "cash "}) {
    auto got = methods.GetByCode(code);
    ASSERT_FALSE(got) << code;
    EXPECT_TRUE(got.error().Is(domain::ErrNoRows())) << code;
  }
}

TEST_F(PaymentMethodRepositoryTest, DeleteIsHardAndMissingIdsAreFine) {
  Add(MakeMethod("m1", "cash", 1));
  // Deleting an id that is not stored succeeds and leaves the other row in place.
  ASSERT_TRUE(methods.Delete("nope"));
  EXPECT_EQ(Count("SELECT count(*) FROM payment_methods"), 1);
  ASSERT_TRUE(methods.Delete("m1"));
  EXPECT_EQ(Count("SELECT count(*) FROM payment_methods"), 0);
  auto got = methods.GetByID("m1");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(domain::ErrNoRows()));
}

}  // namespace
}  // namespace pos::sqlite
