// The console's answers to forms a user can get wrong, through the real executable: a payment
// method's code that another has, a blank PIN, a user name another user has (however it is
// typed) or no user may have, and a file put back as a safety copy that is none are each
// answered in Spanish, never with a 500 or the database's words, and change nothing; the login
// by name then finds one user or none.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

class ConsoleRefusals : public ConsoleFolder {
 protected:
  std::string Root() { return Login("root", kRootPassword); }
  std::string Row(const std::string& table, const std::string& where) {
    std::string fields;
    for (const std::string& c :
         Texts("pos-mt.db", "SELECT name FROM pragma_table_info('" + table + "')")) {
      fields += (fields.empty() ? "'" : ", '") + c + "', \"" + c + "\"";
    }
    const std::vector<std::string> rows =
        Texts("pos-mt.db", "SELECT json_object(" + fields + ") FROM " + table + " WHERE " + where);
    return rows.empty() ? "" : rows[0];
  }
  int LoginStatus(const std::string& user, const std::string& password) {
    return Send(port_, "POST", "/login", "username=" + user + "&password=" + password).status;
  }
};

TEST_F(ConsoleRefusals, ATakenPaymentMethodCodeOnCreateAndEdit) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  const int64_t methods = Count("pos-mt.db", "SELECT COUNT(*) FROM payment_methods");
  const std::string kTaken = "Error: Ya existe un medio de pago con el código cash";
  // Written as the form lower-cases and trims it.
  for (const char* code : {"cash", "+CASH+"}) {
    Answer made = Send(port_, "POST", "/admin/payment-methods/create",
                       std::string("code=") + code + "&label=Otra+caja&sort_order=50", root);
    EXPECT_EQ(made.status, 200) << code;
    EXPECT_NE(made.body.find(kTaken), std::string::npos) << code << ": " << made.body;
    EXPECT_EQ(made.body.find("UNIQUE"), std::string::npos) << made.body;
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM payment_methods"), methods);

  ASSERT_EQ(Send(port_, "POST", "/admin/payment-methods/create",
                 "code=vale&label=Vale&sort_order=50", root)
                .status,
            303);
  const std::string vale =
      Texts("pos-mt.db", "SELECT id FROM payment_methods WHERE code = 'vale'").at(0);
  const std::string before = Row("payment_methods", "id = '" + vale + "'");
  Answer edited = Send(port_, "POST", "/admin/payment-methods/edit/" + vale,
                       "code=Cash&label=Vale&sort_order=50&is_active=on", root);
  EXPECT_EQ(edited.status, 200) << edited.body;
  EXPECT_NE(edited.body.find(kTaken), std::string::npos) << edited.body;
  EXPECT_EQ(Row("payment_methods", "id = '" + vale + "'"), before);
  // Its own code is no clash.
  EXPECT_EQ(Send(port_, "POST", "/admin/payment-methods/edit/" + vale,
                 "code=vale&label=Vale+de+compra&sort_order=50&is_active=on", root)
                .status,
            303);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

TEST_F(ConsoleRefusals, ABlankPinAndATakenUserName) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  const std::string kBlankPin = "Error: la clave es obligatoria";

  // A PIN of blanks: on the creation form the section again, on the edit form its page again.
  Answer blank_new =
      Send(port_, "POST", "/admin/cashiers/create", "name=Rosa&pin=+++&role=cajero", root);
  EXPECT_EQ(blank_new.status, 200);
  EXPECT_NE(blank_new.body.find(kBlankPin), std::string::npos) << blank_new.body;
  const std::string test_cashier = Row("cashiers", "id = 'cashier-001'");
  Answer blank_edit = Send(port_, "POST", "/admin/cashiers/edit/cashier-001",
                           "name=Cajero+Prueba&pin=+&role=cajero&is_active=on", root);
  EXPECT_EQ(blank_edit.status, 200) << blank_edit.body;
  EXPECT_NE(blank_edit.body.find(kBlankPin), std::string::npos) << blank_edit.body;
  EXPECT_EQ(Row("cashiers", "id = 'cashier-001'"), test_cashier);

  ASSERT_EQ(
      Send(port_, "POST", "/admin/cashiers/create", "name=+Juan+Perez+&pin=1111&role=cajero", root)
          .status,
      303);
  ASSERT_EQ(Send(port_, "POST", "/admin/cashiers/create",
                 "name=%C3%81lvaro+N%C3%BA%C3%B1ez&pin=2222&role=cajero", root)
                .status,
            303);
  // Stored as typed without the blanks at its ends.
  const std::string juan =
      Texts("pos-mt.db", "SELECT id FROM cashiers WHERE name = 'Juan Perez'").at(0);
  const int64_t users = Count("pos-mt.db", "SELECT COUNT(*) FROM cashiers");

  struct Case {
    const char* name;  // as the form sends it
    const char* owner;
  } cases[] = {
      {"Juan+Perez", "Juan Perez"},
      {"juan+perez", "Juan Perez"},
      {"++JUAN+PEREZ%09", "Juan Perez"},
      {"%C3%A1lvaro+n%C3%BA%C3%B1ez", "Álvaro Núñez"},  // beyond A-Z, as the ICU folds it
      {"%C3%81LVARO+N%C3%9A%C3%91EZ", "Álvaro Núñez"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string taken = std::string("Error: Ya existe un usuario con el nombre ") + c.owner;
    Answer made = Send(port_, "POST", "/admin/cashiers/create",
                       std::string("name=") + c.name + "&pin=3333&role=cajero", root);
    EXPECT_EQ(made.status, 200);
    EXPECT_NE(made.body.find(taken), std::string::npos) << made.body;
    // A rename to it from another user.
    Answer renamed = Send(port_, "POST", "/admin/cashiers/edit/cashier-001",
                          std::string("name=") + c.name + "&role=cajero&is_active=on", root);
    EXPECT_EQ(renamed.status, 200);
    EXPECT_NE(renamed.body.find(taken), std::string::npos) << renamed.body;
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM cashiers"), users);
  EXPECT_EQ(Row("cashiers", "id = 'cashier-001'"), test_cashier);
  // Her own name, written otherwise, is hers to keep.
  EXPECT_EQ(Send(port_, "POST", "/admin/cashiers/edit/" + juan,
                 "name=JUAN+PEREZ+&role=cajero&is_active=on", root)
                .status,
            303);
  EXPECT_EQ(Texts("pos-mt.db", "SELECT name FROM cashiers WHERE id = '" + juan + "'").at(0),
            "JUAN PEREZ");

  // The login reads names by the same rule.
  EXPECT_EQ(LoginStatus("+juan+perez+", "1111"), 302);
  EXPECT_EQ(LoginStatus("%C3%A1LVARO+N%C3%9A%C3%91EZ", "2222"), 302);
  // A retired user keeps her name: she may be switched on again.
  ASSERT_EQ(Send(port_, "POST", "/admin/cashiers/delete/" + juan, "", root).status, 303);
  Answer after_retire =
      Send(port_, "POST", "/admin/cashiers/create", "name=Juan+Perez&pin=4444&role=cajero", root);
  EXPECT_NE(after_retire.body.find("Error: Ya existe un usuario con el nombre JUAN PEREZ"),
            std::string::npos)
      << after_retire.body;

  // Two active users of one name, as an older version could leave them: neither signs in, and
  // the PIN of one never opens the other.
  Write("pos-mt.db",
        "INSERT INTO cashiers (id, branch_id, name, pin, role, is_active) VALUES "
        "('c-ana-1', 'br-1', 'Ana', '5551', 'cajero', 1), "
        "('c-ana-2', 'br-1', ' ana ', '5552', 'cajero', 1)");
  for (const char* pin : {"5551", "5552"}) {
    EXPECT_NE(LoginStatus("Ana", pin), 302) << pin;
    EXPECT_NE(LoginStatus("ana", pin), 302) << pin;
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// A name is one name however it is typed: composed or with combining accents, its blanks
// folded, its letters in any case; a name nobody could read or type back is refused.
TEST_F(ConsoleRefusals, AUserNameIsOneNameHoweverItIsTyped) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  // "Ñandú" typed with a combining tilde and accent is stored composed; so are folded blanks.
  ASSERT_EQ(Send(port_, "POST", "/admin/cashiers/create",
                 "name=N%CC%83andu%CC%81&pin=1111&role=cajero", root)
                .status,
            303);
  ASSERT_EQ(Send(port_, "POST", "/admin/cashiers/create",
                 "name=Luis+%09+Soto%C2%A0&pin=2222&role=cajero", root)
                .status,
            303);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM cashiers WHERE name = '\u00d1and\u00fa'"), 1);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM cashiers WHERE name = 'Luis Soto'"), 1);
  const std::string test_cashier = Row("cashiers", "id = 'cashier-001'");
  const int64_t users = Count("pos-mt.db", "SELECT COUNT(*) FROM cashiers");

  const std::string kBad = "Error: El nombre tiene caracteres no permitidos";
  struct Case {
    const char* name;  // as the form sends it
    std::string message;
  } cases[] = {
      {"%C3%91and%C3%BA", "Error: Ya existe un usuario con el nombre \u00d1and\u00fa"},
      {"N%CC%83ANDU%CC%81", "Error: Ya existe un usuario con el nombre \u00d1and\u00fa"},
      {"Luis++Soto", "Error: Ya existe un usuario con el nombre Luis Soto"},
      {"LUIS%E3%80%80soto", "Error: Ya existe un usuario con el nombre Luis Soto"},
      {"Mar%E2%80%8Bta", kBad},
      {"%EF%BB%BFMarta", kBad},
      {"Ana%0ARosa", kBad},
      {"Ana%0D", kBad},
      {"Ana%00", kBad},
      {"Ana%1B%5B31m", kBad},
      {"Ana%FE", kBad},
      {"+%09+", "Error: El nombre no puede estar vacío"},
      {"Root", "Error: El nombre «root» está reservado"},
      {"+ROOT+", "Error: El nombre «root» está reservado"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "Error: El nombre es demasiado largo (máximo 80 caracteres)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer made = Send(port_, "POST", "/admin/cashiers/create",
                       std::string("name=") + c.name + "&pin=3333&role=cajero", root);
    EXPECT_EQ(made.status, 200);
    EXPECT_NE(made.body.find(c.message), std::string::npos) << made.body;
    Answer renamed = Send(port_, "POST", "/admin/cashiers/edit/cashier-001",
                          std::string("name=") + c.name + "&role=cajero&is_active=on", root);
    EXPECT_EQ(renamed.status, 200);
    EXPECT_NE(renamed.body.find(c.message), std::string::npos) << renamed.body;
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM cashiers"), users);
  EXPECT_EQ(Row("cashiers", "id = 'cashier-001'"), test_cashier);
  // 80 characters are a name.
  EXPECT_EQ(Send(port_, "POST", "/admin/cashiers/create",
                 "name=" + std::string(80, 'a') + "&pin=4444&role=cajero", root)
                .status,
            303);

  // Users an older version stored: one whose name holds an invisible character signs in by the
  // name she sees; a name of invalid bytes is no name anyone signs in with, and no other
  // byte, nor the replacement character, opens it.
  Write("pos-mt.db",
        "INSERT INTO cashiers (id, branch_id, name, pin, role, is_active) VALUES "
        "('c-marta', 'br-1', 'Mar' || char(8203) || 'ta', '5553', 'cajero', 1), "
        "('c-ana', 'br-1', CAST(X'416E61FF' AS TEXT), '5552', 'cajero', 1)");
  struct Attempt {
    const char* name;
    const char* pin;
    bool in;
  } attempts[] = {
      {"+ROOT+", kRootPassword, true},
      {"N%CC%83andu%CC%81", "1111", true},
      {"+%C3%B1AND%C3%9A+", "1111", true},
      {"luis++soto", "2222", true},
      {"Marta", "5553", true},
      {"Mar%E2%80%8Bta", "5553", false},
      {"Ana%FE", "5552", false},
      {"Ana%EF%BF%BD", "5552", false},
      {"Ana%FF", "5552", false},
  };
  for (const Attempt& l : attempts) {
    EXPECT_EQ(LoginStatus(l.name, l.pin) == 302, l.in) << l.name;
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// Every file that brings users (a JSON restore, a catalogue pull, a safety copy) is held to the
// console's rule, the row and the column of a refused name named; nothing changes.
TEST_F(ConsoleRefusals, EveryFileThatBringsUsersHoldsTheirNamesToTheRule) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  // The table's rows as the dump writes them, the refused one second.
  auto cashiers = [](const std::string& name) {
    return R"("cashiers": [{"id": "c-rosa", "branch_id": "br-1", "name": "Rosa", "pin": "1111",)"
           R"( "role": "cajero", "is_active": 1}, {"id": "c-x", "branch_id": "br-1", "name": )" +
           name + R"(, "pin": "2222", "role": "cajero", "is_active": 1}])";
  };
  auto full = [&](const std::string& name) {
    return R"({"meta": {"version": "1", "source": "queltpos"}, "tables": {)" + cashiers(name) +
           "}}";
  };
  auto catalogue = [&](const std::string& name) {
    return R"({"meta": {"version": "1", "source": "queltpos-catalog", "catalog_version": "v-1"},)"
           R"( "tables": {)" +
           cashiers(name) + "}}";
  };
  const std::string kAt = "restaurando cashiers: fila 2, columna name: ";
  struct Case {
    const char* name;  // as JSON writes it
    std::string message;
  } cases[] = {
      {R"("Ana\nRosa")", kAt + "El nombre tiene caracteres no permitidos"},
      {R"("Ana\u0000")", kAt + "El nombre tiene caracteres no permitidos"},
      {R"("Mar\u200bta")", kAt + "El nombre tiene caracteres no permitidos"},
      {R"("  ")", kAt + "El nombre no puede estar vacío"},
      {R"("ROOT")", kAt + "El nombre «root» está reservado"},
      {R"("ROSA ")", "restaurando cashiers: Ya existe un usuario con el nombre Rosa (ROSA)"},
  };
  const std::string mt_before = Contents("pos-mt.db");
  const std::string tx_before = Contents("pos-tx.db");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer restored = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                    "file", "respaldo.json", full(c.name), root);
    ASSERT_EQ(restored.status, 303) << restored.body;
    EXPECT_NE(RedirectMessage(restored).find(c.message), std::string::npos)
        << RedirectMessage(restored);
    Answer pulled = SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}},
                                  "file", "catalogo.json", catalogue(c.name), root);
    ASSERT_EQ(pulled.status, 303) << pulled.body;
    EXPECT_NE(RedirectMessage(pulled).find(c.message), std::string::npos)
        << RedirectMessage(pulled);
    EXPECT_TRUE(Contents("pos-mt.db") == mt_before);
    EXPECT_TRUE(Contents("pos-tx.db") == tx_before);
  }

  // A pair of safety copies whose users hold a name with a line break.
  const fs::path bk = dir_ / "data" / "bk";
  fs::create_directories(bk);
  for (const char* db : {"pos-mt", "pos-tx"}) {
    Write(std::string(db) + ".db",
          "VACUUM INTO '" + (bk / (std::string(db) + "-salto.sqlite3")).string() + "'");
  }
  Write("bk/pos-mt-salto.sqlite3",
        "INSERT INTO cashiers (id, branch_id, name, pin, role, is_active) VALUES "
        "('c-salto', 'br-1', 'Ana' || char(10) || 'Rosa', '1111', 'cajero', 1)");
  const int64_t row = Count("bk/pos-mt-salto.sqlite3", "SELECT COUNT(*) FROM cashiers");
  Answer copy =
      Send(port_, "POST", "/admin/tools/db-import/copy", "confirm=RESTAURAR&copy=salto", root);
  ASSERT_EQ(copy.status, 303) << copy.body;
  EXPECT_EQ(RedirectMessage(copy), "Error: restaurando cashiers: fila " + std::to_string(row) +
                                       ", columna name: El nombre tiene caracteres no permitidos");
  EXPECT_TRUE(Contents("pos-mt.db") == mt_before);
  EXPECT_TRUE(Contents("pos-tx.db") == tx_before);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

