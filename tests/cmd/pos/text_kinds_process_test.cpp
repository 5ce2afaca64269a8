// Every text a form takes is held to its kind, through the real executable: the console's forms
// (codes, contact fields and names), the assistant builder, the settings and the till's customer
// box and payment references. The cases are the shared table of kinds
// (tests/testdata/text_kinds.json): a refused one is answered in the screen's usual way, naming
// the field and the fault, and nothing is stored; a taken one is stored as its kind keeps it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "cmd/pos/pos_process.h"
#include "support/text_kind_cases.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;
using pos::testing::TextKindCase;
using pos::testing::TextKindCasesOf;

// What a console answer says: the page it redraws or the message of its redirect.
std::string Said(const Answer& a) {
  // A form can answer with 303 whether it took or refused the entry, and then the text to check is
  // in the redirect, not in the body. Any other status is read as a redrawn page, so callers can
  // search one string in both cases.
  return a.status == 303 ? RedirectMessage(a) : a.body;
}

// Replaces each occurrence from left to right. The search resumes after the inserted value, so a
// value that itself contains the key is not expanded again. The key must not be empty: an empty
// key matches at every position, and with an empty value the loop would never move on.
std::string Replace(std::string s, const std::string& key, const std::string& value) {
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size())) {
    s.replace(at, key.size(), value);
  }
  return s;
}

// Spells the bytes as an SQLite blob literal needs them, two upper-case digits each: "é" in UTF-8
// becomes C3A9.
std::string Hex(const std::string& text) {
  std::string hex;
  // The bytes are taken as unsigned because a negative char would be widened to an int and print
  // as FFFFFFC3, of which the buffer would keep only FF.
  for (unsigned char c : text) {
    // Two digits and the terminating zero.
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", c);
    hex += buf;
  }
  return hex;
}

class TextKinds : public ConsoleFolder {
 protected:
  std::string Root() { return Login("root", kRootPassword); }
  // The table name goes into the SQL as it stands, so pass only names written in the tests.
  int64_t Rows(const std::string& db, const std::string& table) {
    return Count(db, "SELECT COUNT(*) FROM " + table);
  }
  // Compares bytes instead of SQL text. The hex form needs no quoting, whatever the text contains,
  // and a composed "é" does not pass for an "e" followed by a combining accent. It tells that some
  // row holds the text, not which one.
  bool Holds(const std::string& db, const std::string& table, const std::string& column,
             const std::string& text) {
    return Count(db, "SELECT COUNT(*) FROM " + table + " WHERE CAST(" + column + " AS BLOB) = X'" +
                         Hex(text) + "'") > 0;
  }
  // A clean stop is part of each test: the process must exit with code 0 within 30 seconds of
  // SIGTERM, and its error output is shown if it does not.
  void Stop(Process& p) {
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  }
};

// A console form and the field of it that takes a text of one kind.
struct Field {
  // Only names the form in the trace of a failure; nothing is sent from it.
  const char* what;
  const char* path;
  std::string fields;  // {text}: the typed text; {n}: a number of the record's own
  const char* kind;
  const char* word;  // how a refusal names the field
  // Where a taken text must turn up; the row count of the same table shows that a refused one left
  // nothing behind.
  const char* table;
  const char* column;
  bool lowered = false;  // the form keeps the code in lower case
};

