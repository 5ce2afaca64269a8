// What the shifts, folios, settings and update sections hand their templates, and every section
// of the side menu rendering through the real template set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "domain/report_scope.h"
#include "handler/console/admin/report_labels.h"
#include "handler/console/system/system_fixture.h"
#include "platform/service/system_control.h"
#include "platform/update/manager.h"

namespace pos::handler::admin::testing {
namespace {

class SectionsTest : public SystemScreenTest {};

// Rows go in with fixed opening times, so the order, names and differences can be checked exactly.
// One closed shift is short of cash, one balances, and one is still open under a cashier id that
// matches no stored cashier.
TEST_F(SectionsTest, ShiftsNewestFirstWithCashierNamesAndTheDifferenceOfClosedShifts) {
  domain::Cashier ana;
  ana.branch_id = "B1";
  ana.name = "Ana";
  ana.pin = "1234";
  ana.role = "cajero";
  ASSERT_TRUE(admin_->CreateCashier(ana));
  // The rows are written oldest first, so the newest-first result can't come from insertion order.
  // The SQL needs ana.id, which is read only after CreateCashier has succeeded.
  Exec(tx_,
       "INSERT INTO shifts (id, terminal_id, cashier_id, status, opening_cash, closing_cash, "
       "expected_cash, opened_at, closed_at) VALUES "
       "('s-old', 't-1', '" +
           ana.id +
           "', 'closed', 1000000, 1450000, 1500000, "
           "'2026-03-01 09:00:00', '2026-03-01 18:00:00'),"
           "('s-even', 't-1', '" +
           ana.id +
           "', 'closed', 0, 700000, 700000, "
           "'2026-03-02 09:00:00', '2026-03-02 18:00:00'),"
           "('s-open', 't-1', 'gone', 'open', 500000, 0, 0, '2026-03-03 09:00:00', NULL)");
  view::Model data = Section("shifts");
  ASSERT_EQ(data["Shifts"].size(), 3u);
  // The order follows opened_at: s-open (3 March), s-even (2 March), s-old (1 March). The
  // index-based checks below rely on it.
  EXPECT_EQ(data["Shifts"][0]["ID"], "s-open");
  EXPECT_EQ(data["Shifts"][2]["ID"], "s-old");
  EXPECT_EQ(data["CashierMap"][ana.id], "Ana");
  EXPECT_EQ(data["Shifts"][1]["CashierName"], "Ana");
  // A cashier no longer stored shows her id, marked as removed.
  EXPECT_EQ(data["Shifts"][0]["CashierName"], "gone (cajero eliminado)");
  // The difference is closing cash minus expected cash: 1450000 - 1500000 = -50000. Amounts are in
  // hundredths of a peso, so the page shows this one as -$500.
  EXPECT_EQ(data["DiffMap"]["s-old"], -50000);
  // A closed shift that balances still has an entry, with the value zero. The open one has no
  // entry at all, because its stored zeros would otherwise read as a till that balanced.
  EXPECT_EQ(data["DiffMap"]["s-even"], 0);
  EXPECT_FALSE(data["DiffMap"].contains("s-open"));
  // Only the closed shift's link carries kind=z, so a shift's status decides which report its link
  // opens.
  EXPECT_EQ(data["Shifts"][2]["ReportURL"], "/shift/report/s-old?kind=z");
  // The open shift's report is its X.
  EXPECT_EQ(data["Shifts"][0]["ReportURL"], "/shift/report/s-open");

  server::Response page = Get("/admin?section=shifts");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("-$500"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("data-url=\"/shift/report/s-old/email?kind=z\""), std::string::npos);
  EXPECT_NE(page.body.find(">Informe X</a>"), std::string::npos);
  // The open shift offers no e-mail.
  EXPECT_EQ(page.body.find("/shift/report/s-open/email"), std::string::npos);
}

// The console's delete only switches a cashier off: her shifts name her as removed, as they do
// a cashier whose row is gone.
TEST_F(SectionsTest, AShiftOfADeletedCashierNamesHerAsRemoved) {
  domain::Cashier bea;
  bea.branch_id = "B1";
  bea.name = "Bea";
  bea.pin = "1234";
  bea.role = "cajero";
  ASSERT_TRUE(admin_->CreateCashier(bea));
  ASSERT_TRUE(admin_->DeleteCashier(bea.id));
  // Her id is still in the row, so the lookup has something to find. The expected label is built
  // from the id and not from "Bea", the same form a cashier with no row gets.
  Exec(tx_,
       "INSERT INTO shifts (id, terminal_id, cashier_id, status, opening_cash, closing_cash, "
       "expected_cash, opened_at, closed_at) VALUES ('s-bea', 't-1', '" +
           bea.id + "', 'open', 0, 0, 0, '2026-03-03 09:00:00', NULL)");
  view::Model data = Section("shifts");
  ASSERT_EQ(data["Shifts"].size(), 1u);
  EXPECT_EQ(data["Shifts"][0]["CashierName"], bea.id + " (cajero eliminado)");
}

TEST_F(SectionsTest, ShiftsWithoutTheAdministrationServiceAreAnEmptyList) {
  // A change to deps_ reaches the screen only through Build, which creates the console, screen and
  // router again. Without that call the requests below would still use the service.
  deps_.admin = nullptr;
  Build();
  view::Model data = Section("shifts");
  EXPECT_TRUE(data["Shifts"].empty());
  EXPECT_NE(Get("/admin?section=shifts").body.find("No hay turnos"), std::string::npos);
}

// The fixture's range runs from 1 to 100 with 20 as the last folio used. That gives 21 as the
// next, 100 in total, 100 - 20 = 80 left and 80 percent remaining, well above the alert level of
// 10.
TEST_F(SectionsTest, FolioKeysAndTheExhaustedRange) {
  view::Model data = Section("folios");
  EXPECT_EQ(data["FolioNext"], 21);
  EXPECT_EQ(data["FolioTotal"], 100);
  EXPECT_EQ(data["FolioRemaining"], 80);
  EXPECT_EQ(data["FolioRemainingPct"], 80);
  EXPECT_FALSE(data["FolioAlert"].get<bool>());
  EXPECT_FALSE(data["FolioExhausted"].get<bool>());
  EXPECT_EQ(data["CAF"]["FolioActual"], 20);

  // The snapshot is edited and handed back through Update, so the other CAF fields stay as they
  // were. No Build is needed here because the screen shares this store and reads its present state
  // on the next request.
  folio::CAF used = folios_->Snapshot();
  used.folio_actual = 100;
  ASSERT_TRUE(folios_->Update(used));
  data = Section("folios");
  // With the last folio used, zero stands for "no next folio", since 101 would lie outside the
  // range. Exhaustion also raises the alert flag, so a template testing either one sees the
  // problem.
  EXPECT_EQ(data["FolioNext"], 0);
  EXPECT_TRUE(data["FolioExhausted"].get<bool>());
  EXPECT_TRUE(data["FolioAlert"].get<bool>());
  server::Response page = Get("/admin?section=folios");
  EXPECT_NE(page.body.find("No quedan folios disponibles"), std::string::npos);

  // Without a store the model leaves out the CAF key altogether instead of filling it with zeros,
  // and the page says that the folios are not available.
  deps_.folios = nullptr;
  Build();
  EXPECT_FALSE(Section("folios").contains("CAF"));
  EXPECT_NE(Get("/admin?section=folios").body.find("no está disponible"), std::string::npos);
}

// The model holds either SystemPrinters or SystemPrintersError, and the template picks its block
// by which one is present. Both cases are driven by replacing the list_printers callback, so the
// machine's real printers play no part.
TEST_F(SectionsTest, SettingsListThePrintersOrTheListingError) {
  view::Model data = Section("settings");
  ASSERT_EQ(data["SystemPrinters"].size(), 1u);
  EXPECT_TRUE(data["SystemPrinters"][0]["IsUSB"].get<bool>());
  EXPECT_FALSE(data.contains("SystemPrintersError"));
  EXPECT_NE(Get("/admin?section=settings").body.find("<option value=\"Termica\">Termica [USB]"),
            std::string::npos);

  // The replacement fails the way a listing command would. Its message has to reach the page
  // unchanged, and the printer list element must then be missing, not just empty.
  deps_.list_printers = [] {
    return Result<std::vector<printing::PrinterInfo>>(Fail("lpstat no responde"));
  };
  Build();
  data = Section("settings");
  EXPECT_FALSE(data.contains("SystemPrinters"));
  EXPECT_EQ(data["SystemPrintersError"], "lpstat no responde");
  server::Response page = Get("/admin?section=settings");
  EXPECT_NE(page.body.find("lpstat no responde"), std::string::npos);
  EXPECT_EQ(page.body.find("system-printer-list"), std::string::npos);
}

TEST_F(SectionsTest, UpdateShowsTheBuildAndTheManagersStatusOnlyWhenOneIsAttached) {
  view::Model data = Section("update");
  EXPECT_EQ(data["Build"]["Version"], "202607v1.10");
  EXPECT_EQ(data["Build"]["Commit"], "abc123");
  EXPECT_FALSE(data.contains("UpdateStatus"));

  // The manager gets default settings and is never asked to check for updates. That is why
  // LastCheck is an empty string below and the page says "nunca".
  update::ManagerOptions options;
  options.current_version = "202607v1.10";
  options.settings = [] { return update::Settings{}; };
  deps_.updater = std::make_shared<update::Manager>(std::move(options));
  Build();
  data = Section("update");
  ASSERT_TRUE(data.contains("UpdateStatus"));
  EXPECT_EQ(data["UpdateStatus"]["CurrentVersion"], "202607v1.10");
  EXPECT_EQ(data["UpdateStatus"]["LastCheck"], "");
  EXPECT_NE(Get("/admin?section=update").body.find("nunca"), std::string::npos);
}

// Every link of the side menu, the edit pages and a name nobody knows render the whole frame;
// and no rendered section holds a credential of the configuration.
TEST_F(SectionsTest, EverySectionRendersWithoutATemplateErrorAndWithoutSecrets) {
  // These names are added by hand because the loop below collects only what the menu links to. The
  // last one matches no section and must still give a full page.
  std::vector<std::string> sections = {"product_edit", "category_edit", "stock_detail",
                                       "conteo_plantilla_edit", "no_such_section"};
  for (const auto& group : AdminMenu("products")) {
    for (const auto& link : group["Links"]) {
      const std::string href = link["Href"];
      // The prefix "/admin?section=" is 15 characters long, so substr(15) leaves the section name.
      // Links that lead elsewhere are skipped, as they are not drawn through this route.
      if (href.starts_with("/admin?section=")) sections.push_back(href.substr(15));
    }
  }
  // The capture has to exist before the first page is requested, so that a template error logged
  // by any section is still there for the check after the loop.
  log::Capture logs;
  for (const std::string& section : sections) {
    server::Response page = Get("/admin?section=" + section);
    EXPECT_EQ(page.status, 200) << section;
    EXPECT_NE(page.body.find("</html>"), std::string::npos) << section;
    EXPECT_NE(page.body.find("admin-sidebar"), std::string::npos) << section;
    for (const std::string& secret : Secrets()) {
      EXPECT_EQ(page.body.find(secret), std::string::npos) << section << " shows " << secret;
      // A masked credential may show its last four characters, so the check uses the last six:
      // "dte-token-7788" must not appear even as "n-7788". Every value from Secrets must have at
      // least six characters, or the subtraction would wrap around.
      EXPECT_EQ(page.body.find(secret.substr(secret.size() - 6)), std::string::npos)
          << section << " shows part of " << secret;
    }
  }
  EXPECT_FALSE(logs.Contains("Template error")) << logs.Text();
}

TEST(ReportLabels, TheConsoleOffersTheSalesPanelsGroupings) {
  // One table: the console's name for it is the report's own object.
  EXPECT_EQ(&kProductReportModeLabels, &report::kReportGroupLabels);
  // Each key is also looked up through the report's own function, so the label in the table and
  // the one the lookup returns have to agree.
  for (const auto& g : kProductReportModeLabels) {
    EXPECT_EQ(report::ReportGroupLabel(g.key), g.label);
  }
}

}  // namespace
}  // namespace pos::handler::admin::testing