TEST_F(ConsoleRefusals, RestoringWhatIsNoCopyOrHasTwoUsersOfOneName) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  const fs::path bk = dir_ / "data" / "bk";
  fs::create_directories(bk);
  // Not a database; a database's first bytes and nothing behind; a database of something else.
  WriteFile(bk / "pos-mt-texto.sqlite3", "esto no es una copia");
  WriteFile(bk / "pos-tx-texto.sqlite3", "esto no es una copia");
  WriteFile(bk / "pos-mt-cabecera.sqlite3",
            std::string("SQLite format 3\0", 16) + std::string(4080, 'x'));
  WriteFile(bk / "pos-tx-cabecera.sqlite3",
            std::string("SQLite format 3\0", 16) + std::string(4080, 'x'));
  for (const char* db : {"pos-mt", "pos-tx"}) {
    Write(std::string(db) + ".db",
          "VACUUM INTO '" + (bk / (std::string(db) + "-dos-juan.sqlite3")).string() + "'");
  }
  Write("bk/pos-mt-dos-juan.sqlite3",
        "INSERT INTO cashiers (id, branch_id, name, pin, role, is_active) VALUES "
        "('c-j1', 'br-1', 'Juan Perez', '1111', 'cajero', 1), "
        "('c-j2', 'br-1', 'juan perez ', '2222', 'cajero', 0)");
  // The other database of something else.
  WriteFile(bk / "pos-mt-otra.sqlite3", "");  // an empty file is an empty database
  Write("bk/pos-mt-otra.sqlite3", "CREATE TABLE nada (x INTEGER)");
  fs::copy_file(bk / "pos-tx-dos-juan.sqlite3", bk / "pos-tx-otra.sqlite3");

  const std::string mt_before = Contents("pos-mt.db");
  const std::string tx_before = Contents("pos-tx.db");
  struct Case {
    const char* key;
    const char* message;
  } cases[] = {
      {"texto", "Error: El archivo no es una copia de la base de datos"},
      {"cabecera", "Error: El archivo no es una copia de la base de datos"},
      {"otra", "Error: El archivo no es una copia de la base de datos"},
      {"dos-juan",
       "Error: restaurando cashiers: Ya existe un usuario con el nombre Juan Perez "
       "(juan perez)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Answer a = Send(port_, "POST", "/admin/tools/db-import/copy",
                    std::string("confirm=RESTAURAR&copy=") + c.key, root);
    ASSERT_EQ(a.status, 303) << a.body;
    EXPECT_EQ(RedirectMessage(a), c.message);
    EXPECT_TRUE(Contents("pos-mt.db") == mt_before);
    EXPECT_TRUE(Contents("pos-tx.db") == tx_before);
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

}  // namespace
}  // namespace pos::process
