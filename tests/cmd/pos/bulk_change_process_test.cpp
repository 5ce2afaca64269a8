// The bulk changes of the stored data through the real executable: the console's catalogue
// import (upload, stored file, address), the full restore, the till's catalogue pull, the wipe
// and the restore of a safety copy. After each one the very next sale is priced from what the
// databases hold, not from what the server read before; the restored preparation assistants
// are the ones the builder then changes; the wipe of an open shift asks first and leaves no
// cart line of a product that is gone; a restore or a wipe that removes a cashier ends her
// session; a shift whose cashier is gone, by the console or a bulk change, sells no more and
// still closes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_http_server.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

constexpr char kRootPassword[] = "clave-raiz-de-prueba";
constexpr char kCloudKey[] = "clave-nube-5531";

// A percentage promotion on the whole catalogue, as a dump row.
std::string Promotion(const std::string& id, int percent) {
  return R"({"id": ")" + id + R"(", "name": "Promo )" + id +
         R"(", "type": "percentage", "value": )" + std::to_string(percent) +
         R"(, "is_active": 1, "priority": 1, "valid_from": "2024-01-01T00:00:00Z",)"
         R"( "valid_until": "2099-12-31T23:59:59Z"})";
}

// The catalogue tables of a dump: one category, the product sold by the test ($1.500) and the
// promotions given (none: an empty list, which removes every stored one).
std::string CatalogTables(const std::vector<std::string>& promotions) {
  std::string list;
  for (const std::string& p : promotions) list += (list.empty() ? "" : ", ") + p;
  return R"("categories": [{"id": "cat-b", "name": "Bultos", "is_active": 1}],
    "products": [{"id": "p-b", "category_id": "cat-b", "sku": "B1", "name": "Bulto",
                  "price": 150000, "is_active": 1}],
    "promotions": [)" +
         list + "]";
}

std::string CatalogDump(const std::vector<std::string>& promotions, const std::string& version) {
  return R"({"meta": {"version": "1", "source": "queltpos-catalog", "catalog_version": ")" +
         version + R"("}, "tables": {)" + CatalogTables(promotions) + "}}";
}