// Runs each form against each case of its field's kind, all on one process and one database, so
// rows from earlier cases stay and each check compares with the count taken just before its own
// request.
TEST_F(TextKinds, EveryConsoleFormHoldsEachTextToItsKind) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  // The product form's usual fields, written as path and body with a bar between them. The entries
  // below use only the body and add the field under test.
  const std::string product =
      "/admin/products/create|name=Producto+{n}&category_id=cat-bebidas&type=simple&price=800"
      "&cost=0&tax_rate=19&stock=0&is_active=on";
  // Returns what follows the first bar. Without a bar, npos + 1 wraps to 0 and the whole text
  // comes back.
  auto form = [](const std::string& spec) { return spec.substr(spec.find('|') + 1); };
  // The fields beside the one under test are filled with acceptable values, so that a refusal can
  // come only from the typed text. The {n} in a name or code keeps these companion values from
  // repeating between requests.
  const std::vector<Field> fields = {
      {"a product's SKU", "/admin/products/create", form(product) + "&sku={text}", "code", "el SKU",
       "products", "sku"},
      {"a product's barcode", "/admin/products/create", form(product) + "&sku=K-{n}&barcode={text}",
       "code", "el código de barras", "products", "barcode"},
      {"a product's name", "/admin/products/create",
       Replace(form(product), "Producto+{n}", "{text}") + "&sku=N-{n}", "name", "el nombre",
       "products", "name"},
      {"a customer's tax id", "/admin/customers/create", "name=Cliente+{n}&tax_id={text}", "tax_id",
       "el RUT", "customers", "tax_id"},
      {"a customer's e-mail", "/admin/customers/create", "name=Cliente+{n}&email={text}", "email",
       "el correo", "customers", "email"},
      {"a customer's phone", "/admin/customers/create", "name=Cliente+{n}&phone={text}", "phone",
       "el teléfono", "customers", "phone"},
      {"a customer's name", "/admin/customers/create", "name={text}&tax_id=1-9", "name",
       "el nombre", "customers", "name"},
      {"a payment method's code", "/admin/payment-methods/create",
       "code={text}&label=Medio+{n}&sort_order=50", "code", "el código", "payment_methods", "code",
       true},
      {"a payment method's label", "/admin/payment-methods/create",
       "code=vale{n}&label={text}&sort_order=50", "name", "el nombre", "payment_methods", "label"},
      {"a promotion's code", "/admin/promotions/create",
       "name=Promo+{n}&is_active=on&type=promo_code&value=10&promo_code={text}", "code",
       "el código", "promotions", "promo_code"},
      {"a promotion's name", "/admin/promotions/create",
       "name={text}&is_active=on&type=percentage&value=10", "name", "el nombre", "promotions",
       "name"},
      {"a category's name", "/admin/categories/create", "name={text}&color=%23112233", "name",
       "el nombre", "categories", "name"},
      {"a count template's name", "/admin/conteo/templates/create",
       "name={text}&description=Semanal", "name", "el nombre", "count_templates", "name"},
  };
  // Declared outside both loops and never reset, so the numbers keep rising from one form to the
  // next: if one form ends with Cliente+12, the next sends Cliente+13. Skipped cases use up no
  // number.
  int n = 0;
  for (const Field& f : fields) {
    SCOPED_TRACE(f.what);
    for (const TextKindCase& c : TextKindCasesOf(f.kind)) {
      SCOPED_TRACE(c.label);
      // A blank entry is each form's own "missing" case, and the forms trim what they read.
      if (c.typed.empty() || (c.Kind() != text::TextKind::kName && text::Trim(c.typed) != c.typed))
        continue;
      const int64_t before = Rows("pos-mt.db", f.table);
      const std::string body =
          Replace(Replace(f.fields, "{text}", FormEscape(c.typed)), "{n}", std::to_string(++n));
      Answer a = Send(port_, "POST", f.path, body, root);
      // An empty stored value marks a case that must be refused; otherwise it is the text in the
      // form the kind keeps.
      if (!c.stored) {
        ASSERT_TRUE(a.status == 200 || a.status == 303) << a.head;
        // The whole message is matched, with the field's Spanish name and the fault, so a refusal
        // for some other reason does not pass.
        EXPECT_NE(Said(a).find("Error: " + c.Refusal(f.word)), std::string::npos)
            << Said(a).substr(0, 1500);
        EXPECT_EQ(Rows("pos-mt.db", f.table), before);
        continue;
      }
      EXPECT_EQ(a.status, 303) << Said(a).substr(0, 1500);
      // The status alone does not prove success, since a refusal may also arrive as a redirect.
      EXPECT_EQ(Said(a).find("Error"), std::string::npos) << Said(a).substr(0, 1500);
      // Payment method codes are compared in lower case: if the table says ABC is stored, the row
      // must hold abc.
      EXPECT_TRUE(Holds("pos-mt.db", f.table, f.column,
                        f.lowered ? text::AsciiLower(*c.stored) : *c.stored));
    }
  }
  Stop(p);
}

