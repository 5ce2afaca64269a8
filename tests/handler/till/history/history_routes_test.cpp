// The history's routes in process, through the router, with the role carried by the cookie.
#include <gtest/gtest.h>

#include "base/json.h"
#include "handler/till/history/history_exports.h"
#include "handler/till/history/history_handler.h"
#include "history_fixture.h"
#include "server/fake_sessions.h"
#include "server/router.h"
#include "service/report/exports.h"
#include "support/xlsx_sheet.h"

namespace pos::handler {
namespace {

using testing::FakeTill;
using testing::Local;

// Each test gets its own till. The handler's source is made of lambdas that point at till_, so a
// test can change the stored sales or switch on a failure after SetUp and the next request sees
// it. For the same reason till_ is declared before handler_: members are destroyed in reverse
// order, so the till outlives the source that reads it.
class HistoryRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    till_.open_shift = testing::OpenShift();
    // The markup in the product name feeds the escaping check of the modal test.
    till_.sales = {testing::Sale("s1", 7, 150000, "completed", Local(2025, 3, 1, 10, 5, 0),
                                 {testing::Item("Helado <b>", 1, 150000)})};
    domain::Shift closed = testing::OpenShift();
    closed.id = "sh-0";
    closed.status = "closed";
    closed.closed_at = Local(2025, 2, 28, 20, 0, 0);
    till_.shifts = {*till_.open_shift, closed};
    config::Config cfg;
    cfg.company.name = "Heladería Ejemplo";
    // Matches the terminal_id that the fixture gives its sales, so the listing can show "Caja
    // Norte" in place of "term-1".
    cfg.terminal.id = "term-1";
    cfg.terminal.name = "Caja Norte";
    SalesHistoryDeps deps;
    deps.cfg = std::make_shared<config::ConfigStore>(cfg, "setup.json");
    deps.source = till_.Source();
    deps.sessions = std::make_shared<server::testing::CookieRoleSessions>();
    // A fixed clock, since the download names end in this moment: 20250402_181530.
    deps.now = [] { return Local(2025, 4, 2, 18, 15, 30); };
    handler_ = std::make_unique<SalesHistoryHandler>(std::move(deps));
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a router
    // without routes.
    ASSERT_TRUE(handler_->RegisterRoutes(mux_));
  }

  // Serves one request through the router. The role travels as the value of the session cookie; an
  // empty role sends no cookie at all, which is how a visitor without a session is played.
  server::Response Get(const std::string& target, const std::string& role = "") {
    auto r = server::NewRequest("GET", target);
    if (!role.empty()) r.headers.emplace("Cookie", "pos-session=" + role);
    return mux_.Serve(std::move(r));
  }

  FakeTill till_;
  server::Router mux_;
  std::unique_ptr<SalesHistoryHandler> handler_;
};

