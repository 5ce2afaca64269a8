/*
 * Runs the cashier and customer repositories against the database of MtFixture and checks both
 * what their calls return and what the rows hold. Each fixture class builds its repository on the
 * shared db_ and stores its starting records through Create. Raw SQL goes around the repositories
 * where they would hide the stored form, such as a role that is parsed on read or a column that is
 * NULL. Deletion is where the two part: a deleted cashier stays as an inactive row, while a
 * deleted customer is gone.
 */
#include "repository/sqlite/cashier_repository.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "domain/errors.h"
#include "repository/sqlite/cashier_pin.h"
#include "repository/sqlite/customer_repository.h"
#include "repository/sqlite/mt_fixture.h"

namespace pos::sqlite {
namespace {

using domain::Cashier;
using domain::Customer;
using testing::MtFixture;

// Gives an active cashier of the fixture's branch, which has to be stored already or Create
// refuses the row. The PIN goes in as given, plain or hashed, because Create does not hash it. The
// fixed creation time lets the update test see that it is kept.
Cashier MakeCashier(std::string id, std::string name, std::string pin) {
  Cashier c;
  c.id = std::move(id);
  c.branch_id = std::string(testing::kBranchID);
  c.name = std::move(name);
  c.pin = std::move(pin);
  c.role = "cajero";
  c.is_active = true;
  c.created_at = testing::LocalTime(2025, 1, 2, 8, 0, 0);
  c.updated_at = c.created_at;
  return c;
}

class CashierRepositoryTest : public MtFixture {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
  // without the row and may report further failures.
  void Add(const Cashier& c) {
    auto st = cashiers.Create(c);
    ASSERT_TRUE(st) << st.error().Message();
  }
  CashierRepository cashiers{db_};
};

TEST_F(CashierRepositoryTest, RoleIsParsedOnReadAndDefaultedOnWrite) {
  // Reading trims the role and ignores case; a text that is neither admin nor root is read as
  // "cajero", the empty one included, so a damaged value gives no higher role.
  struct Case {
    std::string stored, read;
  } cases[] = {
      {" Admin ", "admin"},     {"ROOT", "root"}, {"root", "root"},
      {"supervisor", "cajero"}, {"", "cajero"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = fmt::format("c{}", n++);
    Add(MakeCashier(id, "Ana", "1"));
    // Written with SQL so that the odd text reaches the column exactly as listed, whatever Create
    // does with roles.
    Exec(fmt::format("UPDATE cashiers SET role = '{}' WHERE id = '{}'", c.stored, id));
    auto got = cashiers.GetByID(id);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->role, c.read) << "stored '" << c.stored << "'";
  }

  Cashier empty_role = MakeCashier("e1", "Eva", "1");
  empty_role.role = "";
  Add(empty_role);
  EXPECT_EQ(Text("SELECT role FROM cashiers WHERE id = 'e1'"), "cajero");
  // The object still holds the empty role, so Update has to apply the default by itself or the
  // column would turn blank.
  ASSERT_TRUE(cashiers.Update(empty_role));
  EXPECT_EQ(Text("SELECT role FROM cashiers WHERE id = 'e1'"), "cajero");
}

TEST_F(CashierRepositoryTest, GetByNameIgnoresCaseAndEndBlanksAndSkipsInactive) {
  // Shares its name with c1: were inactive rows not skipped, "ana" would find two users and not c1
  // alone.
  Cashier inactive = MakeCashier("c0", "Ana", "1");
  inactive.is_active = false;
  Add(inactive);
  Add(MakeCashier("c1", "Ana", "1"));
  // Looked up as "JOSÉ" too, so case folding has to reach beyond ASCII, which SQLite's built-in
  // lower() does not do. The accent itself still counts: "Jose" finds nobody.
  Add(MakeCashier("c2", "josé", "1"));
  // Two active users of one name, as an older version could store them.
  Add(MakeCashier("c3", "Beto", "1"));
  // The stored name is trimmed and folded like the typed one, so this row clashes with c3.
  Add(MakeCashier("c4", " beto ", "1"));
  struct Case {
    std::string name;
    std::string id;  // empty: not found; "?": two users, neither given
  } cases[] = {
      {"ANA", "c1"},  {"ana", "c1"}, {"Ana ", "c1"}, {"\tana", "c1"}, {"josé", "c2"},
      {"JOSÉ", "c2"}, {"Jose", ""},  {"Juan", ""},   {"An", ""},      {"beto", "?"},
  };
  for (const auto& c : cases) {
    auto got = cashiers.GetByName(c.name);
    if (c.id.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().Is(domain::ErrNoRows())) << c.name;
    } else if (c.id == "?") {
      ASSERT_FALSE(got) << c.name;
      // Two matches must not look like an unknown name, nor may one of them be picked, so the
      // error is something other than ErrNoRows.
      EXPECT_FALSE(got.error().Is(domain::ErrNoRows())) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->id, c.id) << c.name;
    }
  }
  auto inactive_by_id = cashiers.GetByID("c0");
  ASSERT_TRUE(inactive_by_id);
  EXPECT_FALSE(inactive_by_id->is_active);
}

