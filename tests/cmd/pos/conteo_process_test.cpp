// Inventory counts through the real executable: an administrator builds a count template in
// the console, a cashier counts it (draft, finish) and e-mails the count to the e-mail service
// faked on 127.0.0.1.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <vector>

#include "base/json.h"
#include "cmd/pos/pos_process.h"
#include "fakes/fake_email_service.h"

namespace {

using namespace pos::process;
using namespace std::chrono_literals;

// The fake e-mail service is built with this key and the setup hands the same one to the till; the
// first test also searches the till's error output for it, so it has to be a text that would not
// turn up there by chance.
constexpr char kKey[] = "clave-correo-conteo";

// Both tests drive the till over HTTP as an administrator and as a cashier. These helpers cover
// the rest: writing rows straight into its database, and turning a login answer into the cookie
// text that later requests carry.
class ConteoProcess : public WorkingFolder {
 protected:
  // Opens a second connection to the database of the running till, for rows and deletions made
  // outside its forms. It returns void because ASSERT_EQ can only leave such a function; a failure
  // here ends Exec, not the test that called it.
  void Exec(const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "data" / "pos-mt.db").c_str(), &h), SQLITE_OK);
    // The till holds the same file open, so a lock is waited for up to 5000 ms instead of failing
    // at once with SQLITE_BUSY.
    sqlite3_busy_timeout(h, 5000);
    EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(h);
    sqlite3_close(h);
  }
  // The user and PIN go into the form body as given, so callers encode them themselves:
  // "Cajero+Prueba" signs in Cajero Prueba.
  std::string Login(const std::string& user, const std::string& pin) {
    Answer a = Send(port_, "POST", "/login", "username=" + user + "&password=" + pin);
    EXPECT_EQ(a.status, 302) << a.body;
    // The match stops at the first semicolon or line end, which leaves the cookie's attributes
    // out: from "pos-session=abc; Path=/" it keeps "abc". The name is put back in front so the
    // result can be passed to Send as it is.
    return "pos-session=" + Find(a.head, "pos-session=([^;\\r\\n]+)");
  }
  // The value stays encoded as the header has it, so expected messages are written with "+" for
  // each space.
  static std::string Location(const Answer& a) { return Find(a.head, "Location: ([^\\r\\n]+)"); }
};

