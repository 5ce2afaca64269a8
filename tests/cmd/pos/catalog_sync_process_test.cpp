// Two real executables: a central server and a till pointed at it. A price changed at the
// centre reaches the till by a pull and shows on its selling screen; the central key goes to
// the centre only, never to another host a redirect names; a pull leaves a cart in use alone and
// signs out the cashiers it removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_http_server.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

constexpr char kKey[] = "clave-central-0192";
constexpr char kRootPassword[] = "clave-raiz-de-prueba";

void ExecSQL(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_busy_timeout(h, 10000);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(h);
}

// The first column of the first row of `sql` on `db` as text, or empty.
std::string FirstText(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  std::string out;
  if (sqlite3_open(db.c_str(), &h) == SQLITE_OK) {
    sqlite3_busy_timeout(h, 10000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
    if (st && sqlite3_step(st) == SQLITE_ROW) {
      if (const unsigned char* text = sqlite3_column_text(st, 0))
        out = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return out;
}

std::string SetupJSON(int port, const std::string& cloud) {
  return R"({
  "company": {"id": "co-1", "name": "Empresa Prueba", "branch_id": "br-1", "branch_name": "Centro"},
  "terminal": {"id": "t-1", "name": "Caja 1"},
  "server": {"host": "127.0.0.1", "port": )" +
         std::to_string(port) + R"(},
  "auth": {"test_cashier_pin": "1234"},
  "local": {"seed_demo_data": true},
  "cloud": )" +
         cloud + "\n}";
}

std::string Location(const Answer& a) {
  return Find(a.head, "\r\nLocation: ([^\r\n]*)");
}

class CatalogSync : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    ::setenv("POS_ROOT_PASSWORD", kRootPassword, 1);
    till_dir_ = dir_ / "till";
    fs::create_directories(till_dir_);
    till_port_ = FreePort();
  }
  void TearDown() override {
    ::unsetenv("POS_ROOT_PASSWORD");
    WorkingFolder::TearDown();
  }
  std::string Login(int port) {
    Answer login =
        Send(port, "POST", "/login", std::string("username=root&password=") + kRootPassword);
    EXPECT_EQ(login.status, 302) << login.body;
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  }
  // The centre holding the key and a till pulling from `endpoint` with it, one folio range each.
  void WriteCentreAndTill(const std::string& endpoint) {
    WriteFile(dir_ / "setup.json",
              SetupJSON(port_, std::string(R"({"api_key": ")") + kKey + R"("})"));
    WriteFile(till_dir_ / "setup.json",
              SetupJSON(till_port_, R"({"enabled": true, "endpoint": ")" + endpoint +
                                        R"(", "api_key": ")" + kKey + R"("})"));
    WriteCaf();
    fs::copy_file(dir_ / "caf.json", till_dir_ / "caf.json");
  }
  // The centre and a till pulling from it straight, both started; fails the test unless both
  // answer.
  std::pair<Process, Process> StartCentreAndTill() {
    WriteCentreAndTill("http://127.0.0.1:" + std::to_string(port_));
    std::pair<Process, Process> both{Process::Start(dir_), Process::Start(till_dir_)};
    WaitReady(both.first);
    EXPECT_TRUE(WaitForServer(till_port_, 90s)) << both.second.Err();
    return both;
  }
  // The centre's live catalogue, read with its key.
  std::string CentreCatalogue() {
    return SendRaw(port_,
                   "GET /catalog/latest.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                   "close\r\nX-API-Key: " +
                       std::string(kKey) + "\r\n\r\n")
        .body;
  }
  static void Stop(Process& centre, Process& till) {
    ASSERT_EQ(till.Signal(SIGTERM), 0);
    ASSERT_EQ(centre.Signal(SIGTERM), 0);
    EXPECT_TRUE(till.Wait(30s));
    EXPECT_TRUE(centre.Wait(30s));
  }
  fs::path till_dir_;
  int till_port_ = 0;
};

