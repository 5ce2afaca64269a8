/*
 * Runs the SQL inspector's pages against two small SQLite files and checks its routes, table and
 * key views, read-only query form, size and time limits, and status answer. The fixture fills the
 * files through its own connections and builds the handler over inspectors on the same paths, so a
 * test can change data on one side and watch the pages on the other. Page reads the view model
 * directly, while Query and the raw requests pass through the router and check the rendered body.
 * Row counts sit on the edges of the 50-row preview and the 200-row query cap.
 */
#include "handler/console/sys/sys_handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/db/pool.h"
#include "platform/db/sql_inspector.h"
#include "server/router.h"
#include "support/temp_dir.h"

namespace pos::handler::sys {
namespace {

// A master-data file with keys between tables, odd names, a secret column and tables of 50,
// 51 and 201 rows; a transaction file with one table.
class SysHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto mt = db::OpenMtDB(dir_.File("mt.db"));
    ASSERT_TRUE(mt) << mt.error().Message();
    mt_ = *mt;
    // Order matters: customer 1 goes in before the two orders that point at it, since this
    // connection enforces foreign keys. The recursive inserts count from 1 up to their WHERE
    // bound, so n < 51 gives 51 rows. Inside a quoted SQL name a doubled quote stands for one,
    // which makes the odd table's name we"ird'name.
    const char* script[] = {
        "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'anon', "
        "created_at DATETIME)",
        "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES "
        "customers(id) ON DELETE CASCADE, amount REAL, data BLOB)",
        "CREATE TABLE notes (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES "
        "customers(id))",
        "CREATE TABLE cashiers (id TEXT PRIMARY KEY, name TEXT, pin TEXT)",
        "CREATE TABLE \"we\"\"ird'name\" (n INTEGER)",
        "CREATE TABLE fifty (n INTEGER)",
        "CREATE TABLE big (n INTEGER)",
        "INSERT INTO customers VALUES (1, 'Ana', '2024-03-05 14:07:00')",
        "INSERT INTO orders VALUES (1, 1, 1000000.0, x'ff00'), (2, 1, 0.000025, 'texto')",
        "INSERT INTO cashiers VALUES ('c1', 'Caja', '$2a$10$secretsecretsecretsecret')",
        "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 51) "
        "INSERT INTO \"we\"\"ird'name\" SELECT n FROM s",
        "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 50) "
        "INSERT INTO fifty SELECT n FROM s",
        "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 201) "
        "INSERT INTO big SELECT n FROM s",
    };
    for (const char* sql : script) ASSERT_TRUE(mt_.Exec(sql)) << sql;
    auto tx = db::OpenTxDB(dir_.File("tx.db"));
    ASSERT_TRUE(tx);
    tx_ = *tx;
    ASSERT_TRUE(tx_.Exec("CREATE TABLE sales (id TEXT PRIMARY KEY, total INTEGER)"));

    // A limit of 300 ms keeps the runaway query test short; a test that needs longer builds its
    // own handler from Deps.
    handler_ = std::make_unique<SysHandler>(Deps(std::chrono::milliseconds(300)));
    ASSERT_TRUE(handler_->RegisterRoutes(mux_));
  }

  // Makes fresh dependencies over the same two files, so a second handler with another time limit
  // sees the same data. The spaces around the branch id are deliberate: the status test expects
  // them gone.
  SysHandlerDeps Deps(std::chrono::milliseconds query_limit) {
    config::Config cfg;
    cfg.company.name = "Heladería";
    cfg.branch.id = " suc-1 ";
    SysHandlerDeps deps;
    deps.cfg = std::make_shared<config::ConfigStore>(cfg, dir_.File("setup.json"));
    deps.mt = std::make_shared<db::SqlInspector>(dir_.File("mt.db"));
    deps.tx = std::make_shared<db::SqlInspector>(dir_.File("tx.db"));
    deps.query_limit = query_limit;
    return deps;
  }

  // Skips the router and the HTML, so a test can check single fields of the model. A failure is
  // recorded without ending the test, and the empty model returned then makes the later lookups
  // fail too.
  view::Model Page(std::string_view target) {
    auto data = handler_->PageData(server::NewRequest("GET", target));
    EXPECT_TRUE(data) << (data ? "" : data.error().Message());
    return data ? *data : view::Model{};
  }
  // The statement is escaped as a form value, so that characters such as +, % and ; reach the
  // handler unchanged. The db choice travels in the target's query string, not in the form body.
  server::Response Query(std::string_view sql, std::string_view target = "/sys/query") {
    return mux_.Serve(
        server::NewFormRequest("POST", target, "sql_query=" + server::QueryEscape(sql)));
  }