// Assistants are kept in a JSON file, not in a table, so "nothing stored" is checked by comparing
// the file's full contents before and after.
TEST_F(TextKinds, TheAssistantBuilderHoldsItsTextsToTheirKinds) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  const fs::path file = dir_ / "asistente.json";
  for (const TextKindCase& c : TextKindCasesOf("name")) {
    SCOPED_TRACE(c.label);
    // The file may not exist until an assistant has been taken; a missing file reads as empty text
    // here and in the comparison after the request.
    const std::string before = fs::exists(file) ? ReadFile(file) : "";
    Answer a = Send(port_, "POST", "/admin/assistants/create", "name=" + FormEscape(c.typed), root);
    if (!c.stored) {
      // Blanks are the form's own "give a name" case.
      const std::string said =
          c.fault == "blank" ? "Error: indica un nombre" : "Error: " + c.Refusal("el nombre");
      EXPECT_NE(Said(a).find(said), std::string::npos) << Said(a).substr(0, 1500);
      EXPECT_EQ(fs::exists(file) ? ReadFile(file) : "", before);
      continue;
    }
    // Stops the test here, because the lines below parse a file that a failed request may not have
    // written.
    ASSERT_EQ(a.status, 303) << Said(a).substr(0, 1500);
    const auto set = nlohmann::json::parse(ReadFile(file));
    // The assistant just made is expected at the end of the list.
    EXPECT_EQ(set["assistants"].back()["name"], *c.stored);
  }

  // The builder's own form: the name and each step's texts.
  Answer made = Send(port_, "POST", "/admin/assistants/create", "name=Copa+de+helado", root);
  ASSERT_EQ(made.status, 303);
  // The redirect's header carries the new assistant's edit path. It is cut from the start of that
  // path to the end of the header line, which gives the address the edits below are posted to.
  const std::string edit = made.head.substr(made.head.find("/admin/assistants/edit/"));
  const std::string path = edit.substr(0, edit.find_first_of("\r\n"));
  // An edit and the refusal it must draw. Steps count from 0 in the field names and from 1 in the
  // messages, so a bad step_1_key is reported as "paso 2". The help text of 2001 characters is one
  // over the limit of 2.000.
  struct Case {
    std::string fields;
    std::string said;
  } cases[] = {
      {"name=Copa%1Bp", "Error: el nombre tiene caracteres no permitidos"},
      {"name=%E2%A0%80", "Error: el nombre tiene caracteres no permitidos"},
      {"name=Copa&step_count=1&step_0_key=paso-1&step_0_title=Base%00",
       "Error: el título del paso 1 tiene caracteres no permitidos"},
      {"name=Copa&step_count=2&step_0_key=paso-1&step_0_title=Base&step_1_key=..%2Fx"
       "&step_1_title=Sabor",
       "Error: la clave del paso 2 solo admite letras sin tilde, dígitos, «-» y «_»"},
      {"name=Copa&step_count=1&step_0_key=paso-1&step_0_title=Base&step_0_help=" +
           std::string(2001, 'h'),
       "Error: la ayuda del paso 1 supera el máximo de 2.000 caracteres"},
  };
  for (const Case& c : cases) {
    // Cut short because one of the bodies carries more than 2000 characters of help text.
    SCOPED_TRACE(c.fields.substr(0, 80));
    const std::string before = ReadFile(file);
    Answer a = Send(port_, "POST", path, c.fields, root);
    EXPECT_NE(Said(a).find(c.said), std::string::npos) << a.status << Said(a).substr(0, 1500);
    // One bad field refuses the whole edit: the valid name and steps sent with it must not be
    // saved either.
    EXPECT_EQ(ReadFile(file), before);
  }
  // The name is typed as "e" plus a combining accent (CC 81) and must be saved as the single
  // character é (C3 A9).
  Answer saved =
      Send(port_, "POST", path,
           "name=Cafe%CC%81+helado&step_count=1&step_0_key=paso-1&step_0_title=Base", root);
  EXPECT_EQ(saved.status, 303) << Said(saved).substr(0, 1500);
  EXPECT_NE(ReadFile(file).find("Caf\xc3\xa9 helado"), std::string::npos);
  Stop(p);
}