TEST_F(CatalogSync, APriceChangedAtTheCentreReachesTheTillByPull) {
  WriteCentreAndTill(" http://127.0.0.1:" + std::to_string(port_) + "/central/ ");
  Process centre = Process::Start(dir_);
  Process till = Process::Start(till_dir_);
  WaitReady(centre);
  ASSERT_TRUE(WaitForServer(till_port_, 90s)) << till.Err();

  // The live catalogue asks for the key; the version header does not.
  EXPECT_EQ(Send(port_, "GET", "/catalog/latest.json").status, 401);
  EXPECT_EQ(Send(port_, "POST", "/catalog/version.json").status, 405);
  Answer version = Send(port_, "GET", "/catalog/version.json");
  ASSERT_EQ(version.status, 200);
  const std::string v1 = Find(version.body, "\"version\":\"([0-9a-f]{16})\"");
  ASSERT_FALSE(v1.empty()) << version.body;

  ExecSQL(dir_ / "data" / "pos-mt.db",
          "UPDATE products SET price = 987600 WHERE name = 'Coca-Cola 350ml'");
  const std::string v2 =
      Find(Send(port_, "GET", "/catalog/version.json").body, "\"version\":\"([0-9a-f]{16})\"");
  EXPECT_NE(v2, v1);

  Answer check = Send(till_port_, "POST", "/pos/catalog/check");
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_NE(check.body.find("\"update_available\":true"), std::string::npos) << check.body;
  EXPECT_NE(check.body.find("\"remote_version\":\"" + v2 + "\""), std::string::npos);
  EXPECT_NE(check.body.find("/catalog/latest.json"), std::string::npos);
  EXPECT_EQ(check.body.find("/central/catalog"), std::string::npos) << check.body;

  EXPECT_EQ(Send(till_port_, "GET", "/pos/catalog/pull").status, 405);
  // A cart in use is never emptied by a pull.
  Answer cashier = Send(till_port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  const std::string shift_cookie = "pos-session=" + Find(cashier.head, "pos-session=([^;\\r\\n]+)");
  ASSERT_EQ(
      Send(till_port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", shift_cookie)
          .status,
      200);
  Answer added = Send(till_port_, "POST", "/pos/cart/add", "product_id=prod-002", shift_cookie);
  ASSERT_NE(added.body.find("cart-item"), std::string::npos) << added.body;
  Answer busy = Send(till_port_, "POST", "/pos/catalog/pull");
  EXPECT_EQ(busy.status, 409) << busy.body;
  EXPECT_EQ(Send(till_port_, "POST", "/pos/catalog/pull?force=1").status, 403);
  const std::string root = Login(till_port_);
  Answer forced = Send(till_port_, "POST", "/pos/catalog/pull?force=1", "", root);
  ASSERT_EQ(forced.status, 200) << forced.body;
  EXPECT_NE(forced.body.find("\"updated\":true"), std::string::npos) << forced.body;
  EXPECT_NE(forced.body.find("\"version\":\"" + v2 + "\""), std::string::npos);
  EXPECT_EQ(Send(till_port_, "GET", "/pos/cart").body.find("cart-item"), std::string::npos);

  EXPECT_EQ(FirstText(till_dir_ / "data" / "pos-mt.db",
                      "SELECT price FROM products WHERE name = 'Coca-Cola 350ml'"),
            "987600");
  Answer screen = Send(till_port_, "GET", "/pos/search?q=Coca");
  EXPECT_NE(screen.body.find("$9.876"), std::string::npos) << screen.body.substr(0, 2000);

  Answer again = Send(till_port_, "POST", "/pos/catalog/pull");
  ASSERT_EQ(again.status, 200);
  EXPECT_NE(again.body.find("\"updated\":false"), std::string::npos) << again.body;
  Answer log_page = Send(till_port_, "GET", "/admin?section=sync", "", root);
  ASSERT_EQ(log_page.status, 200);
  EXPECT_NE(log_page.body.find("✓ Actualizado"), std::string::npos);
  EXPECT_NE(log_page.body.find("= Al día"), std::string::npos);
  EXPECT_EQ(log_page.body.find(kKey), std::string::npos);
  EXPECT_NE(log_page.body.find("•••••• (dejar vacío para conservar)"), std::string::npos);

  // The key stays with the centre even when it sends the till elsewhere.
  fakes::FakeHttpServer other;
  const std::string catalogue = CentreCatalogue();
  ASSERT_NE(catalogue.find("\"catalog_version\""), std::string::npos);
  other.Get("/catalog/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(catalogue, "application/json");
  });
  ASSERT_TRUE(other.Start());
  fakes::FakeHttpServer moved;
  moved.Get("/catalog/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", other.BaseURL() + "/catalog/latest.json");
  });
  moved.Get("/catalog/version.json",
            [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  ASSERT_TRUE(moved.Start());
  Answer saved =
      Send(till_port_, "POST", "/admin/sincro",
           "sync_mode=cloud&cloud_endpoint=" + moved.BaseURL() + "&cloud_api_key=", root);
  ASSERT_EQ(saved.status, 303);
  EXPECT_NE(Location(saved).find("msg=Configuraci"), std::string::npos) << Location(saved);
  Answer redirected = Send(till_port_, "POST", "/pos/catalog/pull?force=1", "", root);
  ASSERT_EQ(redirected.status, 200) << redirected.body;
  ASSERT_EQ(moved.RequestsTo("/catalog/latest.json").size(), 1u);
  EXPECT_EQ(moved.RequestsTo("/catalog/latest.json")[0].Header("X-API-Key"), kKey);
  ASSERT_EQ(other.RequestsTo("/catalog/latest.json").size(), 1u);
  EXPECT_FALSE(other.RequestsTo("/catalog/latest.json")[0].HasHeader("X-API-Key"));
  // The blank key field kept the stored key.
  EXPECT_NE(ReadFile(till_dir_ / "setup.json").find("api_key"), std::string::npos);
  Stop(centre, till);
}

// A catalogue with a product the till could not sell (a price or a cost below $0, a tax rate
// outside 0 to 100 %, a name no door takes) comes in neither by a pull nor by the console's
// import: each names the table, row and column, and the till's catalogue stays as it was.
TEST_F(CatalogSync, ACatalogueTheTillCannotSellComesInByNoDoor) {
  auto [centre, till] = StartCentreAndTill();
  if (HasFatalFailure()) return;
  const std::string root = Login(till_port_);
  const fs::path centre_mt = dir_ / "data" / "pos-mt.db";
  const fs::path till_mt = till_dir_ / "data" / "pos-mt.db";
  const std::string kCoca = "name = 'Coca-Cola 350ml'";
  const std::string row = FirstText(
      centre_mt, "SELECT COUNT(*) FROM products WHERE rowid <= (SELECT rowid FROM products WHERE " +
                     kCoca + ")");
  const std::string kTill =
      "SELECT price || '|' || cost || '|' || tax_rate FROM products WHERE " + kCoca;
  const std::string before = FirstText(till_mt, kTill);
  ASSERT_FALSE(before.empty());
  struct Edit {
    const char* name;
    std::string set;
    std::string reason;
  };
  const std::vector<Edit> edits = {
      {"a price of -$1.000", "price = -100000", "columna price: el monto no puede ser negativo"},
      {"a cost of -$0,01", "cost = -1", "columna cost: el monto no puede ser negativo"},
      {"a tax rate of -1900", "tax_rate = -1900",
       "columna tax_rate: la tasa de impuesto -1.900 est"},
      {"a tax rate of 10^15", "tax_rate = 1000000000000000",
       "columna tax_rate: la tasa de impuesto 1.000.000.000.000.000 est"},
      // Names as every door holds them.
      {"a name with ESC p", "name = 'Coca' || char(27) || 'p'",
       "columna name: el nombre tiene caracteres no permitidos"},
      {"a name with a zero-width space", "name = 'Coca' || char(8203) || 'Cola'",
       "columna name: el nombre tiene caracteres no permitidos"},
      {"a name of blanks", "name = '   '", "columna name: el nombre no puede quedar en blanco"},
      {"a name of 10 KB", "name = replace(hex(zeroblob(5120)), '0', 'c')",
       "columna name: el nombre supera el máximo de 120 caracteres"},
  };
  const std::string coca =
      "id = '" + FirstText(centre_mt, "SELECT id FROM products WHERE " + kCoca) + "'";
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const std::string reason = "restaurando products: fila " + row + ", " + e.reason;
    ExecSQL(centre_mt, "UPDATE products SET " + e.set + " WHERE " + coca);
    Answer pulled = Send(till_port_, "POST", "/pos/catalog/pull?force=1", "", root);
    EXPECT_EQ(pulled.status, 500) << pulled.body;
    EXPECT_NE(pulled.body.find("No se pudo aplicar Pull: " + reason), std::string::npos)
        << pulled.body;
    const std::string catalogue =
        SendRaw(port_,
                "GET /catalog/latest.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                "close\r\nX-API-Key: " +
                    std::string(kKey) + "\r\n\r\n")
            .body;
    Answer imported = SendMultipart(till_port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}},
                                    "file", "catalogo.json", catalogue, root);
    ASSERT_EQ(imported.status, 303) << imported.body;
    EXPECT_EQ(RedirectMessage(imported).find("Error: " + reason), 0u) << RedirectMessage(imported);
    EXPECT_EQ(FirstText(till_mt, kTill), before);
    // The centre's own row back as it was (the same figures as the till's).
    std::string figures = before;
    std::replace(figures.begin(), figures.end(), '|', ',');
    ExecSQL(centre_mt, "UPDATE products SET (name, price, cost, tax_rate) = ('Coca-Cola 350ml', " +
                           figures + ") WHERE " + coca);
  }
  Stop(centre, till);
}

