/*
 * Sends requests to the backup route through a router and checks each answer together with the
 * files left on disk. SetUp opens and migrates two SQLite databases in a temporary folder, and
 * Build wires them into a handler. Call then makes one request under a chosen role, and Files
 * lists what the backup folder holds. File names carry the time of the fixture's clock, so tests
 * move that clock when they want a new stamp.
 */
#include "handler/till/backup/backup_handler.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>

#include "platform/db/db.h"
#include "platform/db/migrate.h"
#include "repository/sqlite/database_backup.h"

namespace pos::handler {
namespace {

// The pos-session cookie holds the role itself.
class RoleCookieSessions : public server::SessionSource {
 public:
  // A missing cookie and an empty one both fail, which is how a test asks for "not signed in".
  Result<server::Session> SessionFromRequest(const server::Request& r) const override {
    auto c = r.Cookie("pos-session");
    if (!c || c->empty()) return Fail("http: named cookie not present");
    return server::Session{"tester", *c, Time::Now()};
  }
};

// Both databases of a till in a private data folder.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "America/Santiago", 1);
    ::tzset();
    // Memory-backed when the machine has it: every copy is flushed to disk.
    std::string tmpl = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/pos-backup-XXXXXX"
                                                                 : "/tmp/pos-backup-XXXXXX";
    // mkdtemp writes the final name over the X's, so the string must be writable and is read only
    // after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    config::Config c;
    // The space, capitals and underscore are deliberate: file names must show "SUC 01" as suc-01
    // and "Caja_1" as caja-1.
    c.branch.id = "SUC 01";
    c.terminal.id = "Caja_1";
    c.local.data_dir = dir + "/data";
    c.local.tx_db_path = "pos-tx.db";
    c.local.mt_db_path = "pos-mt.db";
    // SQLite creates a missing database file but not its folder, so this comes before the pools
    // open.
    std::filesystem::create_directories(c.local.data_dir);
    cfg = std::make_shared<config::ConfigStore>(c, dir + "/setup.json");
    auto tx_pool = db::Pool::Open(c.local.ResolvedTxDBPath());
    auto mt_pool = db::Pool::Open(c.local.ResolvedMtDBPath());
    ASSERT_TRUE(tx_pool && mt_pool);
    tx = db::TxDB(*tx_pool);
    mt = db::MtDB(*mt_pool);
    ASSERT_TRUE(db::MigrateTx(tx));
    ASSERT_TRUE(db::MigrateMt(mt));
    // A known row lets a test prove that the copy holds data and not just a valid schema.
    ASSERT_TRUE(mt.Exec("INSERT INTO categories (id, name) VALUES ('c1', 'Helados')"));
    Build(tx, mt);
  }
  void TearDown() override {
    tx.Close();
    mt.Close();
    std::filesystem::remove_all(dir);
  }
  // Replaces handler and router together, so a test can call it again after SetUp with an empty
  // database or another limit. The handles are taken by value: moving them on leaves the fixture's
  // own tx and mt usable.
  void Build(db::TxDB tx_db, db::MtDB mt_db,
             std::chrono::milliseconds limit = BackupHandlerDeps{}.limit) {
    BackupHandlerDeps deps;
    deps.cfg = cfg;
    deps.limit = limit;
    deps.tx_backup = std::make_shared<sqlite::DatabaseBackup>(std::move(tx_db));
    deps.mt_backup = std::make_shared<sqlite::DatabaseBackup>(std::move(mt_db));
    deps.sessions = std::make_shared<RoleCookieSessions>();
    // Reads the fixture's clock at each call, so moving it affects the next backup without a
    // rebuild.
    deps.now = [this] { return clock; };
    handler = std::make_unique<BackupHandler>(std::move(deps));
    router = std::make_unique<server::Router>();
    ASSERT_TRUE(handler->RegisterRoutes(*router));
  }
  server::Response Call(const std::string& method, const std::string& role,
                        const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    server::Request r = server::NewRequest(method, "/pos/database/backup");
    if (!role.empty()) r.headers.emplace("Cookie", "pos-session=" + role);
    for (const auto& [k, v] : headers) r.headers.emplace(k, v);
    return router->Serve(std::move(r));
  }
  std::string Folder() const { return cfg->Current()->local.BackupDir(); }
  // Lists every entry, so a stray temporary file would fail the exact comparisons too. A folder
  // not yet created counts as empty, where directory_iterator would throw.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(Folder())) return names;
    for (const auto& e : std::filesystem::directory_iterator(Folder())) {
      names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified; the tests compare against sorted lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir;
  std::shared_ptr<config::ConfigStore> cfg;
  db::TxDB tx;
  db::MtDB mt;
  // Appears in file names as 20260714-090507, which also shows the zero padding.
  Time clock = *Time::FromLocalCivil({2026, 7, 14, 9, 5, 7, 0});
  // Declared before the router so that it is destroyed after the router that has its routes.
  std::unique_ptr<BackupHandler> handler;
  std::unique_ptr<server::Router> router;
};

TEST_F(BackupTest, AccessMatrix) {
  struct Case {
    std::string name, method, role;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::string location;
  };
  const std::string kDenied = "Acceso denegado: su perfil no tiene permiso para esta sección.\n";
  // Without a session the kind of request decides: a plain POST is redirected to /login, while
  // htmx or a client accepting JSON gets 401. Both the header value and the role are matched by
  // case, so "TRUE" is treated as a plain request and "Admin" as an unknown role.
  const std::vector<Case> cases = {
      {"no cookie", "POST", "", {}, 302, "", "/login"},
      // GET never reaches the handler (the server's access guard answers first in front of it).
      {"no cookie, GET", "GET", "", {}, 405, "Metodo no permitido\n", ""},
      {"no cookie, htmx", "POST", "", {{"HX-Request", "true"}}, 401, "No autenticado\n", ""},
      {"no cookie, htmx not exactly true", "POST", "", {{"HX-Request", "TRUE"}}, 302, "", "/login"},
      {"no cookie, JSON",
       "POST",
       "",
       {{"Accept", "text/html, application/json"}},
       401,
       "No autenticado\n",
       ""},
      {"cashier", "POST", "cajero", {}, 403, kDenied, ""},
      {"cashier, GET", "GET", "cajero", {}, 405, "Metodo no permitido\n", ""},
      {"unknown role", "POST", "Admin", {}, 403, kDenied, ""},
      {"administrator, GET", "GET", "admin", {}, 405, "Metodo no permitido\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server::Response res = Call(c.method, c.role, c.headers);
    EXPECT_EQ(res.status, c.status);
    // An empty body in a case means "not checked", not "must be empty".
    if (!c.body.empty()) {
      EXPECT_EQ(res.body, c.body);
    }
    EXPECT_EQ(res.Header("Location"), c.location);
    EXPECT_EQ(res.Header("Allow"), c.status == 405 ? "POST" : "");
  }
  EXPECT_TRUE(Files().empty()) << "nothing is copied for a refused request";

  for (const char* role : {"admin", "root"}) {
    SCOPED_TRACE(role);
    // Gives each role a stamp of its own; two requests with two databases each make the four files
    // counted below.
    clock = clock.Add(Duration::Seconds(1));
    server::Response ok = Call("POST", role);
    EXPECT_EQ(ok.status, 204);
    EXPECT_EQ(ok.body, "");
    EXPECT_EQ(ok.Header("Cache-Control"), "no-store");
  }
  EXPECT_EQ(Files().size(), 4u);
}

TEST_F(BackupTest, BothCopiesAreNamedPrivateAndSound) {
  server::Response res = Call("POST", "admin");
  ASSERT_EQ(res.status, 204) << res.body;
  // In sorted order, so want[0] is the mt copy and want[1] the tx copy; the queries below rely on
  // that.
  const std::vector<std::string> want = {
      "pos-mt-suc-01-caja-1-backup-20260714-090507.sqlite3",
      "pos-tx-suc-01-caja-1-backup-20260714-090507.sqlite3",
  };
  ASSERT_EQ(Files(), want);
  for (const auto& name : want) {
    SCOPED_TRACE(name);
    const std::string path = Folder() + "/" + name;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    SQLite::Database copy(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
  }
  // These locals hide the fixture's mt and tx, so the queries read the copies and not the live
  // databases.
  SQLite::Database mt(Folder() + "/" + want[0], SQLite::OPEN_READONLY);
  EXPECT_EQ(mt.execAndGet("SELECT name FROM categories WHERE id = 'c1'").getString(), "Helados");
  SQLite::Database tx(Folder() + "/" + want[1], SQLite::OPEN_READONLY);
  EXPECT_EQ(tx.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'shifts'").getInt(), 1);
}

// The clock stands still between the first two requests, so both would use stamp 090507 and the
// second pair takes "-1". Those sort first because "-" comes before "." in ASCII.
TEST_F(BackupTest, ASecondBackupInTheSameSecondGetsNamesOfItsOwn) {
  ASSERT_EQ(Call("POST", "admin").status, 204);
  const std::vector<std::string> first = Files();
  server::Response again = Call("POST", "root");
  EXPECT_EQ(again.status, 204) << again.body;
  const std::vector<std::string> want = {
      "pos-mt-suc-01-caja-1-backup-20260714-090507-1.sqlite3",
      "pos-mt-suc-01-caja-1-backup-20260714-090507.sqlite3",
      "pos-tx-suc-01-caja-1-backup-20260714-090507-1.sqlite3",
      "pos-tx-suc-01-caja-1-backup-20260714-090507.sqlite3",
  };
  EXPECT_EQ(Files(), want);
  // The first copies are untouched.
  for (const auto& name : first) {
    SQLite::Database copy(Folder() + "/" + name, SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok") << name;
  }
  // A new second adds two more files to the four.
  clock = clock.Add(Duration::Seconds(1));
  EXPECT_EQ(Call("POST", "admin").status, 204);
  EXPECT_EQ(Files().size(), 6u);
}

TEST_F(BackupTest, AFailingMasterCopyKeepsTheTransactionCopy) {
  // A default MtDB has no database behind it, so only that half of the backup can fail.
  Build(tx, db::MtDB());
  server::Response res = Call("POST", "admin");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "No se pudo generar el respaldo: sqlite database is required\n");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"pos-tx-suc-01-caja-1-backup-20260714-090507.sqlite3"}));
}

// The limit is said in Spanish like every other reason, and no copy is begun after it.
TEST_F(BackupTest, ALimitAlreadyPassedCopiesNothing) {
  // A zero limit has run out by the first check, so the test does not depend on how fast the copy
  // is.
  Build(tx, mt, std::chrono::milliseconds(0));
  server::Response res = Call("POST", "admin");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "No se pudo generar el respaldo: se agotó el tiempo del respaldo\n");
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace pos::handler