// A settings form that saves as it stands; each case adds the field under test.
constexpr char kSettings[] =
    "scale_prefix=20&scale_total_length=13&scale_plu_start=2&scale_plu_length=5"
    "&scale_weight_start=7&scale_weight_length=5&scale_weight_divisor=1000"
    "&scale_lookup_mode=plu&dte_tipo=39";

TEST_F(TextKinds, TheSettingsHoldTheirTextsToTheirKinds) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  // The form's field name and the place in setup.json differ: company_tax_id, for one, is kept as
  // tax_id under company.
  struct Setting {
    const char* field;
    const char* kind;
    const char* word;
    const char* section;
    const char* key;
  } settings[] = {
      {"thank_you_message", "line", "el mensaje de agradecimiento", "printing",
       "thank_you_message"},
      {"branch_address", "line", "la dirección de la sucursal", "company", "branch_address"},
      {"company_tax_id", "tax_id", "el RUT de la empresa", "company", "tax_id"},
      {"cash_drawer_cmd", "printer_command", "el comando del cajón", "printing", "cash_drawer_cmd"},
      {"paper_cut_cmd", "printer_command", "el comando de corte", "printing", "paper_cut_cmd"},
      {"notify_email_recipients", "email", "el destinatario", "notify", "email_recipients"},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.field);
    for (const TextKindCase& c : TextKindCasesOf(s.kind)) {
      SCOPED_TRACE(c.label);
      // A blank entry keeps or clears the setting, as each field does; the form trims.
      if (c.typed.empty() || text::Trim(c.typed) != c.typed) continue;
      // Read again for each case, since every taken text changes the file that the next case
      // starts from.
      const std::string before = ReadFile(dir_ / "setup.json");
      Answer a = Send(port_, "POST", "/admin/settings/update",
                      std::string(kSettings) + "&" + s.field + "=" + FormEscape(c.typed), root);
      if (!c.stored) {
        EXPECT_NE(Said(a).find("Error: " + c.Refusal(s.word)), std::string::npos)
            << Said(a).substr(0, 1500);
        EXPECT_EQ(ReadFile(dir_ / "setup.json"), before);
        continue;
      }
      ASSERT_EQ(a.status, 303) << Said(a).substr(0, 1500);
      const auto setup = nlohmann::json::parse(ReadFile(dir_ / "setup.json"));
      const auto& kept = setup[s.section][s.key];
      // The e-mail recipients are kept as a list, so one typed address must become a list of one
      // element; the other settings are plain values.
      if (kept.is_array()) {
        EXPECT_EQ(kept, nlohmann::json::array({*c.stored}));
      } else {
        EXPECT_EQ(kept, *c.stored);
      }
    }
  }
  Stop(p);
}