// A promotion out of bounds in the centre's catalogue (a typo of 250 %, a negative amount or
// cap, an unknown type, an hour or a date that does not exist) comes in neither by a pull nor by
// the console's import: each names the table, row and column, and the till's promotions stay.
TEST_F(CatalogSync, APromotionOutOfBoundsComesInByNoDoor) {
  auto [centre, till] = StartCentreAndTill();
  if (HasFatalFailure()) return;
  const std::string root = Login(till_port_);
  const fs::path centre_mt = dir_ / "data" / "pos-mt.db";
  const fs::path till_mt = till_dir_ / "data" / "pos-mt.db";
  const std::string kColumns = "type, value, max_discount, time_start, valid_until";
  const std::string kFirst = " FROM promotions WHERE rowid = (SELECT MIN(rowid) FROM promotions)";
  const std::string kTill =
      "SELECT group_concat(id || '|' || type || '|' || value, ';') FROM "
      "promotions";
  const std::string before = FirstText(till_mt, kTill);
  ASSERT_FALSE(before.empty());
  const std::string kept =
      FirstText(centre_mt,
                "SELECT quote(type) || ',' || quote(value) || ',' || quote(max_discount) || ',' "
                "|| quote(time_start) || ',' || quote(valid_until)" +
                    kFirst);
  const std::string id = FirstText(centre_mt, "SELECT id" + kFirst);
  struct Edit {
    const char* name;
    std::string set;
    std::string reason;
  };
  const std::vector<Edit> edits = {
      {"250 %", "type = 'percentage', value = 250",
       "columna value: el porcentaje 250 está fuera de rango (de 0 a 100)"},
      {"a fixed amount of -$5.000", "type = 'fixed_amount', value = -500000",
       "columna value: el monto del descuento -$5.000 está fuera de rango"},
      {"a cap of -$1", "max_discount = -100",
       "columna max_discount: el descuento máximo -$1 está fuera de rango"},
      {"an unknown type", "type = 'mitad'", "columna type: el tipo de promoción «mitad» no existe"},
      {"a start at 25:99", "time_start = '25:99'",
       "columna time_start: la hora de inicio «25:99» no es una hora (HH:MM)"},
      {"an end on 2026-02-30", "valid_until = '2026-02-30 23:59:59'",
       "columna valid_until: la fecha de fin «2026-02-30» no existe"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const std::string reason = "restaurando promotions: fila 1, " + e.reason;
    ExecSQL(centre_mt, "UPDATE promotions SET " + e.set + " WHERE id = '" + id + "'");
    Answer pulled = Send(till_port_, "POST", "/pos/catalog/pull?force=1", "", root);
    EXPECT_EQ(pulled.status, 500) << pulled.body;
    EXPECT_NE(pulled.body.find("No se pudo aplicar Pull: " + reason), std::string::npos)
        << pulled.body;
    const std::string catalogue =
        SendRaw(port_,
                "GET /catalog/latest.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                "close\r\nX-API-Key: " +
                    std::string(kKey) + "\r\n\r\n")
            .body;
    Answer imported = SendMultipart(till_port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}},
                                    "file", "catalogo.json", catalogue, root);
    ASSERT_EQ(imported.status, 303) << imported.body;
    EXPECT_EQ(RedirectMessage(imported).find("Error: " + reason), 0u) << RedirectMessage(imported);
    EXPECT_EQ(FirstText(till_mt, kTill), before);
    ExecSQL(centre_mt,
            "UPDATE promotions SET (" + kColumns + ") = (" + kept + ") WHERE id = '" + id + "'");
  }
  Stop(centre, till);
}