TEST_F(ConteoProcess, TemplateCountDraftFinishAndEmail) {
  pos::fakes::FakeEmailService mail(kKey);
  ASSERT_TRUE(mail.Start());
  // Set before the start, because a process takes its environment when it is launched. Unsetting
  // it right after the start leaves the running till alone and keeps the fake's address from tills
  // started later.
  setenv("POS_EMAIL_API_BASE_URL", mail.BaseURL().c_str(), 1);
  WriteSetup(std::string(R"(, "auth": {"test_cashier_pin": "1234"}, "notify": {"api_key": ")") +
             kKey +
             R"(", "sender_email": "caja@tienda.cl", "email_recipients": ["dueno@tienda.cl"]})");
  WriteCaf();
  Process p = Process::Start(dir_);
  unsetenv("POS_EMAIL_API_BASE_URL");
  WaitReady(p);

  // The setup only gives a PIN for the test cashier, so the administrator is added by hand, once
  // the till is ready and its tables can be written to.
  Exec(
      "INSERT INTO cashiers (id, branch_id, name, pin, is_active, role) VALUES "
      "('admin-conteo', 'br-1', 'Jefa', '9876', 1, 'admin')");
  const std::string admin = Login("Jefa", "9876");
  const std::string cashier = Login("Cajero+Prueba", "1234");

  // The console: only an administrator, and only POST changes data.
  Answer refused = Send(port_, "POST", "/admin/conteo/templates/create", "name=Bodega", cashier);
  EXPECT_EQ(refused.status, 403);
  Answer created = Send(port_, "POST", "/admin/conteo/templates/create",
                        "name=Bodega&description=semanal", admin);
  ASSERT_EQ(created.status, 303) << created.body;
  // The plus is escaped to match the literal "+" of the redirect. An id is 36 characters long, 32
  // hexadecimal digits and 4 hyphens, so the size check also stops the test when the redirect
  // holds something else.
  const std::string tpl =
      Find(Location(created), "template_id=([0-9a-f-]+)&msg=Plantilla\\+creada");
  ASSERT_EQ(tpl.size(), 36u) << Location(created);
  std::vector<std::string> products =
      Texts("pos-mt.db", "SELECT id FROM products WHERE is_active = 1 ORDER BY name LIMIT 2");
  ASSERT_EQ(products.size(), 2u);
  for (const auto& id : products) {
    Answer added = Send(port_, "POST", "/admin/conteo/templates/" + tpl + "/items/add",
                        "product_id=" + id, admin);
    EXPECT_EQ(added.status, 303);
    EXPECT_NE(Location(added).find("msg=Producto+agregado"), std::string::npos);
  }
  // A GET to the delete address gets 405, and the section read next still shows the template, so
  // the refused request removed nothing.
  EXPECT_EQ(Send(port_, "GET", "/admin/conteo/templates/delete/" + tpl, "", admin).status, 405);
  Answer section =
      Send(port_, "GET", "/admin?section=conteo_plantilla_edit&template_id=" + tpl, "", admin);
  EXPECT_EQ(section.status, 200);
  EXPECT_NE(section.body.find("Plantilla: Bodega"), std::string::npos);

  // The count: any signed-in user; the draft save speaks JSON.
  EXPECT_EQ(Location(Send(port_, "GET", "/conteo")), "/login");
  // Without a session the page redirects to the login, while the autosave answers 401 with an
  // error in its body.
  Answer anonymous = Send(port_, "POST", "/conteo/borrador", "template_id=" + tpl);
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_NE(anonymous.body.find("sesión expirada"), std::string::npos) << anonymous.body;
  Answer sheet = Send(port_, "GET", "/conteo?template=" + tpl, "", cashier);
  EXPECT_EQ(sheet.status, 200);
  EXPECT_NE(sheet.body.find("name=\"qty_" + products[0] + "\""), std::string::npos);

  // "3%2C5" is 3,5 with its comma encoded. Only the first of the two products is sent: a draft may
  // be partial, and the sheet read afterwards shows the quantity again.
  Answer draft = Send(port_, "POST", "/conteo/borrador",
                      "template_id=" + tpl + "&qty_" + products[0] + "=3%2C5", cashier);
  EXPECT_EQ(draft.status, 200) << draft.body;
  EXPECT_NE(draft.body.find("\"ok\":true"), std::string::npos) << draft.body;
  EXPECT_NE(Send(port_, "GET", "/conteo?template=" + tpl, "", cashier).body.find("3,5"),
            std::string::npos);

  // A decimal point is refused and the user goes back to the same template's sheet. Nothing is
  // finished by this request: the query further down finds a single completed count.
  Answer bad = Send(port_, "POST", "/conteo/save",
                    "template_id=" + tpl + "&qty_" + products[0] + "=5.6", cashier);
  EXPECT_EQ(Location(bad), "/conteo?template=" + tpl +
                               "&msg=Error:+use+coma+como+separador+decimal+(ej.+3,2),+no+punto");
  Answer done =
      Send(port_, "POST", "/conteo/save",
           "template_id=" + tpl + "&qty_" + products[0] + "=4&qty_" + products[1] + "=1", cashier);
  EXPECT_EQ(Location(done), "/conteo?msg=Conteo+guardado+correctamente");
  EXPECT_EQ(Count("pos-mt.db",
                  "SELECT count(*) FROM inventory_counts WHERE status = 'completed' "
                  "AND user_name = 'Cajero Prueba' AND terminal_id = 't-1'"),
            1);
  // Finishing leaves no draft behind, so the table holds just the completed count and its id can
  // be read below without a filter.
  EXPECT_EQ(Count("pos-mt.db", "SELECT count(*) FROM inventory_counts WHERE status = 'draft'"), 0);

  const std::string count = Texts("pos-mt.db", "SELECT id FROM inventory_counts").at(0);
  const std::string history = Send(port_, "GET", "/conteo/historial", "", cashier).body;
  EXPECT_NE(history.find("✓ Finalizado"), std::string::npos);
  // The branch by its name, not by the id the count stored.
  EXPECT_NE(history.find("<td>Centro</td>"), std::string::npos) << history;
  EXPECT_EQ(history.find("br-1"), std::string::npos) << history;
  const std::string detail =
      Send(port_, "GET", "/conteo/historial/ver?id=" + count, "", cashier).body;
  EXPECT_NE(detail.find("<dt>Local</dt><dd>Centro</dd>"), std::string::npos) << detail;
  EXPECT_NE(detail.find("<dt>Sucursal</dt><dd>Centro</dd>"), std::string::npos) << detail;
  Answer sent = Send(port_, "POST", "/conteo/historial/email", "id=" + count, cashier);
  EXPECT_EQ(Location(sent),
            "/conteo/historial/ver?id=" + count + "&msg=Correo+enviado+correctamente");
  // The count's message is picked out by the start of its subject, and other messages or bodies
  // that are not JSON are passed over. The flag is needed because the recipient check inside the
  // loop would never run if no message matched.
  bool found = false;
  for (const auto& r : mail.Sent()) {
    auto body = pos::json::Parse(r.body);
    if (!body || !(*body)["subject"].get<std::string>().starts_with("[QueltPOS] Inventario Bodega"))
      continue;
    found = true;
    EXPECT_EQ((*body)["to"], pos::json::Value::array({"dueno@tienda.cl"}));
  }
  EXPECT_TRUE(found);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(60s), std::optional<int>(0)) << p.Err();
  // Read after the till has exited, when its error output is complete.
  EXPECT_EQ(p.Err().find(kKey), std::string::npos);
}