TEST_F(CashierRepositoryTest, ValidatePINAcceptsBcryptAndPlainAndHidesWhyItFailed) {
  auto hash = HashPin("4321");
  ASSERT_TRUE(hash) << hash.error().Message();
  Add(MakeCashier("hashed", "Hugo", *hash));
  Add(MakeCashier("plain", "Pía", "1234"));
  Add(MakeCashier("padded", "Pablo", " 5555 "));
  Add(MakeCashier("empty", "Elsa", ""));
  Cashier off = MakeCashier("off", "Olga", "1111");
  off.is_active = false;
  Add(off);

  // Typing the stored hash itself does not pass, and an empty PIN fails even where the stored one
  // is empty. The first match on "plain" replaces its PIN with a hash, so the later rows for that
  // id are compared with the hash; their order matters.
  struct Case {
    std::string id, pin;
    bool ok;
  } cases[] = {
      {"hashed", "4321", true},  {"hashed", "4320", false}, {"hashed", *hash, false},
      {"plain", "1234", true},   {"plain", "12345", false}, {"plain", "", false},
      {"padded", "5555", true},  {"empty", "", false},      {"off", "1111", false},
      {"nobody", "1234", false},
  };
  for (const auto& c : cases) {
    auto got = cashiers.ValidatePIN(c.id, c.pin);
    if (c.ok) {
      ASSERT_TRUE(got) << c.id << "/" << c.pin << ": " << got.error().Message();
      EXPECT_EQ(got->id, c.id);
    } else {
      ASSERT_FALSE(got) << c.id << "/" << c.pin;
      // Unknown id, inactive user and wrong PIN give the same error, so the caller cannot tell
      // which one it was.
      EXPECT_TRUE(got.error().Is(domain::ErrNoRows())) << c.id << "/" << c.pin;
    }
  }
}

TEST_F(CashierRepositoryTest, PlainPINIsStoredHashedAfterAMatch) {
  Add(MakeCashier("plain", "Pía", "1234"));
  auto wrong = cashiers.ValidatePIN("plain", "9999");
  ASSERT_FALSE(wrong);
  // A failed attempt leaves the column as it was; only a match proves that the typed PIN is the
  // one to hash.
  EXPECT_EQ(Text("SELECT pin FROM cashiers WHERE id = 'plain'"), "1234");

  auto ok = cashiers.ValidatePIN("plain", "1234");
  ASSERT_TRUE(ok);
  const std::string stored = Text("SELECT pin FROM cashiers WHERE id = 'plain'");
  // Searching with rfind from position 0 tests for a prefix: bcrypt variant 2b with cost 10.
  EXPECT_EQ(stored.rfind("$2b$10$", 0), 0u) << stored;
  // The returned cashier carries the new hash, so passing it to Update later does not put the
  // plain PIN back.
  EXPECT_EQ(ok->pin, stored);
  EXPECT_TRUE(PinMatches(stored, "1234"));
  // The same PIN keeps working against the hash, and a wrong one still fails.
  EXPECT_TRUE(cashiers.ValidatePIN("plain", "1234"));
  EXPECT_FALSE(cashiers.ValidatePIN("plain", "12345"));
  // Hashing again would take a new salt and change the text, so an equal value shows that a hashed
  // PIN is not rewritten at each match.
  EXPECT_EQ(Text("SELECT pin FROM cashiers WHERE id = 'plain'"), stored);
}