class BulkChanges : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    ::setenv("POS_ROOT_PASSWORD", kRootPassword, 1);
    centre_.Get("/catalog/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(till_catalogue_, "application/json");
    });
    centre_.Get("/catalog/version.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version": ")" + till_version_ + R"("})", "application/json");
    });
    centre_.Get("/catalogo-10.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(CatalogDump({Promotion("promo-c", 10)}, "v-url"), "application/json");
    });
    ASSERT_TRUE(centre_.Start());
    WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"}, "cloud": {"enabled": true,)"
               R"( "endpoint": ")" +
               centre_.BaseURL() + R"(", "api_key": ")" + kCloudKey + R"("})");
    WriteCaf();
  }
  void TearDown() override {
    ::unsetenv("POS_ROOT_PASSWORD");
    WorkingFolder::TearDown();
  }
  std::string Login(const std::string& form) {
    Answer login = Send(port_, "POST", "/login", form);
    EXPECT_EQ(login.status, 302) << login.body;
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  }
  // The rows of a master-data table that `where` keeps (all without one) as the dump's JSON
  // list; `change` ("'$.column', value") rewrites a column of each row.
  std::string RowsOf(const std::string& table, const std::string& where = "",
                     const std::string& change = "") {
    std::string fields;
    for (const std::string& c :
         Texts("pos-mt.db", "SELECT name FROM pragma_table_info('" + table + "')")) {
      fields += (fields.empty() ? "'" : ", '") + c + "', \"" + c + "\"";
    }
    std::string row = "json_object(" + fields + ")";
    if (!change.empty()) row = "json_set(" + row + ", " + change + ")";
    return Texts("pos-mt.db", "SELECT json_group_array(" + row + ") FROM " + table +
                                  (where.empty() ? "" : " WHERE " + where))
        .at(0);
  }
  // A full dump of the master data: the cashiers and payment methods as stored, the catalogue
  // as given, and `files` as its side files.
  std::string FullDump(const std::vector<std::string>& promotions, const std::string& files = "") {
    return R"({"meta": {"version": "1", "source": "queltpos"}, "tables": {)" +
           CatalogTables(promotions) + R"(, "companies": )" + RowsOf("companies") +
           R"(, "branches": )" + RowsOf("branches") + R"(, "terminals": )" + RowsOf("terminals") +
           R"(, "cashiers": )" + RowsOf("cashiers") + R"(, "payment_methods": )" +
           RowsOf("payment_methods") + "}" + (files.empty() ? "" : R"(, "files": )" + files) + "}";
  }
  // Sells 7 × the $1.500 product in cash; the charged total and the promotions the sale
  // names, "|"-joined by id.
  std::pair<int64_t, std::string> SellSeven(const std::string& cashier) {
    Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=p-b&quantity=7", cashier);
    EXPECT_EQ(added.status, 200) << added.body;
    Answer paid =
        Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=20000", cashier);
    EXPECT_EQ(paid.status, 200) << paid.body;
    const std::string last = "(SELECT id FROM sales ORDER BY rowid DESC LIMIT 1)";
    const int64_t total = Count("pos-tx.db", "SELECT total FROM sales WHERE id = " + last);
    const std::vector<std::string> applied =
        Texts("pos-tx.db",
              "SELECT coalesce(group_concat(promotion_id, '|'), '') FROM "
              "(SELECT promotion_id FROM applied_promotions WHERE sale_id = " +
                  last + " ORDER BY promotion_id)");
    return {total, applied.empty() ? "" : applied[0]};
  }
  // What the stored data says that sale must be: its active promotions, one percentage each.
  std::pair<int64_t, std::string> Expected() {
    const std::vector<std::string> ids =
        Texts("pos-mt.db", "SELECT id FROM promotions WHERE is_active = 1 ORDER BY id");
    const int64_t percent =
        Count("pos-mt.db", "SELECT coalesce(sum(value), 0) FROM promotions WHERE is_active = 1");
    std::string joined;
    for (const std::string& id : ids) joined += (joined.empty() ? "" : "|") + id;
    return {7 * 150000 * (100 - percent) / 100, joined};
  }
  // The console's list of safety copies: the keys it offers.
  std::vector<std::string> SafetyCopies(const std::string& root) {
    const std::string page = Send(port_, "GET", "/admin?section=tools", "", root).body;
    const size_t form = page.find("action=\"/admin/tools/db-import/copy\"");
    if (form == std::string::npos) return {};
    const std::string select = page.substr(form, page.find("</select>", form) - form);
    std::vector<std::string> keys;
    const std::regex option("<option value=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(select.begin(), select.end(), option);
         it != std::sregex_iterator(); ++it) {
      keys.push_back((*it)[1].str());
    }
    return keys;
  }

  fakes::FakeHttpServer centre_;
  std::string till_catalogue_;
  std::string till_version_ = "v-0";
};

