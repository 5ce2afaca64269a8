// One rule for every name, through the real executable, at every door that brings one in: the
// console's forms, the JSON restore, the catalogue import, the promotions file and setup.json at
// the start. A name is stored composed, its blanks folded and trimmed; a blank name, one with a
// control or invisible character or invalid UTF-8, or one past 120 characters is refused in
// Spanish naming the field (and the table, row and column for a file), and nothing is stored.
// Free texts (descriptions, notes, references) stop at 2.000 characters, at the console's
// forms and at the till's.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// "Café  Helado " with its accent as a combining mark, and the name it is stored as.
constexpr char kDecomposed[] = "Cafe\xcc\x81  Helado ";
constexpr char kComposed[] = "Caf\xc3\xa9 Helado";

constexpr char kInvalidUTF8[] = "Caf\xe9";

constexpr char kCharacters[] = "el nombre tiene caracteres no permitidos";
constexpr char kBlank[] = "el nombre no puede quedar en blanco";
constexpr char kTooLong[] = "el nombre supera el máximo de 120 caracteres";

struct BadName {
  const char* what;
  std::string raw;
  const char* reason;
};

std::vector<BadName> BadNames() {
  return {
      {"blanks", "   ", kBlank},
      {"a tab and a no-break space", "\t\xc2\xa0", kBlank},
      {"ESC p (the drawer's pulse)", "Helado\x1bp", kCharacters},
      {"GS V (the paper cut)", "Helado\x1dV", kCharacters},
      {"NUL", std::string("Hel\0ado", 7), kCharacters},
      {"a line break", "Helado\nde fresa", kCharacters},
      {"invalid UTF-8", kInvalidUTF8, kCharacters},
      {"a zero-width space",
       "Hel\xe2\x80\x8b"
       "ado",
       kCharacters},
      {"a byte-order mark", "\xef\xbb\xbfHelado", kCharacters},
      {"121 characters", std::string(121, 'a'), kTooLong},
      {"121 characters with accents",
       std::string(60, 'a') +
           [] {
             std::string s;
             for (int i = 0; i < 61; ++i) s += "\xc3\xb1";
             return s;
           }(),
       kTooLong},
      {"10 KB", std::string(10 * 1024, 'b'), kTooLong},
  };
}

// The JSON text of `s`, every byte that is not plain ASCII escaped as \u00XX or kept as UTF-8
// bytes, so invalid UTF-8 reaches the file as it is.
std::string JSONString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// What a console answer says: the page it redraws or the message of its redirect.
std::string Said(const Answer& a) {
  return a.status == 303 ? RedirectMessage(a) : a.body;
}

class NameRule : public ConsoleFolder {
 protected:
  std::string Root() { return Login("root", kRootPassword); }
  int64_t Rows(const std::string& table) {
    return Count("pos-mt.db", "SELECT COUNT(*) FROM " + table);
  }
  // Whether `table` holds a row whose `column` is exactly `text`.
  bool Holds(const std::string& table, const std::string& column, const std::string& text) {
    std::string hex;
    for (unsigned char c : text) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", c);
      hex += buf;
    }
    return Count("pos-mt.db", "SELECT COUNT(*) FROM " + table + " WHERE CAST(" + column +
                                  " AS BLOB) = X'" + hex + "'") > 0;
  }
};

// Each form that names a record, the name it takes in `{name}` and where it keeps it.
struct Form {
  const char* what;
  const char* path;
  std::string fields;  // with {name} and {n} (a number of its own for each record made)
  const char* table;
  const char* column;
};

std::string Fill(std::string fields, const std::string& name, int n) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{name}", FormEscape(name)},
                            std::pair<std::string, std::string>{"{n}", std::to_string(n)}}) {
    for (size_t at = fields.find(key); at != std::string::npos; at = fields.find(key)) {
      fields.replace(at, key.size(), value);
    }
  }
  return fields;
}