  // Declared first and therefore destroyed last, after the connections and the handler that work
  // on files inside it.
  pos::testing::TempDir dir_{"pos-sys-test"};
  db::MtDB mt_;
  db::TxDB tx_;
  std::unique_ptr<SysHandler> handler_;
  server::Router mux_;
};

// The bare /sys path redirects to the one with the slash. The page takes only GET and the query
// form only POST; the wrong method gets 405, and for the page an Allow header as well.
TEST_F(SysHandlerTest, RoutesAndMethods) {
  server::Response home = mux_.Serve(server::NewRequest("GET", "/sys"));
  EXPECT_EQ(home.status, 302);
  EXPECT_EQ(home.Header("Location"), "/sys/");
  server::Response page = mux_.Serve(server::NewRequest("GET", "/sys/"));
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("Inspector SQL - Heladería"), std::string::npos);
  server::Response post = mux_.Serve(server::NewRequest("POST", "/sys/"));
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.Header("Allow"), "GET");
  EXPECT_EQ(post.body, "Metodo no permitido\n");
  EXPECT_EQ(mux_.Serve(server::NewRequest("GET", "/sys/query")).status, 405);
}

// Covers how a table is picked and what its detail shows. The name asked for is trimmed and then
// matched exactly; a name that matches nothing falls back to the first table by name instead of
// failing.
TEST_F(SysHandlerTest, TablesKeysAndSelection) {
  view::Model first = Page("/sys/");
  ASSERT_EQ(first["Tables"].size(), 7u);
  EXPECT_EQ(first["Tables"][0]["Name"], "big");  // by name; selected when none is asked for
  EXPECT_TRUE(first["Tables"][0]["Selected"].get<bool>());
  EXPECT_EQ(first["SelectedTable"]["Name"], "big");

  // Letter case counts: "Customers" is not "customers".
  EXPECT_EQ(Page("/sys/?table=Customers")["SelectedTable"]["Name"], "big");

  view::Model customers = Page("/sys/?table=%20customers%20");
  const auto& detail = customers["SelectedTable"];
  EXPECT_EQ(detail["Name"], "customers");
  // Both orders and notes refer to customers. They come back by name, although orders was created
  // first.
  EXPECT_EQ(detail["ReferencedBy"].size(), 2u);
  EXPECT_EQ(detail["ReferencedBy"][0]["FromTable"], "notes");
  EXPECT_EQ(detail["ReferencedBy"][1]["FromTable"], "orders");
  EXPECT_EQ(detail["Columns"][1]["Nullable"], false);
  // The default is the SQL text of the declaration, quotes included, not the value it evaluates
  // to.
  EXPECT_EQ(detail["Columns"][1]["DefaultValue"], "'anon'");
  EXPECT_EQ(detail["Columns"][0]["PrimaryKey"], true);
  // The date-time column reads in RFC 3339.
  EXPECT_EQ(detail["Preview"]["Rows"][0]["Cells"][2]["Cell"].get<std::string>().substr(0, 19),
            "2024-03-05T14:07:00");
  for (const auto& t : customers["Tables"]) {
    if (t["Name"] == "customers") {
      EXPECT_EQ(t["ReferencedByCount"], 2);
    }
    if (t["Name"] == "orders") {
      EXPECT_EQ(t["ForeignKeyCount"], 1);
    }
  }
  // The graph sits in the model as a JSON string, so it is parsed again here. It has a node for
  // each of the seven tables and an edge for each of the two foreign keys; both keys join
  // customer_id to id, so the label check holds whichever edge comes first.
  auto graph = nlohmann::json::parse(customers["GraphJSON"].get<std::string>());
  EXPECT_EQ(graph["nodes"].size(), 7u);
  EXPECT_EQ(graph["edges"].size(), 2u);
  EXPECT_EQ(graph["edges"][0]["label"], "customer_id -> id");
}

TEST_F(SysHandlerTest, PreviewsShowFiftyRowsAndOddNamesWork) {
  view::Model fifty = Page("/sys/?table=fifty");
  // Exactly 50 rows fill the preview without counting as truncated; the odd table's 51st row is
  // what sets the flag.
  EXPECT_EQ(fifty["SelectedTable"]["Preview"]["RowCount"], 50);
  EXPECT_FALSE(fifty["SelectedTable"]["Preview"]["Truncated"].get<bool>());
  view::Model odd = Page("/sys/?table=" + server::QueryEscape("we\"ird'name"));
  EXPECT_EQ(odd["SelectedTable"]["Name"], "we\"ird'name");
  // The table's own RowCount is the full count, 51, while the preview's RowCount is the number of
  // rows shown, 50.
  EXPECT_EQ(odd["SelectedTable"]["RowCount"], 51);
  EXPECT_EQ(odd["SelectedTable"]["Preview"]["RowCount"], 50);
  EXPECT_TRUE(odd["SelectedTable"]["Preview"]["Truncated"].get<bool>());
  // The odd name sorts last of seven, hence index 6. Its link must encode both quote characters,
  // or the name would not survive being put in an HTML attribute and read back from the URL.
  EXPECT_EQ(odd["Tables"][6]["Link"], "/sys/?table=we%22ird%27name");
}

