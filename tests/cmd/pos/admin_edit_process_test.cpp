// The console through the real executable: an edit posted without its record's main fields
// changes nothing on any edit route, and one the rules refuse draws its form again; the help page
// offers the example products where their redirects land; two backups on demand within one second
// both succeed.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

class ConsoleProcess : public ConsoleFolder {
 protected:
  std::string LoginRoot() { return Login("root", kRootPassword); }
  // The stored row as one text, every column included.
  std::string Row(const std::string& table, const std::string& id) {
    std::string fields;
    for (const std::string& c :
         Texts("pos-mt.db", "SELECT name FROM pragma_table_info('" + table + "')")) {
      fields += (fields.empty() ? "'" : ", '") + c + "', \"" + c + "\"";
    }
    const std::vector<std::string> rows =
        Texts("pos-mt.db",
              "SELECT json_object(" + fields + ") FROM " + table + " WHERE id = '" + id + "'");
    return rows.empty() ? "" : rows[0];
  }
};

TEST_F(ConsoleProcess, AnEditWithoutItsMainFieldsChangesNothing) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = LoginRoot();
  ASSERT_EQ(Send(port_, "POST", "/admin/conteo/templates/create", "name=Semanal", root).status,
            303);
  ASSERT_EQ(Send(port_, "POST", "/admin/assistants/create", "name=Vaso", root).status, 303);
  const std::string assistant = Find(ReadFile(dir_ / "asistente.json"), "\"id\": \"([^\"]+)\"");
  ASSERT_FALSE(assistant.empty());

  struct Case {
    std::string route;
    std::string table;  // empty: the record lives in asistente.json
    std::string id;
  };
  const auto first = [&](const std::string& sql) {
    const std::vector<std::string> ids = Texts("pos-mt.db", sql);
    return ids.empty() ? std::string() : ids[0];
  };
  const std::vector<Case> cases = {
      {"/admin/products/edit/", "products", "prod-003"},
      {"/admin/categories/edit/", "categories", first("SELECT id FROM categories LIMIT 1")},
      {"/admin/cashiers/edit/", "cashiers", "cashier-001"},
      {"/admin/customers/edit/", "customers", "customer-001"},
      {"/admin/payment-methods/edit/", "payment_methods",
       first("SELECT id FROM payment_methods WHERE code = 'cash'")},
      {"/admin/promotions/edit/", "promotions", "promo-10pct"},
      {"/admin/conteo/templates/edit/", "count_templates",
       first("SELECT id FROM count_templates WHERE name = 'Semanal'")},
      {"/admin/assistants/edit/", "", assistant},
  };
  // No body at all, and a body of fields that are not the record's main ones.
  for (const std::string& body : {std::string(), std::string("is_active=on&notes=x")}) {
    for (const Case& c : cases) {
      ASSERT_FALSE(c.id.empty()) << c.route;
      const std::string before =
          c.table.empty() ? ReadFile(dir_ / "asistente.json") : Row(c.table, c.id);
      ASSERT_FALSE(before.empty()) << c.route;
      Answer a = Send(port_, "POST", c.route + c.id, body, root);
      EXPECT_EQ(a.status, 400) << c.route << " [" << body << "]: " << a.body;
      EXPECT_NE(a.body.find("Error: el formulario llegó vacío o ilegible"), std::string::npos)
          << c.route;
      EXPECT_EQ(c.table.empty() ? ReadFile(dir_ / "asistente.json") : Row(c.table, c.id), before)
          << c.route << " [" << body << "]";
    }
  }
  // A complete form still saves.
  Answer named =
      Send(port_, "POST", "/admin/categories/edit/" + cases[1].id, "name=Renombrada", root);
  EXPECT_EQ(named.status, 303) << named.body;
  EXPECT_NE(Row("categories", cases[1].id).find("Renombrada"), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// An edit the rules refuse (a name another user has, a code another payment method has) is
// answered as a refused creation is: the edit page again, status 200, with the reason and what
// was typed, and the stored row as it was.
TEST_F(ConsoleProcess, ARefusedEditDrawsItsFormAgainWithWhatWasTyped) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = LoginRoot();
  ASSERT_EQ(
      Send(port_, "POST", "/admin/cashiers/create", "name=Marta&pin=2468&role=cajero", root).status,
      303);
  const std::string cash =
      Texts("pos-mt.db", "SELECT id FROM payment_methods WHERE code = 'cash'").at(0);
  struct Case {
    std::string route;
    std::string table;
    std::string id;
    std::string form;
    std::string reason;
    std::string typed;  // the field as the page shows it again
  };
  const std::vector<Case> cases = {
      {"/admin/cashiers/edit/", "cashiers", "cashier-001", "name=Marta&role=cajero&is_active=on",
       "Error: Ya existe un usuario con el nombre Marta", "name=\"name\" required value=\"Marta\""},
      {"/admin/payment-methods/edit/", "payment_methods", cash,
       "code=debit&label=Efectivo+nuevo&is_active=on",
       "Error: Ya existe un medio de pago con el código debit", "value=\"Efectivo nuevo\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    const std::string before = Row(c.table, c.id);
    Answer a = Send(port_, "POST", c.route + c.id, c.form, root);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.body.find(c.reason), std::string::npos) << a.body;
    EXPECT_NE(a.body.find(c.typed), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("action=\"" + c.route + c.id + "\""), std::string::npos) << a.body;
    EXPECT_EQ(Row(c.table, c.id), before);
  }
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

TEST_F(ConsoleProcess, TheHelpPageOffersEachExampleWhereItsRedirectLands) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = LoginRoot();
  const std::string help = Send(port_, "GET", "/ayuda", "", root).body;
  for (const std::string kind : {"simple", "configurable", "composite"}) {
    EXPECT_NE(help.find("<input type=\"hidden\" name=\"kind\" value=\"" + kind + "\">"),
              std::string::npos)
        << kind;
    Answer seeded = Send(port_, "POST", "/admin/tools/seed-example", "kind=" + kind, root);
    ASSERT_EQ(seeded.status, 303) << kind;
    const std::string anchor = Find(seeded.head, "\r\nLocation: [^#\r\n]*#([^\r\n]+)");
    ASSERT_TRUE(anchor.starts_with("producto-")) << kind << ": " << seeded.head;
    EXPECT_NE(help.find("id=\"" + anchor + "\""), std::string::npos) << anchor;
    // The example's own section holds the button that made it.
    const size_t section = help.find("id=\"" + anchor + "\"");
    const size_t end = help.find("</section>", section);
    EXPECT_NE(help.substr(section, end - section).find("value=\"" + kind + "\""), std::string::npos)
        << anchor;
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products WHERE sku LIKE 'EJ-%'") > 0, true);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

TEST_F(ConsoleProcess, BackupsOnDemandWithinOneSecondKeepEachCopy) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = LoginRoot();
  // The selling screen's management menu offers it.
  EXPECT_NE(Send(port_, "GET", "/pos", "", root).body.find("data-action=\"database-backup\""),
            std::string::npos);
  for (int i = 0; i < 3; ++i) {
    Answer a = Send(port_, "POST", "/pos/database/backup", "", root);
    EXPECT_EQ(a.status, 204) << i << ": " << a.body;
  }
  size_t copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "data" / "bk")) {
    if (e.path().string().find("-backup-") != std::string::npos) ++copies;
  }
  EXPECT_EQ(copies, 6u);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

}  // namespace
}  // namespace pos::process