TEST_F(NameRule, EveryConsoleFormHoldsANameToTheRule) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  const std::vector<Form> forms = {
      {"product", "/admin/products/create",
       "name={name}&sku=N-{n}&category_id=cat-bebidas&type=simple&price=800&cost=0&tax_rate=19"
       "&stock=0&is_active=on",
       "products", "name"},
      {"category", "/admin/categories/create", "name={name}&color=%23112233", "categories", "name"},
      {"customer", "/admin/customers/create", "name={name}&tax_id=1-9", "customers", "name"},
      {"payment method", "/admin/payment-methods/create", "code=vale{n}&label={name}&sort_order=50",
       "payment_methods", "label"},
      {"promotion", "/admin/promotions/create", "name={name}&is_active=on&type=percentage&value=10",
       "promotions", "name"},
      {"count template", "/admin/conteo/templates/create", "name={name}&description=Semanal",
       "count_templates", "name"},
  };
  int n = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    const int64_t before = Rows(form.table);
    for (const BadName& bad : BadNames()) {
      SCOPED_TRACE(bad.what);
      Answer a = Send(port_, "POST", form.path, Fill(form.fields, bad.raw, ++n), root);
      ASSERT_TRUE(a.status == 200 || a.status == 303) << a.head;
      EXPECT_NE(Said(a).find(std::string("Error: ") + bad.reason), std::string::npos)
          << Said(a).substr(0, 2000);
      EXPECT_EQ(Rows(form.table), before);
    }
    // Composed, its blanks folded and trimmed; 120 characters are a name.
    Answer made = Send(port_, "POST", form.path, Fill(form.fields, kDecomposed, ++n), root);
    EXPECT_EQ(made.status, 303) << Said(made).substr(0, 2000);
    EXPECT_TRUE(Holds(form.table, form.column, kComposed));
    const std::string longest(120, 'z');
    EXPECT_EQ(Send(port_, "POST", form.path, Fill(form.fields, longest, ++n), root).status, 303);
    EXPECT_TRUE(Holds(form.table, form.column, longest));
  }
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