// Every row of `db` as a full dump's tables (JSON members "table": [rows], comma-joined).
std::string TablesOf(const fs::path& db) {
  std::string out;
  for (int i = 0;; ++i) {
    const std::string table =
        FirstText(db,
                  // Search indexes (virtual tables and their own tables) are no rows of a dump.
                  "SELECT name FROM sqlite_master AS t WHERE type = 'table' AND name NOT LIKE "
                  "'sqlite_%' AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' AND NOT EXISTS (SELECT 1 "
                  "FROM sqlite_master AS v WHERE v.sql LIKE 'CREATE VIRTUAL TABLE%' AND "
                  "t.name LIKE v.name || '\\_%' ESCAPE '\\') ORDER BY name LIMIT 1 OFFSET " +
                      std::to_string(i));
    if (table.empty()) return out;
    const std::string fields =
        FirstText(db,
                  "SELECT group_concat('''' || name || ''', \"' || name || '\"', ', ') FROM "
                  "pragma_table_info('" +
                      table + "')");
    out += (out.empty() ? "\"" : ", \"") + table + "\": " +
           FirstText(db,
                     "SELECT json_group_array(json_object(" + fields + ")) FROM \"" + table + "\"");
  }
}

// A product the till sold, which the centre's catalogue lacks, is never deleted by a pull or an
// import: it stays switched off, its sale and its stock movements keep pointing at it, the
// answer says so, and the till's own databases still restore.
TEST_F(CatalogSync, ASoldProductTheCentreLacksStaysOnTheTillSwitchedOff) {
  auto [centre, till] = StartCentreAndTill();
  const fs::path centre_mt = dir_ / "data" / "pos-mt.db";
  const fs::path till_mt = till_dir_ / "data" / "pos-mt.db";
  ExecSQL(centre_mt,
          "DELETE FROM stock_history WHERE product_id = 'prod-031'; DELETE FROM stock WHERE "
          "product_id = 'prod-031'; DELETE FROM products WHERE id = 'prod-031'");

  Answer cashier = Send(till_port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  const std::string shift = "pos-session=" + Find(cashier.head, "pos-session=([^;\\r\\n]+)");
  ASSERT_EQ(Send(till_port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", shift)
                .status,
            200);
  ASSERT_EQ(Send(till_port_, "POST", "/pos/cart/add", "product_id=prod-031", shift).status, 200);
  Answer paid =
      Send(till_port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=1000", shift);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  ASSERT_NE(FirstText(till_mt, "SELECT COUNT(*) FROM stock_history WHERE product_id = 'prod-031'"),
            "0");
  const std::string products_before = FirstText(till_mt, "SELECT COUNT(*) FROM products");

  const std::string kNote =
      "1 producto con ventas o historial de stock quedó desactivado en vez de eliminarse: ";
  const std::string kStays = "SELECT is_active FROM products WHERE id = 'prod-031'";
  const std::string kBroken = "SELECT COUNT(*) FROM pragma_foreign_key_check";
  const std::string root = Login(till_port_);
  Answer pulled = Send(till_port_, "POST", "/pos/catalog/pull?force=1", "", root);
  ASSERT_EQ(pulled.status, 200) << pulled.body;
  EXPECT_NE(pulled.body.find(kNote + "\\\"Maní Salado\\\"."), std::string::npos) << pulled.body;
  EXPECT_EQ(FirstText(till_mt, kStays), "0");
  EXPECT_EQ(FirstText(till_mt, kBroken), "0");
  EXPECT_EQ(FirstText(till_mt, "SELECT COUNT(*) FROM products"), products_before);

  // The same catalogue imported by hand in the console.
  const std::string catalogue = CentreCatalogue();
  ASSERT_NE(catalogue.find("\"catalog_version\""), std::string::npos);
  Answer imported = SendMultipart(till_port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}},
                                  "file", "catalogo.json", catalogue, root);
  ASSERT_EQ(imported.status, 303) << imported.body;
  EXPECT_NE(RedirectMessage(imported).find(kNote + "\"Maní Salado\"."), std::string::npos)
      << RedirectMessage(imported);
  EXPECT_EQ(FirstText(till_mt, kStays), "0");
  EXPECT_EQ(FirstText(till_mt, kBroken), "0");

  // The till's own databases, dumped whole, restore.
  const std::string own = R"({"meta": {"version": "1", "source": "queltpos"}, "tables": {)" +
                          TablesOf(till_mt) + ", " + TablesOf(till_dir_ / "data" / "pos-tx.db") +
                          "}}";
  Answer restored = SendMultipart(till_port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                  "file", "propia.json", own, root);
  ASSERT_EQ(restored.status, 303) << restored.body;
  EXPECT_TRUE(RedirectMessage(restored).starts_with("Restauradas ")) << RedirectMessage(restored);
  EXPECT_EQ(FirstText(till_mt, kStays), "0");
  Stop(centre, till);
}