TEST_F(HistoryRoutes, ModalPartialFollowsTheRole) {
  auto admin = Get("/pos/sales/history", "admin");
  EXPECT_EQ(admin.status, 200);
  EXPECT_NE(admin.body.find("in-modal"), std::string::npos);
  EXPECT_NE(
      admin.body.find(R"(hx-get="/pos/sales/history?scope=all" hx-target="#modal-content">Todas)"),
      std::string::npos)
      << admin.body;
  EXPECT_NE(admin.body.find("Aplicar rango"), std::string::npos);
  // Product names must reach the page escaped: the stored "<b>" may not arrive as a tag.
  EXPECT_NE(admin.body.find("Helado &lt;b&gt;"), std::string::npos);
  EXPECT_NE(admin.body.find(R"(href="/pos/receipt/s1")"), std::string::npos);
  // The terminal and the status as people read them.
  EXPECT_NE(admin.body.find("<td>Caja Norte</td>"), std::string::npos) << admin.body;
  EXPECT_EQ(admin.body.find("<td>term-1</td>"), std::string::npos);
  EXPECT_NE(admin.body.find(">Completada</span>"), std::string::npos);

  // Without a session: the open shift only, no "Todas" and no dates.
  auto nobody = Get("/pos/sales/history?scope=all&from=2025-03-01");
  // The wider scope and the date are ignored rather than refused: the answer is still a 200,
  // narrowed to the shift.
  EXPECT_EQ(nobody.status, 200);
  EXPECT_EQ(nobody.body.find(">Todas<"), std::string::npos);
  EXPECT_EQ(nobody.body.find("Aplicar rango"), std::string::npos);
  EXPECT_NE(nobody.body.find("Ventas de la jornada abierta"), std::string::npos);
  EXPECT_NE(nobody.body.find("Jornada abierta desde 01/03/2025 08:30"), std::string::npos);

  // This role's dates are read, so a reversed range is reported, as a message inside the partial.
  auto bad = Get("/pos/sales/history?from=2025-03-02&to=2025-03-01", "root");
  EXPECT_NE(bad.body.find("No se pudo cargar el historial de ventas: la fecha desde no puede ser "
                          "mayor que la fecha hasta"),
            std::string::npos)
      << bad.body;
}

TEST_F(HistoryRoutes, PageWithShiftsTab) {
  auto page = Get("/pos/history", "admin");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Historico de ventas - Heladería Ejemplo</title>"),
            std::string::npos);
  EXPECT_NE(page.body.find("standalone"), std::string::npos);
  // The tab counts both stored shifts, the open one and the closed one.
  EXPECT_NE(page.body.find("Jornadas (2)"), std::string::npos);
  // Only the closed shift offers the e-mail.
  EXPECT_NE(page.body.find(R"(data-url="/shift/report/sh-0/email")"), std::string::npos);
  EXPECT_EQ(page.body.find(R"(data-url="/shift/report/sh-1/email")"), std::string::npos);
  // The closed shift links its Z; the open one its X, the figures so far.
  EXPECT_NE(page.body.find(R"(href="/shift/report/sh-0?kind=z")"), std::string::npos);
  EXPECT_NE(page.body.find(R"(href="/shift/report/sh-1")"), std::string::npos);

  // Dates are taken as year-month-day; the day/month/year form that the pages display is refused.
  // The full page answers 400 and still carries the message in its body.
  auto bad = Get("/pos/history?from=01/03/2025", "admin");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("No se pudo cargar el historial de ventas: la fecha desde no es valida"),
            std::string::npos);
}

TEST_F(HistoryRoutes, Downloads) {
  // The format is matched whatever its case. The file name is put together from the scope
  // ("historico" for all), the from date without dashes, and the clock.
  auto json = Get("/pos/sales/export?format=JSON&scope=all&from=2025-03-01", "admin");
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(json.Header("Content-Disposition"),
            "attachment; filename=\"ventas_historico_20250301_20250402_181530.json\"");
  // The JSON is a streamed answer, so its text has to be collected before it can be searched.
  EXPECT_NE(server::CollectStream(json).find("\"count\":1"), std::string::npos);

  // "excel" is accepted as another name for xlsx. Without a cookie the export is held to the open
  // shift, hence "jornada" in the name, and with no from date that part is left out.
  auto book = Get("/pos/sales/export?format=excel");
  EXPECT_EQ(book.status, 200);
  EXPECT_EQ(book.Header("Content-Disposition"),
            "attachment; filename=\"ventas_jornada_20250402_181530.xlsx\"");
  // An xlsx file is a zip archive, and those begin with "PK".
  EXPECT_EQ(server::CollectStream(book).substr(0, 2), "PK");

  // A missing format is refused just like an unknown one; there is no default.
  for (const char* target : {"/pos/sales/export?format=csv", "/pos/sales/export"}) {
    auto refused = Get(target, "admin");
    EXPECT_EQ(refused.status, 400) << target;
    EXPECT_EQ(refused.body, "Formato de exportacion no soportado\n") << target;
  }
  // A wrong date fails first, whatever the format.
  auto bad = Get("/pos/sales/export?format=csv&from=2025-03-02&to=2025-03-01", "admin");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body,
            "No se pudo exportar el historial: la fecha desde no puede ser mayor que la fecha "
            "hasta\n");
}