TEST_F(TextKinds, TheTillHoldsTheCustomerBoxAndReferencesToTheirKinds) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string till = Login("Cajero+Prueba", "1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", till).status,
      200);
  // Takes the first active product by rowid, so runs on the same data use the same one; at(0)
  // throws if there is none.
  const std::string product =
      Texts("pos-mt.db", "SELECT id FROM products WHERE is_active = 1 ORDER BY rowid LIMIT 1")
          .at(0);
  // The till's alert: "⚠ el nombre del cliente tiene caracteres no permitidos".
  auto alert = [](const std::string& reason) { return "</span> " + reason + "</div>"; };
  // Sales are counted in pos-tx.db, while the products come from pos-mt.db.
  auto sales = [&] { return Rows("pos-tx.db", "sales"); };
  ASSERT_EQ(
      Send(port_, "POST", "/pos/cart/add", "product_id=" + product + "&quantity=1", till).status,
      200);

  // The customer box: what it takes is what the sale stores.
  for (const TextKindCase& c : TextKindCasesOf("name")) {
    SCOPED_TRACE(c.label);
    if (c.fault == "blank") continue;  // no name typed: no customer named
    Answer a = Send(port_, "POST", "/pos/cart/customer",
                    "customer_id=&customer_name=" + FormEscape(c.typed), till);
    // The till answers 200 for a refusal too, so only the body tells the two apart.
    EXPECT_EQ(a.status, 200);
    if (!c.stored) {
      // The markup on both sides is matched as well, so the reason must be the alert's entire text
      // and not part of a longer one.
      EXPECT_NE(a.body.find(alert(c.Refusal("el nombre del cliente"))), std::string::npos)
          << a.body.substr(0, 1500);
    } else {
      EXPECT_EQ(a.body.find("alert"), std::string::npos) << a.body.substr(0, 1500);
    }
  }
  Answer id =
      Send(port_, "POST", "/pos/cart/customer", "customer_id=..%2Fx&customer_name=Ana", till);
  EXPECT_NE(id.body.find(alert("el id solo admite letras sin tilde, dígitos, «-» y «_»")),
            std::string::npos)
      << id.body.substr(0, 1500);
  // Sent after the cases above so that this is the customer left in the box when the first sale is
  // paid. The accent is composed, the tab and the double space each become one space and the last
  // space goes, which gives "Café con leche".
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/customer",
                 "customer_id=&customer_name=Cafe%CC%81%09con%20%20leche%20", till)
                .status,
            200);

  // The payment's reference, the same cases; each one taken is a sale.
  int64_t sold = 0;
  for (const TextKindCase& c : TextKindCasesOf("reference")) {
    SCOPED_TRACE(c.label);
    // The form is fetched anew for each case to read the total of the current cart, which is then
    // paid in full.
    Answer form = Send(port_, "POST", "/pos/quickpay?method=cash", "", till);
    const std::string total = Find(form.body, "data-total=\"([0-9]+)\"");
    ASSERT_FALSE(total.empty()) << form.body.substr(0, 1500);
    Answer a = Send(port_, "POST", "/pos/pay",
                    "payment_method=other&payment_amount=" + total +
                        "&payment_reference=" + FormEscape(c.typed),
                    till);
    if (!c.stored) {
      EXPECT_NE(a.body.find(alert(c.Refusal("la referencia"))), std::string::npos)
          << a.body.substr(0, 1500);
      // A refused reference makes no sale, and the cart is left to be paid by the next case, so
      // nothing is added again before going on.
      EXPECT_EQ(sales(), sold);
      continue;
    }
    ASSERT_NE(a.body.find("alert-success"), std::string::npos) << a.body.substr(0, 1500);
    // Each taken reference must add exactly one sale, counted from a database that starts with
    // none.
    EXPECT_EQ(sales(), ++sold);
    EXPECT_TRUE(Holds("pos-tx.db", "payments", "reference", *c.stored));
    // The first sale carries the customer typed in the box, in its normal form.
    EXPECT_TRUE(Holds("pos-tx.db", "sales", "customer_name", "Caf\xc3\xa9 con leche"));
    // The sale has used up the cart, so the next case needs a product in it again.
    ASSERT_EQ(
        Send(port_, "POST", "/pos/cart/add", "product_id=" + product + "&quantity=1", till).status,
        200);
  }
  // Without this the test would also pass if the table held no acceptable reference, and the
  // stored customer name would never have been checked.
  EXPECT_GT(sold, 0);
  Stop(p);
}

}  // namespace
}  // namespace pos::process