TEST_F(CatalogSync, PinHashesGoOnlyToATillWithTheKey) {
  auto [centre, till] = StartCentreAndTill();
  ASSERT_FALSE(HasFailure());
  // A cashier only the centre knows, with a PIN of her own.
  ExecSQL(dir_ / "data" / "pos-mt.db",
          "INSERT INTO cashiers (id, branch_id, name, pin, role) SELECT 'cashier-077', branch_id, "
          "'Nueva Cajera', '4321', 'cajero' FROM cashiers WHERE id = 'cashier-001'");

  // An administrator's session reads the catalogue and its snapshots without any PIN hash.
  const std::string admin = Login(port_);
  Answer live = Send(port_, "GET", "/catalog/latest.json", "", admin);
  ASSERT_EQ(live.status, 200) << live.body.substr(0, 300);
  EXPECT_NE(live.body.find("Nueva Cajera"), std::string::npos);
  EXPECT_EQ(live.body.find("$2"), std::string::npos);
  Answer exported = Send(port_, "POST", "/admin/pull/catalog-export", "", admin);
  const std::string file = Find(Location(exported), "bk%2Fpull%2F([^&]+\\.json)");
  ASSERT_FALSE(file.empty()) << exported.head;
  Answer download = Send(port_, "GET", "/admin/pull/catalog-dumps/" + file, "", admin);
  ASSERT_EQ(download.status, 200) << download.body;
  EXPECT_NE(download.body.find("Nueva Cajera"), std::string::npos);
  EXPECT_EQ(download.body.find("$2"), std::string::npos);

  // The till pulling with the key gets what its cashiers need to sign in.
  const std::string root = Login(till_port_);
  Answer pulled = Send(till_port_, "POST", "/pos/catalog/pull?force=1", "", root);
  ASSERT_EQ(pulled.status, 200) << pulled.body;
  EXPECT_NE(pulled.body.find("\"updated\":true"), std::string::npos) << pulled.body;
  Answer signed_in = Send(till_port_, "POST", "/login", "username=Nueva+Cajera&password=4321");
  EXPECT_EQ(signed_in.status, 302) << signed_in.body;
  Answer wrong = Send(till_port_, "POST", "/login", "username=Nueva+Cajera&password=1111");
  EXPECT_NE(wrong.status, 302);
  Stop(centre, till);
}