TEST_F(BulkChanges, EachBulkChangePricesTheNextSaleFromTheDatabases) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login(std::string("username=root&password=") + kRootPassword);
  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  // The selling screen has read the demo promotions before any bulk change.
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cashier);
  ASSERT_NE(Send(port_, "GET", "/pos/cart", "", cashier).body.find("tot-promo"), std::string::npos);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/clear", "", cashier).status, 200);

  auto sells_as_stored = [&](const std::string& step, int64_t total, const std::string& applied) {
    EXPECT_EQ(Expected(), std::make_pair(total, applied)) << step << ": the stored data";
    EXPECT_EQ(SellSeven(cashier), std::make_pair(total, applied)) << step << ": the sale";
  };

  Answer upload = SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}}, "file",
                                "sin-promos.json", CatalogDump({}, "v-1"), root);
  ASSERT_EQ(upload.status, 303) << upload.body;
  EXPECT_TRUE(RedirectMessage(upload).starts_with("Pull aplicado")) << RedirectMessage(upload);
  sells_as_stored("catalogue upload", 1050000, "");

  Answer full = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                              "respaldo.json", FullDump({Promotion("promo-b", 20)}), root);
  ASSERT_EQ(full.status, 303) << full.body;
  EXPECT_TRUE(RedirectMessage(full).starts_with("Restauradas")) << RedirectMessage(full);
  sells_as_stored("full restore", 840000, "promo-b");

  fs::create_directories(dir_ / "data" / "bk" / "pull");
  WriteFile(dir_ / "data" / "bk" / "pull" / "guardado.json", CatalogDump({}, "v-2"));
  Answer stored = Send(port_, "POST", "/admin/pull/catalog-import",
                       "confirm=PULL&catalog_file=guardado.json", root);
  EXPECT_TRUE(RedirectMessage(stored).starts_with("Pull aplicado")) << RedirectMessage(stored);
  sells_as_stored("stored catalogue", 1050000, "");

  till_catalogue_ = CatalogDump({Promotion("promo-d", 5)}, "v-3");
  till_version_ = "v-3";
  Answer pulled = Send(port_, "POST", "/pos/catalog/pull", "", cashier);
  ASSERT_EQ(pulled.status, 200) << pulled.body;
  EXPECT_NE(pulled.body.find("\"updated\":true"), std::string::npos) << pulled.body;
  sells_as_stored("till pull", 997500, "promo-d");

  Answer by_url = Send(port_, "POST", "/admin/pull/catalog-import",
                       "confirm=PULL&url=" + centre_.BaseURL() + "/catalogo-10.json", root);
  EXPECT_TRUE(RedirectMessage(by_url).starts_with("Pull aplicado")) << RedirectMessage(by_url);
  sells_as_stored("catalogue by address", 945000, "promo-c");

  // A wipe with the shift open asks for its own confirmation and, without it, changes nothing.
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=p-b&quantity=2", cashier).status, 200);
  const std::string tools = Send(port_, "GET", "/admin?section=tools", "", root).body;
  EXPECT_NE(tools.find("name=\"confirm_open_shift\""), std::string::npos);
  Answer refused = Send(port_, "POST", "/admin/tools/db-wipe", "confirm=BORRAR", root);
  EXPECT_EQ(RedirectMessage(refused),
            "Error: hay una jornada abierta; sus ventas también se borran. Marque «Borrar con la "
            "jornada abierta» para continuar");
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products WHERE id = 'p-b'"), 1);
  const int64_t sales = Count("pos-tx.db", "SELECT COUNT(*) FROM sales");
  ASSERT_GT(sales, 0);
  const std::vector<std::string> before_wipe = SafetyCopies(root);

  Answer wiped =
      Send(port_, "POST", "/admin/tools/db-wipe", "confirm=BORRAR&confirm_open_shift=on", root);
  EXPECT_TRUE(RedirectMessage(wiped).starts_with("Base de datos limpiada. Respaldos previos: "))
      << RedirectMessage(wiped);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM promotions"), 0);
  // The till shows neither the line of the product that is gone nor the promotion.
  EXPECT_EQ(Send(port_, "GET", "/pos/cart", "", cashier).body.find("cart-item"), std::string::npos);
  EXPECT_NE(Send(port_, "GET", "/pos/promos", "", cashier).body.find("Promociones Activas (0)"),
            std::string::npos);

  // The copy the wipe took is offered and puts both databases back.
  std::vector<std::string> copies = SafetyCopies(root);
  std::string taken;
  for (const std::string& key : copies) {
    if (std::find(before_wipe.begin(), before_wipe.end(), key) == before_wipe.end()) taken = key;
  }
  ASSERT_TRUE(taken.starts_with("pre-wipe-")) << taken;
  Answer bad_confirm =
      Send(port_, "POST", "/admin/tools/db-import/copy", "confirm=restaurar&copy=" + taken, root);
  EXPECT_EQ(RedirectMessage(bad_confirm), "Error: confirmacion invalida (escriba RESTAURAR)");
  Answer unknown = Send(port_, "POST", "/admin/tools/db-import/copy",
                        "confirm=RESTAURAR&copy=..%2F..%2Fsetup", root);
  EXPECT_EQ(RedirectMessage(unknown), "Error: copia de seguridad no encontrada: ../../setup");
  Answer restored =
      Send(port_, "POST", "/admin/tools/db-import/copy", "confirm=RESTAURAR&copy=" + taken, root);
  EXPECT_TRUE(RedirectMessage(restored).starts_with("Copia restaurada: "))
      << RedirectMessage(restored);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), sales);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shifts WHERE closed_at IS NULL"), 1);
  sells_as_stored("safety copy", 945000, "promo-c");
  // The restore took its own copies first, offered in turn.
  EXPECT_GT(SafetyCopies(root).size(), copies.size());

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// A full restore from a dump taken before a cashier existed, and a wipe, each remove her: her
// session ends at once, the super user's stays.
TEST_F(BulkChanges, ARestoreOrAWipeThatRemovesACashierEndsHerSession) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login(std::string("username=root&password=") + kRootPassword);
  const std::string before_her = FullDump({});
  struct Case {
    const char* name;
    std::function<Answer()> remove;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"full restore",
       [&] {
         return SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                              "respaldo.json", before_her, root);
       },
       "Restauradas"},
      {"wipe", [&] { return Send(port_, "POST", "/admin/tools/db-wipe", "confirm=BORRAR", root); },
       "Base de datos limpiada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer made =
        Send(port_, "POST", "/admin/cashiers/create", "name=Marta&pin=2468&role=admin", root);
    ASSERT_EQ(made.status, 303) << made.body;
    const std::string marta = Login("username=Marta&password=2468");
    ASSERT_EQ(Send(port_, "GET", "/admin", "", marta).status, 200);

    Answer removed = c.remove();
    ASSERT_EQ(removed.status, 303) << removed.body;
    EXPECT_TRUE(RedirectMessage(removed).starts_with(c.message)) << RedirectMessage(removed);
    EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM cashiers WHERE name = 'Marta'"), 0);
    // Signed out as after a logout: the console sends her to the login.
    EXPECT_EQ(Send(port_, "GET", "/admin", "", marta).status, 302);
    EXPECT_EQ(ReadFile(dir_ / "data" / "sessions.json").find("Marta"), std::string::npos);
    EXPECT_EQ(Send(port_, "GET", "/admin", "", root).status, 200);
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// Who may sell in a shift is its cashier, while she exists and is active. However she goes --
// deleted or switched off in the console, dropped or switched off by a catalogue import -- her
// open shift refuses the next sale with one text, names her as removed, and still closes with
// its Z.
TEST_F(BulkChanges, AShiftWhoseCashierIsGoneSellsNoMoreAndStillCloses) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login(std::string("username=root&password=") + kRootPassword);
  Answer catalogue = SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}},
                                   "file", "bultos.json", CatalogDump({}, "v-1"), root);
  ASSERT_TRUE(RedirectMessage(catalogue).starts_with("Pull aplicado"))
      << RedirectMessage(catalogue);
  // A catalogue of the same products whose cashiers are those `where` keeps, changed by
  // `change`.
  int imports = 1;
  auto import_cashiers = [&](const std::string& where, const std::string& change) {
    const std::string dump =
        R"({"meta": {"version": "1", "source": "queltpos-catalog", "catalog_version": "v-)" +
        std::to_string(++imports) + R"("}, "tables": {)" + CatalogTables({}) + R"(, "cashiers": )" +
        RowsOf("cashiers", where, change) + "}}";
    return SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}}, "file",
                         "cajeros.json", dump, root);
  };
  struct Case {
    const char* name;
    std::function<Answer(const std::string& id)> remove;
    std::string message;
    bool row_kept;  // her row stays, switched off
  };
  const std::vector<Case> cases = {
      {"deleted in the console",
       [&](const std::string& id) {
         return Send(port_, "POST", "/admin/cashiers/delete/" + id, "", root);
       },
       "Cajero eliminado", true},
      {"switched off in the console",
       [&](const std::string& id) {
         return Send(port_, "POST", "/admin/cashiers/edit/" + id, "name=Marta&role=cajero", root);
       },
       "Usuario actualizado", true},
      {"dropped by a catalogue import",
       [&](const std::string& id) { return import_cashiers("id <> '" + id + "'", ""); },
       "Pull aplicado", false},
      {"switched off by a catalogue import",
       [&](const std::string& id) {
         return import_cashiers(
             "", "'$.is_active', CASE WHEN id = '" + id + "' THEN 0 ELSE is_active END");
       },
       "Pull aplicado", true},
  };
  const std::string sales = "SELECT COUNT(*) FROM sales";
  auto sell = [&](const std::string& cookie) {
    Send(port_, "POST", "/pos/cart/add", "product_id=p-b", cookie);
    return Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=1500", cookie);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("pos-mt.db", "DELETE FROM cashiers WHERE name = 'Marta'");
    Answer made =
        Send(port_, "POST", "/admin/cashiers/create", "name=Marta&pin=2468&role=cajero", root);
    ASSERT_EQ(made.status, 303) << made.body;
    const std::vector<std::string> ids =
        Texts("pos-mt.db", "SELECT id FROM cashiers WHERE name = 'Marta'");
    ASSERT_EQ(ids.size(), 1u);
    const std::string& id = ids[0];
    const std::string her = Login("username=Marta&password=2468");
    ASSERT_EQ(
        Send(port_, "POST", "/shift/open", "cashier_id=" + id + "&opening_cash=0", her).status,
        200);
    const std::vector<std::string> open =
        Texts("pos-tx.db", "SELECT id FROM shifts WHERE closed_at IS NULL");
    ASSERT_EQ(open.size(), 1u);
    const std::string& shift = open[0];
    ASSERT_NE(sell(her).body.find("Venta Completada"), std::string::npos);
    const int64_t sold = Count("pos-tx.db", sales);

    Answer removed = c.remove(id);
    ASSERT_EQ(removed.status, 303) << removed.body;
    EXPECT_TRUE(RedirectMessage(removed).starts_with(c.message)) << RedirectMessage(removed);
    const std::string hers = "SELECT COUNT(*) FROM cashiers WHERE id = '" + id + "'";
    EXPECT_EQ(Count("pos-mt.db", hers), c.row_kept ? 1 : 0);
    EXPECT_EQ(Count("pos-mt.db", hers + " AND is_active = 1"), 0);
    Answer refused = sell(her);
    EXPECT_NE(refused.body.find("El cajero de la jornada abierta fue eliminado: cierre la jornada "
                                "y abra una nueva para vender"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(Count("pos-tx.db", sales), sold);
    const std::string marked = id + " (cajero eliminado)";
    EXPECT_NE(Send(port_, "GET", "/shift/status", "", root).body.find("<strong>" + marked + "<"),
              std::string::npos);
    EXPECT_EQ(Send(port_, "GET", "/shift/status", "", root).body.find("Marta"), std::string::npos);

    ASSERT_EQ(Send(port_, "POST", "/pos/cart/clear", "", root).status, 200);
    Answer closed = Send(port_, "POST", "/shift/close",
                         "shift_id=" + shift + "&closing_cash=1500&notes=", root);
    EXPECT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shifts WHERE closed_at IS NULL"), 0);
    Answer z = Send(port_, "GET", "/shift/report/" + shift + "?kind=z", "", root);
    EXPECT_EQ(z.status, 200);
    EXPECT_NE(z.body.find(marked), std::string::npos) << z.body.substr(0, 2000);
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

TEST_F(BulkChanges, RestoredAssistantsAreTheOnesTheBuilderChanges) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login(std::string("username=root&password=") + kRootPassword);
  Answer made = Send(port_, "POST", "/admin/assistants/create", "name=Anterior", root);
  ASSERT_EQ(made.status, 303) << made.body;
  ASSERT_NE(ReadFile(dir_ / "asistente.json").find("Anterior"), std::string::npos);

  const std::string set =
      R"({\"assistants\": [{\"id\": \"asist-r\", \"name\": \"Restaurado\", \"enabled\": true}]})";
  Answer full =
      SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                    "respaldo.json", FullDump({}, R"({"asistente.json": ")" + set + R"("})"), root);
  ASSERT_EQ(full.status, 303) << full.body;
  ASSERT_TRUE(RedirectMessage(full).starts_with("Restauradas")) << RedirectMessage(full);
  EXPECT_NE(Send(port_, "GET", "/admin?section=assistants", "", root).body.find("Restaurado"),
            std::string::npos);

  Answer toggled = Send(port_, "POST", "/admin/assistants/toggle/asist-r", "", root);
  EXPECT_EQ(toggled.status, 303) << toggled.body;
  const std::string file = ReadFile(dir_ / "asistente.json");
  EXPECT_NE(file.find("asist-r"), std::string::npos) << file;
  EXPECT_EQ(file.find("Anterior"), std::string::npos) << file;
  EXPECT_NE(file.find("\"enabled\": false"), std::string::npos) << file;

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

}  // namespace
}  // namespace pos::process