TEST_F(NameRule, FreeTextsAtTheFormsStopAt2000Characters) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  const std::string product =
      Texts("pos-mt.db", "SELECT id FROM products WHERE is_active = 1 ORDER BY rowid LIMIT 1")
          .at(0);
  struct Case {
    const char* what;
    const char* path;
    std::string fields;  // {text}: the free text
    const char* reason;
    const char* table;
  } cases[] = {
      {"a product's description", "/admin/products/create",
       "name=Con+descripcion&sku=D-1&category_id=cat-bebidas&type=simple&price=800&cost=0"
       "&tax_rate=19&stock=0&description={text}",
       "la descripción supera el máximo de 2.000 caracteres", "products"},
      {"a stock adjustment's note", "/admin/stock/adjust",
       "product_id=" + product + "&quantity=1&type=adjustment&notes={text}",
       "la nota supera el máximo de 2.000 caracteres", "stock_history"},
      {"a count template's description", "/admin/conteo/templates/create",
       "name=Con+descripcion&description={text}",
       "la descripción supera el máximo de 2.000 caracteres", "count_templates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = Rows(c.table);
    for (size_t length : {size_t{2001}, size_t{10 * 1024}}) {
      const std::string fields = Fill(c.fields, "", 0);
      std::string body = fields;
      body.replace(body.find("{text}"), 6, std::string(length, 'x'));
      Answer a = Send(port_, "POST", c.path, body, root);
      EXPECT_NE(Said(a).find(std::string("Error: ") + c.reason), std::string::npos)
          << length << ": " << Said(a).substr(0, 2000);
      EXPECT_EQ(Rows(c.table), before);
    }
    std::string body = Fill(c.fields, "", 0);
    body.replace(body.find("{text}"), 6, std::string(2000, 'x'));
    Answer a = Send(port_, "POST", c.path, body, root);
    EXPECT_EQ(a.status, 303);
    EXPECT_EQ(Said(a).find("Error"), std::string::npos) << Said(a).substr(0, 2000);
    EXPECT_EQ(Rows(c.table), before + 1);
  }
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// The till's own forms hold their free texts to the same bound: a payment's reference (a single
// payment and "Pago mixto" both post /pos/pay) and the shift's closing note. Past it the till
// says why and nothing is stored; no terminal is asked (these methods have none).
TEST_F(NameRule, FreeTextsAtTheTillStopAt2000Characters) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string till = Login("Cajero+Prueba", "1234");
  Answer shift = Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", till);
  ASSERT_EQ(shift.status, 200) << shift.body;
  const std::string product =
      Texts("pos-mt.db", "SELECT id FROM products WHERE is_active = 1 ORDER BY rowid LIMIT 1")
          .at(0);
  auto sales = [&] { return Count("pos-tx.db", "SELECT COUNT(*) FROM sales"); };
  auto payments = [&] { return Count("pos-tx.db", "SELECT COUNT(*) FROM payments"); };
  // The till's alert: "⚠ la referencia supera el máximo de 2.000 caracteres".
  auto alert = [](const std::string& reason) { return "</span> " + reason + "</div>"; };
  const std::string kReference = alert("la referencia supera el máximo de 2.000 caracteres");

  struct Pay {
    const char* what;
    // The form's rows for a total of {total} pesos; {text} is the typed reference.
    const char* rows;
  } pays[] = {
      {"one payment", "payment_method=other&payment_amount={total}&payment_reference={text}"},
      {"Pago mixto",
       "payment_method=cash&payment_amount=100&payment_reference="
       "&payment_method=other&payment_amount={total}&payment_reference={text}"},
  };
  int64_t sold = 0;
  for (const Pay& pay : pays) {
    SCOPED_TRACE(pay.what);
    ASSERT_EQ(
        Send(port_, "POST", "/pos/cart/add", "product_id=" + product + "&quantity=1", till).status,
        200);
    Answer form = Send(port_, "POST", "/pos/quickpay?method=cash", "", till);
    const std::string total = Find(form.body, "data-total=\"([0-9]+)\"");
    ASSERT_FALSE(total.empty()) << form.body;
    auto body = [&](size_t length) {
      std::string rows = pay.rows;
      rows.replace(rows.find("{total}"), 7, total);
      rows.replace(rows.find("{text}"), 6, std::string(length, 'r'));
      return rows;
    };
    for (size_t length : {size_t{2001}, size_t{10 * 1024}}) {
      Answer refused = Send(port_, "POST", "/pos/pay", body(length), till);
      EXPECT_NE(refused.body.find(kReference), std::string::npos)
          << length << ": " << refused.body.substr(0, 2000);
      EXPECT_EQ(sales(), sold);
      EXPECT_EQ(payments(), sold);
    }
    Answer paid = Send(port_, "POST", "/pos/pay", body(2000), till);
    ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body.substr(0, 2000);
    ++sold;
    EXPECT_EQ(sales(), sold);
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments WHERE length(reference) = 2000"),
              sold);
  }

  Answer close = Send(port_, "GET", "/shift/close", "", till);
  const std::string shift_id = Find(close.body, "name=\"shift_id\" value=\"([^\"]+)\"");
  ASSERT_FALSE(shift_id.empty()) << close.body;
  auto closing = [&](size_t length) {
    return "shift_id=" + shift_id + "&closing_cash=0&notes=" + std::string(length, 'n');
  };
  const std::string open_shift = "SELECT COUNT(*) FROM shifts WHERE status = 'open' AND id = '" +
                                 shift_id + "' AND closed_at IS NULL AND notes = ''";
  for (size_t length : {size_t{2001}, size_t{10 * 1024}}) {
    Answer refused = Send(port_, "POST", "/shift/close", closing(length), till);
    EXPECT_NE(refused.body.find(alert("la nota supera el máximo de 2.000 caracteres")),
              std::string::npos)
        << length << ": " << refused.body.substr(0, 2000);
    EXPECT_EQ(Count("pos-tx.db", open_shift), 1);
  }
  Answer closed = Send(port_, "POST", "/shift/close", closing(2000), till);
  EXPECT_EQ(closed.body.find("alert-error"), std::string::npos) << closed.body.substr(0, 2000);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shifts WHERE status = 'closed' AND id = '" +
                                   shift_id + "' AND length(notes) = 2000"),
            1);
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// A full dump of one category and one product; `product` and `note` are JSON texts.
std::string Dump(const std::string& product, const std::string& description = "\"\"") {
  return R"({"meta": {"version": "1", "exported_at": "2026-03-01T10:00:00Z", "source": "queltpos"},
  "tables": {
    "categories": [{"id": "cat-r", "name": "Restaurada", "is_active": 1}],
    "products": [{"id": "p-r", "category_id": "cat-r", "sku": "R1", "name": )" +
         product + R"(, "description": )" + description + R"(, "price": 1000, "is_active": 1}]
  }})";
}