// A cashier the till alone knows, who holds the open shift, is removed by a pull: her session
// ends at once (she is signed out as after a logout), nothing more is sold in her shift, and
// the shift screens name her by her id, marked as removed.
TEST_F(CatalogSync, ACashierRemovedByAPullIsSignedOutAndSellsNoMore) {
  auto [centre, till] = StartCentreAndTill();
  ASSERT_FALSE(HasFailure());
  const fs::path till_mt = till_dir_ / "data" / "pos-mt.db";
  const fs::path till_tx = till_dir_ / "data" / "pos-tx.db";

  const std::string root = Login(till_port_);
  Answer made = Send(till_port_, "POST", "/admin/cashiers/create",
                     "name=Cajera+Local&pin=4321&role=cajero", root);
  ASSERT_EQ(made.status, 303) << made.body;
  const std::string id = FirstText(till_mt, "SELECT id FROM cashiers WHERE name = 'Cajera Local'");
  ASSERT_FALSE(id.empty());
  Answer login = Send(till_port_, "POST", "/login", "username=Cajera+Local&password=4321");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string her = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  // Signed in: the console refuses her role, the selling screen names her.
  EXPECT_EQ(Send(till_port_, "GET", "/admin", "", her).status, 403);
  EXPECT_NE(Send(till_port_, "GET", "/pos", "", her).body.find("Cajera Local"), std::string::npos);
  // She opens the shift (as herself, whatever the form says) and sells once.
  ASSERT_EQ(
      Send(till_port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", her).status,
      200);
  const std::string shift = FirstText(till_tx, "SELECT id FROM shifts WHERE closed_at IS NULL");
  EXPECT_EQ(FirstText(till_tx, "SELECT cashier_id FROM shifts WHERE id = '" + shift + "'"), id);
  auto sell = [&] {
    Send(till_port_, "POST", "/pos/cart/add", "product_id=prod-002", her);
    return Send(till_port_, "POST", "/pos/pay",
                "payment_method=cash&payment_amount=100000&change_confirmed=1", her);
  };
  Answer sold = sell();
  ASSERT_NE(sold.body.find("Venta Completada"), std::string::npos) << sold.body;
  const std::string sales = "SELECT COUNT(*) FROM sales";
  EXPECT_EQ(FirstText(till_tx, sales), "1");

  // The centre does not know her: the pull removes her.
  Answer pulled = Send(till_port_, "POST", "/pos/catalog/pull");
  ASSERT_EQ(pulled.status, 200) << pulled.body;
  EXPECT_NE(pulled.body.find("\"updated\":true"), std::string::npos) << pulled.body;
  EXPECT_EQ(FirstText(till_mt, "SELECT COUNT(*) FROM cashiers WHERE id = '" + id + "'"), "0");

  // Her cookie is a logged-out one: the login for a page, 401 for a request of the page's
  // script, the selling screen without her name.
  EXPECT_EQ(Send(till_port_, "GET", "/admin", "", her).status, 302);
  Answer script = SendRaw(till_port_,
                          "GET /admin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "HX-Request: true\r\nCookie: " +
                              her + "\r\n\r\n");
  EXPECT_EQ(script.status, 401) << script.body;
  Answer page = Send(till_port_, "GET", "/pos", "", her);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("Cajera Local"), std::string::npos);
  EXPECT_NE(page.body.find("href=\"/login\""), std::string::npos);
  EXPECT_EQ(ReadFile(till_dir_ / "data" / "sessions.json").find("Cajera Local"), std::string::npos);
  EXPECT_EQ(Send(till_port_, "GET", "/admin", "", root).status, 200);

  // Nothing more is sold in her shift, which names her as removed until it is closed.
  Answer refused = sell();
  EXPECT_NE(refused.body.find("El cajero de la jornada abierta fue eliminado: cierre la jornada y "
                              "abra una nueva para vender"),
            std::string::npos)
      << refused.body;
  EXPECT_EQ(FirstText(till_tx, sales), "1");
  const std::string removed = id + " (cajero eliminado)";
  Answer info = Send(till_port_, "GET", "/shift/info");
  EXPECT_NE(info.body.find("<th>Cajero</th><td>" + removed + "</td>"), std::string::npos)
      << info.body;
  Answer report = Send(till_port_, "GET", "/shift/report/" + shift + "?kind=z");
  EXPECT_NE(report.body.find(removed), std::string::npos) << report.body.substr(0, 2000);
  ASSERT_EQ(Send(till_port_, "POST", "/pos/cart/clear").status, 200);
  Answer closed = Send(till_port_, "POST", "/shift/close",
                       "shift_id=" + shift + "&closing_cash=0&notes=", root);
  EXPECT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(FirstText(till_tx, "SELECT COUNT(*) FROM shifts WHERE closed_at IS NULL"), "0");
  Stop(centre, till);
}