// The database name is accepted in any of the letter cases tried here, TX and tx, and is written
// as tx in links. Table links and the form's action must both carry it, or the next click would
// land on the default database.
TEST_F(SysHandlerTest, TransactionDatabaseStaysChosen) {
  view::Model tx = Page("/sys/?db=TX");
  ASSERT_EQ(tx["Tables"].size(), 1u);
  EXPECT_EQ(tx["Tables"][0]["Link"], "/sys/?table=sales&db=tx");
  server::Response page = mux_.Serve(server::NewRequest("GET", "/sys/?db=tx"));
  EXPECT_NE(page.body.find("action=\"/sys/query?db=tx\""), std::string::npos);
  server::Response q = Query("SELECT COUNT(*) AS n FROM sales", "/sys/query?db=tx");
  EXPECT_EQ(q.status, 200);
  EXPECT_NE(q.body.find("<th>n</th>"), std::string::npos);
}

// Asking for a table in a database that has none gives a page with a notice, not an error. The
// SelectedTable key is left out altogether, so the check is for its absence and not for null.
TEST_F(SysHandlerTest, EmptyDatabase) {
  ASSERT_TRUE(tx_.Exec("DROP TABLE sales"));
  view::Model empty = Page("/sys/?db=tx&table=sales");
  EXPECT_TRUE(empty["Tables"].empty());
  EXPECT_FALSE(empty.contains("SelectedTable"));
  server::Response page = mux_.Serve(server::NewRequest("GET", "/sys/?db=tx"));
  EXPECT_NE(page.body.find("Sin tablas"), std::string::npos);
}

TEST_F(SysHandlerTest, QueriesTruncateFormatAndHideThePin) {
  // The table has 201 rows, one more than the cap, which is the smallest result that must be
  // reported as cut. The next query returns exactly 200 and must not be.
  server::Response capped = Query("SELECT n FROM big");
  EXPECT_EQ(capped.status, 200);
  EXPECT_NE(capped.body.find("Mostrando las primeras 200 filas."), std::string::npos);
  server::Response exact = Query("SELECT n FROM big WHERE n <= 200;");
  EXPECT_NE(exact.body.find("200 filas."), std::string::npos);
  EXPECT_EQ(exact.body.find("Mostrando"), std::string::npos);
  // The statement is echoed after cleaning, without its final semicolon, and escaped for HTML, so
  // <= appears as &lt;=.
  EXPECT_NE(exact.body.find("<code>SELECT n FROM big WHERE n &lt;= 200</code>"), std::string::npos);

  // The column declared BLOB holds bytes in one row and text in the other, so the format follows
  // the stored value and not the column type: x'ff00' reads 0xff00 and 'texto' stays as it is.
  // Reals use the short exponent form, 1000000.0 becoming 1e+06.
  server::Response cells = Query("SELECT amount, data, NULL AS z FROM orders ORDER BY id");
  EXPECT_NE(cells.body.find("<td>1e+06</td><td>0xff00</td><td>NULL</td>"), std::string::npos)
      << cells.body;
  EXPECT_NE(cells.body.find("<td>2.5e-05</td><td>texto</td>"), std::string::npos);

  // The pin column reads as NULL even when a query names it, and the table preview must not show
  // the stored hash either.
  server::Response pin = Query("SELECT pin FROM cashiers");
  EXPECT_EQ(pin.body.find("secret"), std::string::npos);
  EXPECT_NE(pin.body.find("<td>NULL</td>"), std::string::npos);
  server::Response preview = mux_.Serve(server::NewRequest("GET", "/sys/?table=cashiers"));
  EXPECT_EQ(preview.body.find("secret"), std::string::npos);

  server::Response none = Query("SELECT * FROM fifty WHERE n > 100");
  EXPECT_NE(none.body.find("La consulta no devolvio filas."), std::string::npos);
  // An error from the database is part of a normal page with status 200, so the user sees the
  // message beside the form.
  server::Response missing = Query("SELECT * FROM nope");
  EXPECT_EQ(missing.status, 200);
  EXPECT_NE(missing.body.find("no such table: nope"), std::string::npos);
}