TEST_F(NameRule, TheRestoreAndTheCatalogueImportHoldNamesToTheRule) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  struct Door {
    const char* what;
    const char* path;
    const char* confirm;
  } doors[] = {
      {"JSON restore", "/admin/tools/db-import", "RESTAURAR"},
      {"catalogue import", "/admin/pull/catalog-import", "PULL"},
  };
  const std::string kRow = "Error: restaurando products: fila 1, columna name: ";
  for (const Door& door : doors) {
    SCOPED_TRACE(door.what);
    const std::string mt = Contents("pos-mt.db");
    for (const BadName& bad : BadNames()) {
      SCOPED_TRACE(bad.what);
      Answer a = SendMultipart(port_, door.path, {{"confirm", door.confirm}}, "file", "copia.json",
                               Dump(JSONString(bad.raw)), root);
      ASSERT_EQ(a.status, 303) << a.head;
      if (bad.raw == kInvalidUTF8) {
        // The file itself is not well-formed JSON: the reading names the place.
        EXPECT_EQ(RedirectMessage(a),
                  "Error: parseando JSON: línea 4, columna 82: texto con UTF-8 mal formado");
      } else {
        EXPECT_EQ(RedirectMessage(a), kRow + bad.reason);
      }
      EXPECT_TRUE(Contents("pos-mt.db") == mt);
    }
    // A free text past its bound, named by its row too.
    Answer long_text =
        SendMultipart(port_, door.path, {{"confirm", door.confirm}}, "file", "copia.json",
                      Dump("\"Bien\"", JSONString(std::string(2001, 'd'))), root);
    EXPECT_EQ(RedirectMessage(long_text),
              "Error: restaurando products: fila 1, columna description: la descripción supera "
              "el máximo de 2.000 caracteres");
    EXPECT_TRUE(Contents("pos-mt.db") == mt);
    // A text of 5 MB is refused as it is read, never held whole.
    Answer huge = SendMultipart(port_, door.path, {{"confirm", door.confirm}}, "file", "copia.json",
                                Dump(JSONString(std::string(5 << 20, 'h'))), root);
    EXPECT_NE(RedirectMessage(huge).find("Error: restaurando products: fila 1, columna name: "),
              std::string::npos)
        << RedirectMessage(huge);
    EXPECT_TRUE(Contents("pos-mt.db") == mt);

    Answer taken = SendMultipart(port_, door.path, {{"confirm", door.confirm}}, "file",
                                 "copia.json", Dump(JSONString(kDecomposed)), root);
    EXPECT_EQ(RedirectMessage(taken).find("Error"), std::string::npos) << RedirectMessage(taken);
    EXPECT_TRUE(Holds("products", "name", kComposed));
  }
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

