// What the console and the till say, through the real executable, when a write names a record
// that is not stored or a catalogue cannot be fetched: the record or the server's answer in
// Spanish, never the database's or the transfer library's own words, and nothing written.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_http_server.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// `text` shown in `body`, its double quotes as written or as the page escapes them.
bool Shows(const std::string& body, const std::string& text) {
  for (const char* quote : {"\"", "&quot;", "&#34;", "&#x22;"}) {
    std::string shown;
    for (char ch : text) shown += ch == '"' ? std::string(quote) : std::string(1, ch);
    if (body.find(shown) != std::string::npos) return true;
  }
  return false;
}

// The words a user must never read: the database's and the transfer library's.
void ExpectNoSystemWords(const std::string& text, const std::string& door) {
  for (const char* word : {"constraint", "CONSTRAINT", "FOREIGN", "failed", "No such file",
                           "Not Found", "Service Unavailable", "curl", "Connection refused"}) {
    EXPECT_EQ(text.find(word), std::string::npos) << door << " shows \"" << word << "\": " << text;
  }
}

class RefusalWords : public ConsoleFolder {};

TEST_F(RefusalWords, AWriteNamingAMissingRecordIsRefusedNamingIt) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  ASSERT_EQ(Send(port_, "POST", "/admin/conteo/templates/create", "name=Semanal", root).status,
            303);
  const std::string tpl =
      Texts("pos-mt.db", "SELECT id FROM count_templates WHERE name = 'Semanal'").at(0);
  const std::string kept_category =
      Texts("pos-mt.db", "SELECT category_id FROM products WHERE id = 'prod-003'").at(0);
  const int64_t products = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  const int64_t stock_rows = Count("pos-mt.db", "SELECT COUNT(*) FROM stock");
  const int64_t movements = Count("pos-mt.db", "SELECT COUNT(*) FROM stock_history");

  struct Door {
    std::string name;
    std::string route;
    std::string form;
    std::string words;
    bool redirects;  // the answer is a redirect carrying the words in its message
  };
  const std::vector<Door> doors = {
      {"product created in an unknown category", "/admin/products/create",
       "name=Batido+Raro&sku=BATIDO-RARO&category_id=cat-nope&type=simple&price=1500&tax_rate=19"
       "&stock=0&is_active=on",
       "La categoría \"cat-nope\" no existe", false},
      {"product moved to an unknown category", "/admin/products/edit/prod-003",
       "name=Batido+Raro&sku=BATIDO-RARO&category_id=cat-nope&type=simple&price=1500&tax_rate=19"
       "&is_active=on",
       "La categoría \"cat-nope\" no existe", false},
      {"count template given an unknown product", "/admin/conteo/templates/" + tpl + "/items/add",
       "product_id=prod-nope", "Error: El producto \"prod-nope\" no existe", true},
      {"stock adjusted for an unknown product", "/admin/stock/adjust",
       "product_id=prod-nope&quantity=5&type=adjustment&notes=x",
       "Error: El producto \"prod-nope\" no existe", true},
  };
  for (const Door& d : doors) {
    Answer a = Send(port_, "POST", d.route, d.form, root);
    if (d.redirects) {
      EXPECT_EQ(a.status, 303) << d.name;
      EXPECT_EQ(RedirectMessage(a), d.words) << d.name;
      ExpectNoSystemWords(RedirectMessage(a), d.name);
    } else {
      // A refusal of what was typed, never a failure of the till.
      EXPECT_NE(a.status, 500) << d.name;
      EXPECT_TRUE(Shows(a.body, d.words)) << d.name << ": " << a.body;
      ExpectNoSystemWords(a.body, d.name);
    }
  }
  // The creation form keeps what was typed.
  Answer again = Send(port_, "POST", doors[0].route, doors[0].form, root);
  EXPECT_NE(again.body.find("BATIDO-RARO"), std::string::npos);

  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);
  EXPECT_EQ(Texts("pos-mt.db", "SELECT category_id FROM products WHERE id = 'prod-003'").at(0),
            kept_category);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM count_template_items"), 0);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM stock"), stock_rows);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM stock_history"), movements);
  // The database's own words are kept for whoever reads the log.
  EXPECT_NE(p.Err().find("FOREIGN KEY constraint failed"), std::string::npos) << p.Err();

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

TEST_F(RefusalWords, ACatalogueThatCannotBeFetchedIsToldInSpanish) {
  // The centre a till pulls from: its live catalogue answers the status set here.
  std::atomic<int> status{404};
  fakes::FakeHttpServer centre;
  for (const char* path : {"/catalog/latest.json", "/catalog/version.json"}) {
    centre.Get(path, [&status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content("<html>no</html>", "text/html");
    });
  }
  centre.Get("/ocupado.json", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("Service Unavailable", "text/plain");
  });
  ASSERT_TRUE(centre.Start());
  fakes::FakeHttpServer gone;
  ASSERT_TRUE(gone.Start());
  const std::string closed = gone.BaseURL();
  gone.Stop();
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"}, "cloud": {"enabled": true, "endpoint": ")" +
             centre.BaseURL() + R"("})");

  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  const std::string kRefused =
      "No se pudo conectar con el servidor (no está escuchando o no se alcanza)";

  // The console's import, by address, stored name and path.
  const std::string missing_path = (dir_ / "data" / "bk" / "no-esta.json").string();
  const std::vector<std::pair<std::string, std::string>> imports = {
      {"url=" + centre.BaseURL() + "/falta.json", "El servidor respondió 404 (no encontrado)"},
      {"url=" + centre.BaseURL() + "/ocupado.json",
       "El servidor respondió 503 (servicio no disponible)"},
      {"url=" + closed + "/catalogo.json", kRefused},
      {"catalog_file=no-esta.json", "No se encontró el archivo del catálogo"},
      {"path=" + missing_path, "No se encontró el archivo del catálogo"},
  };
  const int64_t products = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  for (const auto& [source, words] : imports) {
    Answer a = Send(port_, "POST", "/admin/pull/catalog-import", "confirm=PULL&" + source, root);
    EXPECT_EQ(a.status, 303) << source;
    EXPECT_EQ(RedirectMessage(a), "Error: " + words) << source;
    ExpectNoSystemWords(RedirectMessage(a), source);
  }

  // The till's own check and pull from its centre, and then from a centre that is gone.
  struct Pull {
    int status;  // of the centre; 0: nobody listens
    std::string words;
  };
  const Pull pulls[] = {
      {404, "El servidor respondió 404 (no encontrado)"},
      {503, "El servidor respondió 503 (servicio no disponible)"},
      {0, kRefused},
  };
  for (const Pull& pull : pulls) {
    if (pull.status == 0) {
      ASSERT_EQ(Send(port_, "POST", "/admin/sincro",
                     "sync_mode=cloud&cloud_endpoint=" + closed + "&cloud_sync_interval=300", root)
                    .status,
                303);
    }
    status = pull.status;
    for (const char* route : {"/pos/catalog/check", "/pos/catalog/pull"}) {
      Answer a = Send(port_, "POST", route, "", root);
      EXPECT_EQ(a.status, 502) << route << " " << pull.status << ": " << a.body;
      EXPECT_EQ(a.body, pull.words + "\n") << route << " " << pull.status;
      ExpectNoSystemWords(a.body, route);
    }
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);
  // The pull log on the sync screen tells the same.
  Answer section = Send(port_, "GET", "/admin?section=sync", "", root);
  ASSERT_EQ(section.status, 200);
  for (const Pull& pull : pulls) EXPECT_TRUE(Shows(section.body, pull.words)) << pull.words;

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

}  // namespace
}  // namespace pos::process