// A broken centre answering documents nested a hundred thousand levels deep: the till answers
// every check and pull with an error and keeps serving.
TEST_F(CatalogSync, ADeeplyNestedAnswerOfTheCentreIsRefusedAndTheTillLivesOn) {
  const std::string arrays(100000, '[');
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"arrays left open", "{\"version\":" + arrays},
      {"closed arrays and a member after them",
       "{\"version\":" + arrays + std::string(100000, ']') + ",\"meta\":{}}"},
      {"objects", "{\"meta\":" + objects + "1" + std::string(100000, '}') + ",\"tables\":{}}"},
  };
  size_t current = 0;
  fakes::FakeHttpServer centre;
  auto serve = [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(answers[current].second, "application/json");
  };
  centre.Get("/catalog/version.json", serve);
  centre.Get("/catalog/latest.json", serve);
  ASSERT_TRUE(centre.Start());
  WriteFile(till_dir_ / "setup.json",
            SetupJSON(till_port_, R"({"enabled": true, "endpoint": ")" + centre.BaseURL() +
                                      R"(", "api_key": ")" + kKey + R"("})"));
  WriteCaf();
  fs::copy_file(dir_ / "caf.json", till_dir_ / "caf.json");
  Process till = Process::Start(till_dir_);
  ASSERT_TRUE(WaitForServer(till_port_, 90s)) << till.Err();

  for (current = 0; current < answers.size(); ++current) {
    SCOPED_TRACE(answers[current].first);
    for (const auto& [method, path] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/pos/catalog/check"},
                                                          {"POST", "/pos/catalog/check"},
                                                          {"POST", "/pos/catalog/pull"}}) {
      SCOPED_TRACE(method + " " + path);
      Answer got = Send(till_port_, method, path);
      EXPECT_EQ(got.status, 502) << got.body;
      EXPECT_NE(got.body.find("JSON anidado a más de 64 niveles"), std::string::npos) << got.body;
    }
  }
  EXPECT_EQ(Send(till_port_, "GET", "/login").status, 200) << till.Err();
  ASSERT_EQ(till.Signal(SIGTERM), 0);
  EXPECT_EQ(till.Wait(30s), std::optional<int>(0)) << till.Err();
}

}  // namespace
}  // namespace pos::process