// A value longer than 64 KB shows its start and its length; the cells stop before they pass
// 8 MB in all, in the middle of a row if need be.
TEST_F(SysHandlerTest, LongValuesAreCutAndLargeResultsStop) {
  // Megabytes of cells take a while under a sanitizer: a limit no run reaches.
  SysHandler patient(Deps(std::chrono::minutes(2)));
  // A router of its own, because mux_ already sends these paths to the handler with the 300 ms
  // limit. The lambda below hides the fixture's Query for the same reason.
  server::Router mux;
  ASSERT_TRUE(patient.RegisterRoutes(mux));
  const auto Query = [&](std::string_view sql) {
    return mux.Serve(
        server::NewFormRequest("POST", "/sys/query", "sql_query=" + server::QueryEscape(sql)));
  };
  const std::string cut = "… (";
  struct Case {
    const char* sql;
    std::string cell;  // what the first cell must start with
    std::string note;  // its length note, or empty when shown whole
  };
  // The first value is exactly 65,536 bytes and must be whole, which the closing tag right after
  // it proves. The zero blob is valid text, so its bytes appear as they are; a leading ff byte
  // cannot begin UTF-8, so the last value, 1 + 69,999 bytes, appears in hex. Lengths use dots
  // between thousands and give the full size, not the size shown.
  const Case cases[] = {
      {"SELECT printf('%.*c', 65536, 'a')", std::string(65536, 'a') + "</td>", ""},
      {"SELECT printf('%.*c', 70000, 'a')", std::string(65536, 'a') + cut, "… (70.000 bytes)</td>"},
      {"SELECT zeroblob(10000000)", std::string(65536, '\0') + cut, "… (10.000.000 bytes)</td>"},
      {"SELECT CAST(x'ff' || randomblob(69999) AS BLOB)", "0xff", "… (70.000 bytes)</td>"},
  };
  for (const Case& c : cases) {
    server::Response r = Query(c.sql);
    ASSERT_EQ(r.status, 200) << c.sql;
    const size_t at = r.body.find("<td>");
    ASSERT_NE(at, std::string::npos) << c.sql << r.body.substr(0, 300);
    // Skips the four characters of the opening tag and keeps the five of the closing one, so the
    // cell's end can be compared along with its text.
    const std::string cell = r.body.substr(at + 4, r.body.find("</td>", at) + 5 - at - 4);
    EXPECT_TRUE(cell.starts_with(c.cell)) << c.sql << " " << cell.substr(0, 80);
    if (c.note.empty()) {
      EXPECT_EQ(cell.find(cut), std::string::npos) << c.sql;
    } else {
      EXPECT_TRUE(cell.ends_with(c.note)) << c.sql << " " << cell.substr(cell.size() - 80);
      // In hex each byte takes two characters, so 65,536 bytes give at most 131,072, plus two for
      // the 0x prefix and the note.
      EXPECT_LE(cell.size(), 2 * 65536 + 2 + c.note.size()) << c.sql;
    }
  }

  // 200 long values: the first 8 MB of them.
  server::Response rows = Query(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 200) "
      "SELECT zeroblob(100000) FROM c");
  EXPECT_NE(rows.body.find("Resultado truncado: supera 8 MB"), std::string::npos)
      << rows.body.substr(0, 300);
  const std::string shown = "Mostrando las primeras ";
  const size_t count_at = rows.body.find(shown);
  ASSERT_NE(count_at, std::string::npos);
  // stoi stops at the first character that is not a digit, so four characters are enough for a
  // count below 200. Cells of 65,536 bytes fit 128 times into 8 MB, which is why the count must
  // fall between 100 and 200.
  const int kept = std::stoi(rows.body.substr(count_at + shown.size(), 4));
  EXPECT_GT(kept, 100);
  EXPECT_LT(kept, 200);
  // The extra 64 KB leaves room for the markup around the cells.
  EXPECT_LT(rows.body.size(), size_t{8} * 1024 * 1024 + 64 * 1024);
  // One row of 200 long values: none of it.
  std::string wide = "WITH v(a) AS (SELECT printf('%.*c', 100000, 'a')) SELECT a";
  // Adds 199 columns to the first. Cut to 64 KB each, 200 cells would need 12.5 MB, so the limit
  // falls inside the only row and that row is dropped whole.
  for (int i = 1; i < 200; ++i) wide += ", a";
  server::Response one = Query(wide + " FROM v");
  EXPECT_NE(one.body.find("Resultado truncado: supera 8 MB"), std::string::npos);
  EXPECT_NE(one.body.find("Mostrando las primeras 0 filas."), std::string::npos);
  EXPECT_LT(one.body.size(), 64 * 1024);
  // A small result carries no such line.
  EXPECT_EQ(Query("SELECT n FROM big").body.find("supera 8 MB"), std::string::npos);

  // The table preview cuts its values too.
  ASSERT_TRUE(mt_.Exec("CREATE TABLE docs (body TEXT)"));
  // The table is created after the handler was built, so the page has to read the schema at
  // request time.
  ASSERT_TRUE(mt_.Exec("INSERT INTO docs VALUES (printf('%.*c', 100000, 'b'))"));
  server::Response preview = mux.Serve(server::NewRequest("GET", "/sys/?table=docs"));
  EXPECT_NE(preview.body.find(std::string(65536, 'b') + "… (100.000 bytes)</td>"),
            std::string::npos);
}