TEST_F(NameRule, ThePromotionsFileHoldsNamesToTheRule) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Root();
  const int64_t before = Rows("promotions");
  auto file = [](const std::string& name) {
    return R"({"version": 1, "promotions": [{"name": "Bien", "type": "percentage", "value": 5},
      {"name": )" +
           JSONString(name) + R"(, "type": "percentage", "value": 10}]})";
  };
  for (const BadName& bad : BadNames()) {
    if (std::string(bad.reason) == kBlank) continue;  // a promotion without a name is skipped
    SCOPED_TRACE(bad.what);
    Answer a = SendMultipart(port_, "/admin/promotions/import", {}, "import_file", "promos.json",
                             file(bad.raw), root);
    ASSERT_EQ(a.status, 303) << a.head;
    const std::string said = RedirectMessage(a);
    EXPECT_EQ(Rows("promotions"), before);
    if (bad.raw == kInvalidUTF8) {  // no JSON at all: refused as a whole
      EXPECT_TRUE(said.starts_with("Error: ")) << said;
      continue;
    }
    EXPECT_TRUE(said.starts_with("Error: promoción 2 (")) << said.substr(0, 300);
    EXPECT_NE(said.find(std::string("): ") + bad.reason + "; no se importó ninguna"),
              std::string::npos)
        << said.substr(0, 300);
    EXPECT_EQ(Rows("promotions"), before);
  }
  Answer taken = SendMultipart(port_, "/admin/promotions/import", {}, "import_file", "promos.json",
                               file(kDecomposed), root);
  EXPECT_EQ(RedirectMessage(taken).find("Error"), std::string::npos) << RedirectMessage(taken);
  EXPECT_TRUE(Holds("promotions", "name", kComposed));
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// setup.json's names and identifiers: a till does not start under one the rule refuses, and
// says which key; a decomposed name is taken composed.
TEST_F(NameRule, SetupJsonNamesAndIdsAtTheStart) {
  struct Case {
    const char* what;
    std::string company, terminal;  // the two sections' JSON
    std::string message;
  } cases[] = {
      {"a till named with ESC p", R"({"id": "co-1", "branch_id": "br-1"})",
       R"({"id": "t-1", "name": "Caja\u001bp"})",
       "terminal.name: el nombre tiene caracteres no permitidos"},
      {"a company name with a zero-width space",
       "{\"id\": \"co-1\", \"branch_id\": \"br-1\", \"name\": \"Empresa\xe2\x80\x8b\"}",
       R"({"id": "t-1"})", "company.name: el nombre tiene caracteres no permitidos"},
      {"a branch name with NUL", R"({"id": "co-1", "branch_id": "br-1", "branch_name": "A\u0000"})",
       R"({"id": "t-1"})", "company.branch_name: el nombre tiene caracteres no permitidos"},
      {"a till name of 121 characters", R"({"id": "co-1", "branch_id": "br-1"})",
       R"({"id": "t-1", "name": ")" + std::string(121, 'c') + "\"}",
       "terminal.name: el nombre supera el máximo de 120 caracteres"},
      {"a company id of blanks", R"({"id": "   ", "branch_id": "br-1"})", R"({"id": "t-1"})",
       "company.id: el identificador no puede quedar en blanco"},
      {"a company id of 65 characters",
       R"({"id": ")" + std::string(65, 'c') + R"(", "branch_id": "br-1"})", R"({"id": "t-1"})",
       "company.id: el identificador supera el máximo de 64 caracteres"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "setup.json",
              R"({"company": )" + c.company + R"(, "terminal": )" + c.terminal +
                  R"(, "server": {"host": "127.0.0.1", "port": )" + std::to_string(port_) + "}}");
    Process p = Process::Start(dir_);
    EXPECT_EQ(p.Wait(60s), std::optional<int>(1));
    EXPECT_NE((p.Out() + p.Err()).find(c.message), std::string::npos) << p.Out() << p.Err();
  }
  WriteFile(
      dir_ / "setup.json",
      std::string(
          R"({"company": {"id": "co-1", "branch_id": "br-1"}, "terminal": {"id": " t-1 ", "name": )") +
          JSONString(kDecomposed) + R"(}, "server": {"host": "127.0.0.1", "port": )" +
          std::to_string(port_) + "}}");
  Process p = Process::Start(dir_);
  WaitReady(p);
  EXPECT_TRUE(Holds("terminals", "name", kComposed));
  EXPECT_TRUE(Holds("terminals", "id", "t-1"));
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

}  // namespace
}  // namespace pos::process