// A template switched off, emptied or deleted in the console while someone counts: the next
// autosave is refused in the sheet's own words (a 4xx JSON answer its status line shows, the
// page keeping what was typed), never a 500, and the stored draft stays as it was.
TEST_F(ConteoProcess, AnAutosaveAfterTheTemplateChangedIsRefusedInTheSheetsWords) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  // A fatal assertion inside a helper only leaves that helper, so the test has to stop itself here
  // before using a till that may not be running.
  if (HasFatalFailure()) return;
  Exec(
      "INSERT INTO cashiers (id, branch_id, name, pin, is_active, role) VALUES "
      "('admin-conteo', 'br-1', 'Jefa', '9876', 1, 'admin')");
  const std::string admin = Login("Jefa", "9876");
  const std::string cashier = Login("Cajero+Prueba", "1234");
  const std::string product =
      Texts("pos-mt.db", "SELECT id FROM products WHERE is_active = 1 ORDER BY name LIMIT 1").at(0);

  struct Change {
    const char* name;
    // Takes the template's id because each round creates a template of its own, so one change
    // cannot affect the next.
    std::function<void(const std::string& tpl)> apply;
    const char* error;
  };
  const std::vector<Change> changes = {
      {"switched off",
       [&](const std::string& tpl) {
         // The form leaves out is_active, as a browser does with an unticked box, and that
         // switches the template off.
         EXPECT_EQ(Send(port_, "POST", "/admin/conteo/templates/edit/" + tpl,
                        "name=Bodega&description=", admin)
                       .status,
                   303);
       },
       "plantilla no disponible"},
      {"emptied",
       [&](const std::string& tpl) {
         // The template itself stays and only its products go, which is why this case expects a
         // different message from the other two.
         Exec("DELETE FROM count_template_items WHERE template_id = '" + tpl + "'");
       },
       "la plantilla no tiene productos para contar"},
      {"deleted",
       [&](const std::string& tpl) {
         EXPECT_EQ(Send(port_, "POST", "/admin/conteo/templates/delete/" + tpl, "", admin).status,
                   303);
       },
       "plantilla no disponible"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    Answer created = Send(port_, "POST", "/admin/conteo/templates/create",
                          std::string("name=Bodega+") + c.name, admin);
    ASSERT_EQ(created.status, 303) << created.body;
    const std::string tpl = Find(Location(created), "template_id=([0-9a-f-]+)&");
    ASSERT_EQ(tpl.size(), 36u) << Location(created);
    ASSERT_EQ(Send(port_, "POST", "/admin/conteo/templates/" + tpl + "/items/add",
                   "product_id=" + product, admin)
                  .status,
              303);
    // Ends at the equals sign so that the same form can be sent twice: with 2 for the draft that
    // is stored, then with 7 for the autosave that must be refused.
    const std::string form = "template_id=" + tpl + "&qty_" + product + "=";
    ASSERT_EQ(Send(port_, "POST", "/conteo/borrador", form + "2", cashier).status, 200);
    // Joins the draft's quantities into one text, read before and after the change; a 7 that got
    // through would alter it.
    const std::string kDraft =
        "SELECT group_concat(i.counted_qty) FROM inventory_counts c JOIN inventory_count_items i "
        "ON i.count_id = c.id WHERE c.status = 'draft' AND c.template_id = '" +
        tpl + "'";
    const std::vector<std::string> before = Texts("pos-mt.db", kDraft);

    c.apply(tpl);
    Answer draft = Send(port_, "POST", "/conteo/borrador", form + "7", cashier);
    EXPECT_EQ(draft.status, 409) << draft.body;
    EXPECT_NE(draft.head.find("application/json"), std::string::npos) << draft.head;
    // The whole JSON object is compared, not just the message, so its fields, their order and the
    // lack of spaces are all part of what is checked.
    EXPECT_NE(draft.body.find(std::string("{\"ok\":false,\"error\":\"") + c.error + "\"}"),
              std::string::npos)
        << draft.body;
    EXPECT_EQ(Texts("pos-mt.db", kDraft), before);
  }
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(60s), std::optional<int>(0)) << p.Err();
}

}  // namespace