TEST_F(CashierRepositoryTest, SoftDeleteAndUpdate) {
  Add(MakeCashier("c1", "Ana", "1"));
  Add(MakeCashier("c2", "Bea", "1"));
  ASSERT_TRUE(cashiers.Delete("c1"));
  // An id that does not exist is no error.
  ASSERT_TRUE(cashiers.Delete("missing"));

  auto active = cashiers.GetAll();
  ASSERT_TRUE(active);
  ASSERT_EQ(active->size(), 1u);
  EXPECT_EQ(active->front().id, "c2");
  auto all = cashiers.GetAllIncludingInactive();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
  EXPECT_FALSE(cashiers.GetByName("Ana"));
  EXPECT_TRUE(cashiers.GetByID("c1"));

  // Update takes the name, PIN and role, but the branch and the creation time stay as first
  // stored, although both are changed here.
  Cashier changed = MakeCashier("c2", "Beatriz", "new-pin");
  changed.branch_id = "other-branch";
  changed.role = "admin";
  changed.created_at = testing::LocalTime(2030, 1, 1, 0, 0, 0);
  ASSERT_TRUE(cashiers.Update(changed));
  auto got = cashiers.GetByID("c2");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "Beatriz");
  EXPECT_EQ(got->pin, "new-pin");
  EXPECT_EQ(got->role, "admin");
  EXPECT_EQ(got->branch_id, testing::kBranchID);
  EXPECT_EQ(got->created_at, testing::LocalTime(2025, 1, 2, 8, 0, 0));
}

TEST_F(CashierRepositoryTest, ListsByNameInByteOrder) {
  Add(MakeCashier("c1", "ana", "1"));
  Add(MakeCashier("c2", "Zoe", "1"));
  Add(MakeCashier("c3", "Ángel", "1"));
  auto all = cashiers.GetAll();
  ASSERT_TRUE(all);
  std::vector<std::string> names;
  for (const auto& c : *all) names.push_back(c.name);
  // Names are compared by their UTF-8 bytes: "Z" is 0x5A, "a" is 0x61 and "Á" starts with 0xC3, so
  // capitals come before small letters and accented ones last.
  EXPECT_EQ(names, (std::vector<std::string>{"Zoe", "ana", "Ángel"}));
}

// A branch that is not stored is the settings' fault, told in Spanish; an id taken is the
// database's own error.
TEST_F(CashierRepositoryTest, WritesReturnTheDatabaseError) {
  Cashier c = MakeCashier("c1", "Ana", "1");
  c.branch_id = "no-such-branch";
  auto fk = cashiers.Create(c);
  ASSERT_FALSE(fk);
  EXPECT_TRUE(fk.error().Is(domain::ErrRefused())) << fk.error().Message();
  EXPECT_EQ(fk.error().Message(),
            "La sucursal \"no-such-branch\" de la configuración (branch.id) no existe");
  Add(MakeCashier("c2", "Ana", "1"));
  // Only the id clashes, since the name is new.
  auto dup = cashiers.Create(MakeCashier("c2", "Otra", "1"));
  ASSERT_FALSE(dup);
  EXPECT_TRUE(db::IsUniqueViolation(dup.error()));
}

// ---- customers ----

Customer MakeCustomer(std::string id, std::string name, std::string phone) {
  // Customers made here share one tax id and one email, so a test that searches those fields has
  // to give its target its own values, or the text would match them all.
  Customer c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.tax_id = "12.345.678-9";
  c.email = "cliente@example.com";
  c.phone = std::move(phone);
  c.created_at = testing::LocalTime(2025, 2, 1, 12, 0, 0);
  c.updated_at = c.created_at;
  return c;
}

class CustomerRepositoryTest : public MtFixture {
 protected:
  // As with cashiers, a failed ASSERT ends this helper and not the calling test.
  void Add(const Customer& c) {
    auto st = customers.Create(c);
    ASSERT_TRUE(st) << st.error().Message();
  }
  CustomerRepository customers{db_};
};