// A sheet holds 1,048,576 rows, eight of them the heading: a longer listing is refused before
// any sale is read, the JSON still offered.
TEST_F(HistoryRoutes, AWorkbookLongerThanASheetIsRefusedAtOnce) {
  // The edge is 1,048,576 - 8 = 1,048,568 sales: that many still fit, one more does not.
  const struct {
    int64_t count;
    int status;
  } cases[] = {{1048568, 200}, {1048569, 400}, {5000000, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // Only the count is inflated; the till still stores one sale. The accepted case therefore
    // builds a tiny book, and the test exercises the decision, not the volume.
    till_.claimed_count = c.count;
    till_.filters.clear();
    auto book = Get("/pos/sales/export?format=xlsx&scope=all&from=2025-03-01", "admin");
    EXPECT_EQ(book.status, c.status);
    if (c.status == 400) {
      EXPECT_EQ(book.body, std::string(report::kXlsxTooManyRowsText) + "\n");
      // No recorded filter means that the listing was not asked even once, so the refusal came
      // from the totals alone.
      EXPECT_TRUE(till_.filters.empty());
    } else {
      EXPECT_EQ(server::CollectStream(book).substr(0, 2), "PK");
    }
    auto json = Get("/pos/sales/export?format=json&scope=all&from=2025-03-01", "admin");
    EXPECT_EQ(json.status, 200);
  }
}

// Records what a streamed answer wrote and whether it was broken off.
class RecordingStream : public server::StreamWriter {
 public:
  // Returning true tells the writer to go on. The chunks are counted so that a test can tell a
  // streamed document from one written in a single piece.
  bool Write(std::string_view chunk) override {
    out.append(chunk);
    ++chunks;
    return true;
  }
  bool Alive() override { return true; }
  bool Wait(std::chrono::milliseconds) override { return true; }
  void Abort() override { aborted = true; }
  std::string out;
  int chunks = 0;
  bool aborted = false;
};

// A few hundred sales with lines, add-ons, voided and synced ones: the streamed downloads are
// the documents built at once over the same sales, and the JSON goes out in several chunks.
TEST_F(HistoryRoutes, StreamedExportsEqualTheWholeDocuments) {
  till_.sales.clear();
  // Built newest first, as the listing answers. The remainders mix the cases: every 7th sale has
  // no lines, every 11th is voided, every 5th is synced, and the bar units run from 0 to 3.
  // Quotes, angle brackets and "ñ" in the names put the escaping of both formats to work.
  for (int i = 640; i >= 1; --i) {
    std::vector<domain::SaleItem> items;
    if (i % 7 != 0) {
      items.push_back(testing::Item("Helado \"" + std::to_string(i) + "\" <ñ>", 1 + i % 3, 150000,
                                    {testing::Addon("choc", "Chocolate", 1, 50000, 0),
                                     testing::Addon("base-bars", "Barras", 1, 0, i % 4)}));
      if (i % 2 == 0) items.push_back(testing::Item("Cono", 2, 30000));
    }
    // The latest sale falls 640 * 37 = 23,680 seconds after 08:00, at 14:34:40, so all of them lie
    // within the range asked below.
    auto s = testing::Sale("sale-" + std::to_string(i), 1000 + i, 150000 + i,
                           i % 11 == 0 ? "voided" : "completed",
                           Local(2025, 3, 1, 8, 0, 0).Add(Duration::Seconds(i * 37)), items);
    if (i % 5 == 0) s.synced_at = s.created_at.Add(Duration::Minutes(3));
    till_.sales.push_back(std::move(s));
  }
  const std::string range = "scope=all&from=2025-03-01&to=2025-03-02";

  // What the documents were: every sale read whole, then written at once.
  auto whole = LoadSalesHistory(till_.Source(), {"all", "2025-03-01", "2025-03-02", "admin"},
                                kHistoryPartialPath, false);
  ASSERT_TRUE(whole);
  // The load filled in only the first page, so the full list with its lines takes its place; the
  // figures already cover the whole range.
  whole->sales = till_.sales;
  // The same moment as the fixture's clock, because both whole-document builders are given the
  // time and are compared with what the routes produced.
  const Time now = Local(2025, 4, 2, 18, 15, 30);

  auto json = Get("/pos/sales/export?format=json&" + range, "admin");
  ASSERT_EQ(json.status, 200);
  ASSERT_TRUE(json.IsStream());
  RecordingStream streamed;
  // The route has only handed over a provider so far; the document is written during this call.
  json.Provider()(streamed);
  EXPECT_FALSE(streamed.aborted);
  EXPECT_GT(streamed.chunks, 1);
  EXPECT_EQ(streamed.out, SalesHistoryJSON(*whole, now));

  auto book = Get("/pos/sales/export?format=xlsx&" + range, "admin");
  ASSERT_EQ(book.status, 200);
  auto want = SalesHistoryXlsx(*whole, now);
  ASSERT_TRUE(want);
  // The workbooks are compared by sheet name and cells rather than by their bytes.
  auto got_sheet = pos::testing::ReadXlsxSheet(server::CollectStream(book));
  auto want_sheet = pos::testing::ReadXlsxSheet(*want);
  EXPECT_EQ(got_sheet.name, want_sheet.name);
  EXPECT_EQ(got_sheet.cells.size(), want_sheet.cells.size());
  EXPECT_EQ(got_sheet.cells, want_sheet.cells);
  // Row 9 is the first one after the eight heading rows and holds the newest sale, number 640. It
  // has lines because 640 % 7 is 3. This also keeps the comparison above from passing on two empty
  // sheets.
  EXPECT_NE(got_sheet.cells["G9"].find("Helado"), std::string::npos);  // texts read back
}

// A read failing after the first batch: the JSON answer is broken off rather than closed as if
// whole; the workbook, built before anything is sent, is refused.
TEST_F(HistoryRoutes, AReadFailingMidwayNeverLooksWhole) {
  till_.sales.clear();
  for (int i = 700; i >= 1; --i) {
    till_.sales.push_back(testing::Sale("sale-" + std::to_string(i), i, 1000, "completed",
                                        Local(2025, 3, 1, 8, 0, 0).Add(Duration::Seconds(i))));
  }
  auto json = Get("/pos/sales/export?format=json&scope=all&from=2025-03-01", "admin");
  ASSERT_EQ(json.status, 200);
  // The fake numbers its listing calls by the size of filters, so clearing it restarts the count
  // and the second read from here on fails. The failure is set after the 200 was obtained, so it
  // strikes while the body is being written.
  till_.filters.clear();
  till_.listing_fails_at = 2;
  RecordingStream streamed;
  json.Provider()(streamed);
  EXPECT_TRUE(streamed.aborted);
  // What was sent must not parse, and must lack the closing of a finished document, so that a
  // client cannot take the part for the whole.
  EXPECT_FALSE(json::Parse(streamed.out));
  EXPECT_FALSE(streamed.out.ends_with("]}\n"));

  // Restarts the count for the workbook; the failure at the second read is still in force.
  till_.filters.clear();
  auto book = Get("/pos/sales/export?format=xlsx&scope=all&from=2025-03-01", "admin");
  EXPECT_EQ(book.status, 500);
  EXPECT_FALSE(book.IsStream());
}

// Once the request is done (the client left, the server stops) the workbook stops between two
// sales: no further batch is read and the half-written book is dropped, not offered.
TEST_F(HistoryRoutes, AWorkbookStopsOnceTheRequestIsDone) {
  till_.sales.clear();
  for (int i = 1200; i >= 1; --i) {
    till_.sales.push_back(testing::Sale("sale-" + std::to_string(i), i, 1000, "completed",
                                        Local(2025, 3, 1, 8, 0, 0).Add(Duration::Seconds(i))));
  }
  // The last argument leaves the sales unread: the builder needs only the head and walks the sales
  // itself.
  auto whole = LoadSalesHistory(till_.Source(), {"all", "2025-03-01", "", "admin"},
                                kHistoryPartialPath, false, false);
  ASSERT_TRUE(whole);
  // Zero is the control round: calls are numbered from 1, so nothing is cancelled and the book is
  // finished. With 2, the token is cancelled while the second batch is being asked for.
  for (size_t cancel_at : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(cancel_at);
    CancelToken done;
    SalesHistorySource source = till_.Source();
    // The fake's own listing is kept aside because the member is replaced below; calling the
    // member from inside its replacement would recurse without end.
    auto list = source.list_sales;
    till_.filters.clear();
    source.list_sales = [&](const domain::SaleFilter& f) {
      // The fake records a call only once list runs, so the call under way is the recorded number
      // plus one.
      if (till_.filters.size() + 1 == cancel_at) done.Cancel();
      return list(f);
    };
    auto book = BuildSalesHistorySheet(source, *whole, Local(2025, 4, 2, 18, 15, 30), done);
    if (cancel_at == 0) {
      EXPECT_TRUE(book);
      EXPECT_EQ(till_.filters.size(), 3u);
      continue;
    }
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().Message(), report::kWorkbookDropped);
    // The second batch was still delivered, as the cancel does not fail the read; the third, which
    // the control round does make, is not asked for.
    EXPECT_EQ(till_.filters.size(), 2u);
  }
}

}  // namespace
}  // namespace pos::handler