// Each refused statement must answer with the error block, and afterwards the data and the
// settings must be as they were.
TEST_F(SysHandlerTest, RefusedStatementsChangeNothing) {
  const char* refused[] = {
      "DELETE FROM customers",       "PRAGMA foreign_keys = OFF",  "PRAGMA foreign_keys(0)",
      "PRAGMA journal_mode(delete)", "PRAGMA journal_mode=DELETE", "SELECT 1; DROP TABLE big",
      "PRAGMA query_only(0)",        "PRAGMA writable_schema(1)",
  };
  for (const char* sql : refused) {
    server::Response r = Query(sql);
    EXPECT_EQ(r.status, 200) << sql;
    EXPECT_NE(r.body.find("sys-error"), std::string::npos) << sql;
  }
  // Past the text check, the connection itself refuses writes and setting changes.
  for (const char* sql : {"SELECT * FROM pragma_foreign_keys", "PRAGMA table_info(customers)",
                          "PRAGMA journal_mode"}) {
    EXPECT_EQ(Query(sql).status, 200) << sql;
  }
  EXPECT_EQ(*mt_.QueryInt("SELECT COUNT(*) FROM customers"), 1);
  // The journal mode is stored in the database file, so a change made by the inspector would show
  // here. The foreign key setting belongs to each connection, and this one must still enforce it.
  EXPECT_EQ(*mt_.QueryInt("PRAGMA foreign_keys"), 1);
  auto mode = mt_.QueryOne("PRAGMA journal_mode", [](db::Row& r) { return r.Text(0); });
  EXPECT_EQ(*mode, "wal");
  // A write through the shop's own connections still works, keys enforced.
  EXPECT_TRUE(mt_.Exec("INSERT INTO orders VALUES (3, 1, 1, NULL)"));
  EXPECT_FALSE(mt_.Exec("INSERT INTO orders VALUES (4, 99, 1, NULL)"));
}

// The recursive part has no end and COUNT(*) gives no row until its input is used up, so only the
// 300 ms limit can finish this query. The 10 s bound is loose on purpose, to allow for slow
// machines.
TEST_F(SysHandlerTest, RunawayQueryIsStoppedByTheDeadline) {
  const auto start = std::chrono::steady_clock::now();
  server::Response r = Query(
      "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s) "
      "SELECT COUNT(*) FROM s, big, big");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Stopped before its first row: the database's refusal, shown in the fragment.
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("consulta interrumpida: superó el límite de 300 ms"), std::string::npos)
      << r.body;
  // SQLite's own word for a stopped statement must not reach the user; the message with the limit
  // replaces it.
  EXPECT_EQ(r.body.find("interrupted"), std::string::npos) << r.body;
}

TEST_F(SysHandlerTest, StatusAnswer) {
  server::Response r = mux_.Serve(server::NewRequest("GET", "/sys/status?db=tx"));
  ASSERT_EQ(r.status, 200);
  // An ordered parse keeps the keys as the body has them. The plain json type would sort them and
  // hide a change of order.
  auto status = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = status.begin(); it != status.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"build", "database", "instance", "runtime", "timestamp"}));
  // The top-level keys are alphabetical, but the order inside build is chosen: version comes
  // first.
  EXPECT_EQ(status["build"].begin().key(), "version");
  EXPECT_EQ(status["database"]["active"], "tx");
  EXPECT_GT(status["database"]["size_bytes"].get<int64_t>(), 0);
  EXPECT_EQ(status["instance"]["branch_id"], "suc-1");
  EXPECT_EQ(mux_.Serve(server::NewRequest("POST", "/sys/status")).status, 405);
}

}  // namespace
}  // namespace pos::handler::sys