// Typed % and _ match themselves: "%%" must not list every customer with their tax id.
TEST_F(CustomerRepositoryTest, SearchMatchesAnyFieldWithTypedWildcardsLiterally) {
  Customer vip = MakeCustomer("u1", "Marta", "+56 9 8765 4321");
  vip.is_vip = true;
  vip.tax_id = "11.111.111-1";
  vip.email = "marta@correo.cl";
  Add(vip);
  Add(MakeCustomer("u2", "Mario", "+56 9 1111 2222"));
  Add(MakeCustomer("u3", "100% Real", "0"));
  // As wildcards, "Mar_a" would find Marta and "0%r" would find "100% Real"; taken literally they
  // find nobody, while "0% r" with its blank does match. Case is ignored, an empty text lists
  // everyone, and results come by name, so "MAR" gives Mario before Marta.
  struct Case {
    std::string text;
    std::vector<std::string> ids;  // by name
  } cases[] = {
      {"8765", {"u1"}},
      {"11.111", {"u1"}},
      {"CORREO", {"u1"}},
      {"Mar_a", {}},
      {"MAR", {"u2", "u1"}},
      {"0%r", {}},
      {"0% r", {"u3"}},
      {"%", {"u3"}},
      {"%%", {}},
      {"_", {}},
      {"", {"u3", "u2", "u1"}},
      {"nadie", {}},
  };
  for (const auto& c : cases) {
    auto got = customers.Search(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    std::vector<std::string> ids;
    for (const auto& u : *got) ids.push_back(u.id);
    EXPECT_EQ(ids, c.ids) << c.text;
  }
  auto got = customers.GetByID("u1");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->is_vip);
  EXPECT_EQ(got->email, "marta@correo.cl");
  EXPECT_EQ(got->created_at, vip.created_at);
}

TEST_F(CustomerRepositoryTest, SearchStopsAtFiftyByName) {
  // Names run against the order of insertion: u0 is "Cliente 54" and u54 is "Cliente 00". Cutting
  // at fifty before sorting would therefore keep the wrong rows. The two digits make text order
  // equal to number order, so 50 to 54 are the ones left out.
  for (int i = 0; i < 55; ++i)
    Add(MakeCustomer(fmt::format("u{}", i), fmt::format("Cliente {:02}", 54 - i), "555"));
  auto got = customers.Search("555");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 50u);
  EXPECT_EQ(got->front().name, "Cliente 00");
  EXPECT_EQ(got->back().name, "Cliente 49");
}

TEST_F(CustomerRepositoryTest, DeleteRemovesTheRowForGood) {
  Add(MakeCustomer("u1", "Marta", "1"));
  ASSERT_TRUE(customers.Delete("u1"));
  // Deleting a row that is already gone still succeeds.
  ASSERT_TRUE(customers.Delete("u1"));
  // Asks the table itself, where a row that was merely marked as deleted would still be counted.
  EXPECT_EQ(Count("SELECT count(*) FROM customers WHERE id = 'u1'"), 0);
  auto got = customers.GetByID("u1");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(domain::ErrNoRows()));
}

TEST_F(CustomerRepositoryTest, UpdateAndNullColumns) {
  Add(MakeCustomer("u1", "Marta", "1"));
  Customer c = MakeCustomer("u1", "Marta Soto", "2");
  c.is_vip = true;
  ASSERT_TRUE(customers.Update(c));
  // A Customer made in code holds strings and a flag, so SQL is used to store real NULLs. They
  // have to read back as empty text and false, and one such row must not make GetAll fail.
  Exec(
      "INSERT INTO customers (id, name, tax_id, email, phone, is_vip) "
      "VALUES ('u2', 'Legado', NULL, NULL, NULL, NULL)");
  auto all = customers.GetAll();
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].name, "Legado");
  EXPECT_EQ((*all)[0].email, "");
  EXPECT_FALSE((*all)[0].is_vip);
  EXPECT_EQ((*all)[1].name, "Marta Soto");
  EXPECT_EQ((*all)[1].phone, "2");
  EXPECT_TRUE((*all)[1].is_vip);
}

}  // namespace
}  // namespace pos::sqlite
