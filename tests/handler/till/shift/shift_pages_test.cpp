// The status, information and report screens of a shift, and the report e-mail.
#include <gtest/gtest.h>

#include "base/json.h"
#include "handler/common/view/view.h"
#include "handler/till/shift/shift_screens_fixture.h"
#include "handler/till/shift/shift_view.h"

namespace pos::handler::testing {
namespace {

// Seconds are dropped, not rounded, so 59 of them still give 0m. Hours appear from the first full
// one and do not turn into days: 26 hours and 59 seconds read 26h 0m.
TEST(FormatShiftDuration, WholeHoursThenMinutes) {
  struct Case {
    int64_t seconds;
    std::string want;
  } cases[] = {
      {0, "0m"},          {59, "0m"},          {45 * 60, "45m"}, {59 * 60, "59m"},
      {61 * 60, "1h 1m"}, {125 * 60, "2h 5m"}, {3600, "1h 0m"},  {26 * 3600 + 59, "26h 0m"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatShiftDuration(Duration::Seconds(c.seconds)), c.want) << c.seconds;
  }
}

// Each template must be in the embedded list, open with the HTML autoescape marker, and be present
// in the built set. The marker has to be the very start of the text; without it the names and
// notes put into the page would not be escaped by context.
TEST(ShiftTemplates, AreEmbeddedAndEscapeByContext) {
  for (std::string_view name :
       {"partials/shift_open.html", "partials/shift_close.html", "partials/shift_closed.html",
        "partials/shift_info.html", "partials/shift_status.html", "shift_report.html"}) {
    // Without this flag a template missing from the list would pass unnoticed, since the loop
    // would simply skip every entry.
    bool found = false;
    for (const auto& src : view::EmbeddedTemplates()) {
      if (src.name != name) continue;
      found = true;
      EXPECT_TRUE(src.text.starts_with("{{%AUTOESCAPE context=\"HTML\"}}")) << name;
    }
    EXPECT_TRUE(found) << name;
    EXPECT_TRUE(view::Templates().Has(name)) << name;
  }
}

class StatusAndInfo : public ShiftScreens {};

TEST_F(StatusAndInfo, WithoutAShift) {
  for (std::string target : {"/shift/status", "/shift/info"}) {
    auto res = Get(target);
    EXPECT_EQ(res.status, 200) << target;
    EXPECT_TRUE(Contains(res.body, "alert-error")) << target;
    EXPECT_TRUE(Contains(res.body, "No hay jornada abierta")) << target;
  }
}

TEST_F(StatusAndInfo, TheStatusOfTheOpenShift) {
  AddOpenShift("s-1", 250000);
  // The time is given with its own offset of three hours behind UTC, and the page must show that
  // local time, 14:07, not 17:07.
  shifts_->rows.front().opened_at = Time::FromCivil({2024, 3, 5, 14, 7, 9, 0}, -3 * 3600, "-03");
  auto res = Get("/shift/status");
  EXPECT_TRUE(Contains(res.body, "✅ Jornada Abierta"));
  EXPECT_TRUE(Contains(res.body, "05/03/2024 14:07"));
  EXPECT_TRUE(Contains(res.body, "$2.500"));
  // The cashier by name, never by the stored id.
  EXPECT_TRUE(Contains(res.body, "Cajero: <strong>Ana</strong>")) << res.body;
}

TEST_F(StatusAndInfo, InformationCountsTheSalesAsTheyStand) {
  AddOpenShift("s-1", 500000);
  shifts_->rows.front().opened_at = Time::FromCivil({2024, 3, 5, 9, 30, 15, 0}, -3 * 3600, "-03");
  // The clock is set from the opening time just assigned, so the order of these two lines matters.
  // Sixty-one minutes later the page reads 1h 1m.
  now_ = shifts_->rows.front().opened_at.Add(Duration::Minutes(61));
  AddSale("s-1", "v-1", 1, 120000);
  AddSale("s-1", "v-2", 2, 180000);
  // The stored total is still 0, so the 2 sales and $3.000 expected below can come only from the
  // sales themselves: 120000 + 180000 = 300000 hundredths.
  ASSERT_EQ(shifts_->rows.front().total_transactions, 0);  // written only at closing

  auto res = Get("/shift/info");
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(Contains(res.body, "Información de Jornada"));
  EXPECT_TRUE(Contains(res.body, "<th>Cajero</th><td>Ana</td>")) << res.body;
  EXPECT_TRUE(Contains(res.body, "<th>Terminal</th><td>Caja 1</td>"));  // its name, not T-01
  EXPECT_TRUE(Contains(res.body, "<th>Fecha apertura</th><td>05/03/2024</td>"));
  EXPECT_TRUE(Contains(res.body, "<th>Hora apertura</th><td>09:30:15</td>"));
  EXPECT_TRUE(Contains(res.body, "<th>Tiempo transcurrido</th><td>1h 1m</td>"));
  EXPECT_TRUE(Contains(res.body, "<th>Efectivo inicial</th><td>$5.000</td>"));
  EXPECT_TRUE(Contains(res.body, "<th>Ventas</th><td>2 ($3.000)</td>"));
}

// A cashier no longer stored, or deactivated (the console's delete only switches her off), is
// named as removed wherever the shift names her; a cashier table that cannot be read proves
// nothing and leaves the bare id.
TEST_F(StatusAndInfo, ARemovedCashierIsMarkedAndAnUnreadableOneShowsItsID) {
  AddOpenShift("s-1", 0, "c-gone");
  struct Case {
    const char* name;
    std::optional<Error> failure;
    bool stored_inactive;  // her row is kept, switched off
    std::string shown;
  };
  // The first two cases look the same to the reader although one has no row and the other an
  // inactive one, whose name, Marta, is not shown. In the third the row is missing too, but the
  // failed read means the page cannot claim a removal.
  const std::vector<Case> cases = {
      {"removed", std::nullopt, false, "c-gone (cajero eliminado)"},
      {"deactivated", std::nullopt, true, "c-gone (cajero eliminado)"},
      {"unreadable", Error("database is locked"), false, "c-gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row added by the deactivated case would otherwise still be there for the case after it.
    std::erase_if(cashiers_->rows, [](const domain::Cashier& k) { return k.id == "c-gone"; });
    if (c.stored_inactive) AddCashier("c-gone", "Marta", false);
    // Set anew in each round, with nullopt for a table that reads well. In the unreadable case the
    // failure has to last through all three requests below.
    cashiers_->FailWith(c.failure);
    auto res = Get("/shift/info");
    EXPECT_TRUE(Contains(res.body, "<th>Cajero</th><td>" + c.shown + "</td>")) << res.body;
    EXPECT_TRUE(Contains(Get("/shift/status").body, "Cajero: <strong>" + c.shown + "</strong>"));
    auto report = Get("/shift/report/s-1?kind=z");
    EXPECT_TRUE(Contains(report.body, "<td>Cajero</td><td class=\"num\">" + c.shown + "</td>"))
        << report.body;
  }
}

// A closed shift with known figures: $4.000 sold, $3.000 of it in cash, on a fund of $10.000. The
// count declared is $12.500 against $13.000 expected, so the report has a shortage of $500 to
// show.
class ReportPage : public ShiftScreens {
 protected:
  ReportPage() {
    AddOpenShift("s-1", 1000000);
    AddSale("s-1", "v-1", 101, 300000);
    AddPayment("v-1", "cash", 300000, 0, "");
    AddSale("s-1", "v-2", 102, 100000);
    AddPayment("v-2", "debit", 100000, 0, "AUTH-77");
    AddLine("v-1", "p-1", "Cono doble", 2, 300000);
    AddLine("v-2", "p-2", "Café", 1, 100000);
    // Closing comes after the sales, payments and lines so that they all belong to the shift when
    // its totals are written. The angle brackets in the notes are there for the escaping check.
    service_->CloseShift("s-1", money::Amount(1250000), "faltó <sencillo>",
                         {{"cash", money::Amount(1250000)}});
  }
};

// Only a lower-case z, after trimming, selects the Z title; other values fall back to the ordinary
// closing title instead of failing. In the query + stands for a space, and when kind is repeated
// the first one counts.
TEST_F(ReportPage, TheKindRule) {
  struct Case {
    std::string query;
    std::string title;
  } cases[] = {
      {"", "Cierre de Jornada"},
      {"?kind=z", "Cierre Diario Z"},
      {"?kind=+z+", "Cierre Diario Z"},  // blanks around
      {"?kind=z&kind=x", "Cierre Diario Z"},
      {"?kind=Z", "Cierre de Jornada"},  // only the lower-case letter
      {"?kind=x", "Cierre de Jornada"},
  };
  for (const auto& c : cases) {
    auto res = Get("/shift/report/s-1" + c.query);
    EXPECT_EQ(res.status, 200) << c.query;
    EXPECT_TRUE(Contains(res.body, "<h1 class=\"report-title\">" + c.title + "</h1>"))
        << c.query << ": " << res.body.substr(0, 400);
    EXPECT_TRUE(Contains(res.body, "<title>" + c.title + " - Heladería Sur</title>")) << c.query;
  }
}

TEST_F(ReportPage, ShowsTheFigures) {
  auto res = Get("/shift/report/s-1");
  const std::string& b = res.body;
  EXPECT_TRUE(Contains(b, "Caja 1"));  // terminal name
  // The first and last numbers are those of the two sales, 101 and 102.
  EXPECT_TRUE(Contains(b, "<td>Boleta inicial</td><td class=\"num\">101</td>")) << b;
  EXPECT_TRUE(Contains(b, "<td>Boleta final</td><td class=\"num\">102</td>"));
  EXPECT_TRUE(Contains(b, "<td class=\"bold\">Ventas</td><td class=\"num bold\">$4.000</td>"));
  EXPECT_TRUE(Contains(b, "<td>Efectivo esperado</td><td class=\"num\">$13.000</td>"));
  EXPECT_TRUE(Contains(b, "<td>Efectivo declarado</td><td class=\"num\">$12.500</td>"));
  // The difference is declared less expected, $12.500 - $13.000, so a shortage is negative and its
  // sign stands before the currency sign.
  EXPECT_TRUE(Contains(b, "<td>Diferencia</td><td class=\"num\">-$500</td>"));
  // The cash share of sales: 300000 of 400000 hundredths. The fund is not part of it.
  EXPECT_TRUE(Contains(b, "75.0% del total"));
  EXPECT_TRUE(Contains(b, "Códigos de referencia"));
  EXPECT_TRUE(Contains(b, "AUTH-77"));
  // One cell a line: copied as text, the position and the name stay apart.
  EXPECT_TRUE(Contains(b, "<td>1</td>\n<td>Cono doble</td>\n<td class=\"num\">2</td>"));
  EXPECT_TRUE(Contains(b, "faltó &lt;sencillo&gt;"));  // notes, escaped
  EXPECT_TRUE(Contains(b, "Generado automáticamente por QueltPOS"));
}

// An open shift's report is its X whatever is asked: the figures so far, no cash declared and no
// difference (nothing has been counted), and the time it was drawn rather than a closing time.
TEST_F(ReportPage, AnOpenShiftsReportIsItsX) {
  // The constructor has already closed s-1, so this is the only open shift. Its expected cash is
  // the $5.000 fund plus the $2.500 sale, $7.500.
  AddOpenShift("s-2", 500000);
  AddSale("s-2", "v-3", 103, 250000);
  AddPayment("v-3", "cash", 250000, 0, "");
  for (std::string query : {"", "?kind=z"}) {
    auto res = Get("/shift/report/s-2" + query);
    const std::string& b = res.body;
    EXPECT_EQ(res.status, 200) << query;
    EXPECT_TRUE(Contains(b, "<h1 class=\"report-title\">Informe X (jornada abierta)</h1>"))
        << query << ": " << b.substr(0, 400);
    EXPECT_TRUE(Contains(b, "<td>Fecha informe</td>")) << query;
    EXPECT_FALSE(Contains(b, "Fecha cierre")) << query;
    EXPECT_TRUE(Contains(b, "<td class=\"bold\">Ventas</td><td class=\"num bold\">$2.500</td>"));
    EXPECT_TRUE(Contains(b, "<td>Efectivo esperado</td><td class=\"num\">$7.500</td>")) << b;
    EXPECT_FALSE(Contains(b, "Efectivo declarado")) << query;
    EXPECT_FALSE(Contains(b, "Diferencia")) << query;
    EXPECT_FALSE(Contains(b, "Cierre Diario Z")) << query;
    // Per method only what the system took.
    EXPECT_TRUE(Contains(b, "<tr><td>Efectivo</td><td class=\"num\">$2.500</td></tr>")) << b;
  }
  // The closed shift's Z keeps every line.
  auto z = Get("/shift/report/s-1?kind=z");
  EXPECT_TRUE(Contains(z.body, "<td>Fecha cierre</td>"));
  EXPECT_TRUE(Contains(z.body, "<td>Diferencia</td>"));
}

// A shift with no sales has no reference codes or notes, and those sections go with their
// headings. The top products heading stays even with nothing sold.
TEST_F(ReportPage, SectionsWithoutContentAreLeftOut) {
  AddOpenShift("s-2", 0);
  auto res = Get("/shift/report/s-2");
  EXPECT_EQ(res.status, 200);
  EXPECT_FALSE(Contains(res.body, "Códigos de referencia"));
  EXPECT_FALSE(Contains(res.body, "<h2>Notas</h2>"));
  EXPECT_TRUE(Contains(res.body, "Top 10 productos"));
}

TEST_F(ReportPage, AnUnknownShiftIsA404InTheCashiersWords) {
  auto res = Get("/shift/report/nope");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "Jornada no encontrada\n");
}

// Reuses the closed shift of the report page and adds a notifier that records what it is given.
// The base constructor closes the shift before this notifier is attached, so closing adds nothing
// to its list and the tests see only their own e-mails.
class ReportEmail : public ReportPage {
 protected:
  // Left to each test instead of the constructor, because the failure test also needs the service
  // without a notifier.
  void Attach() { service_->SetNotifier(notifier_); }
  std::shared_ptr<service::testing::FakeNotifier> notifier_ =
      std::make_shared<service::testing::FakeNotifier>();
};

TEST_F(ReportEmail, OnlyPostIsAllowed) {
  Attach();
  // The notifier is attached, so the empty list at the end shows that a refused method sends
  // nothing, and not merely that there was nothing to send with.
  for (std::string method : {"GET", "PUT", "DELETE"}) {
    auto res = router_->Serve(server::NewRequest(method, "/shift/report/s-1/email"));
    EXPECT_EQ(res.status, 405) << method;
    EXPECT_EQ(res.Header("Allow"), "POST") << method;
    EXPECT_EQ(res.body, "Metodo no permitido\n") << method;
  }
  EXPECT_TRUE(notifier_->sent_now.empty());
}

TEST_F(ReportEmail, SuccessAnswersOk) {
  Attach();
  auto res = Post("/shift/report/s-1/email?kind=Z", "");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "application/json");
  // The whole body is compared as text, so the order of the keys and the final line break are part
  // of what the page's caller gets.
  EXPECT_EQ(res.body, R"({"ok":true,"message":"Reporte de cierre enviado por correo."})"
                      "\n");
  ASSERT_EQ(notifier_->sent_now.size(), 1u);
  // Unlike the page, the e-mail takes the upper-case letter too.
  EXPECT_EQ(notifier_->sent_now[0].ReportTitle, "Cierre Diario Z");
}

TEST_F(ReportEmail, FailuresAnswer500WithTheReason) {
  struct Case {
    std::string what;
    bool attach;
    std::string shift;
    std::string reason;
  } cases[] = {
      {"no notification service", false, "s-1", "notificaciones por correo no disponibles"},
      {"sending fails", true, "s-1", "smtp caído"},
  };
  for (const auto& c : cases) {
    // The notifier is replaced in each round. In the first there is none, so the failure set on
    // the next line is never reached and the reason is the missing service.
    service_->SetNotifier(c.attach ? notifier_ : nullptr);
    notifier_->fail_send = Error("smtp caído");
    auto res = Post("/shift/report/" + c.shift + "/email", "");
    EXPECT_EQ(res.status, 500) << c.what;
    auto body = json::Parse(res.body);
    ASSERT_TRUE(body) << c.what;
    EXPECT_EQ((*body)["ok"], false) << c.what;
    std::string message = (*body)["message"].get<std::string>();
    // Only the start is compared, which leaves room for further detail after the reason.
    EXPECT_TRUE(message.starts_with("No se pudo enviar el correo: " + c.reason))
        << c.what << ": " << message;
  }
  // A shift nobody has is not found, in the cashier's words.
  auto unknown = Post("/shift/report/nope/email", "");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "{\"ok\":false,\"message\":\"Jornada no encontrada\"}\n");
}

}  // namespace
}  // namespace pos::handler::testing

namespace pos::handler {
namespace {

// In electronic-boleta mode the report names the till's numbers as the sales' and lists the
// boletas issued, by the service's folios, and those pending, each on a row of its own.
TEST(ReportPageNumbers, TheBoletasAreCountedApartFromTheSales) {
  // The report is filled in by hand and drawn straight from the template, with no shift or service
  // behind it. The till's own numbers, 1 to 7, stay the same in both cases; only what is known of
  // the boletas changes.
  service::ShiftReportData r;
  r.FirstFolio = 1;
  r.LastFolio = 7;
  r.TicketCount = 7;
  struct Case {
    bool known;
    std::vector<std::string> shown, absent;
  };
  // The folios 5012 to 5017 are 6 boletas, both ends counted, and with 1 pending they make up the
  // 7 sales. When the boletas are not known, the till's numbers go back to being labelled as
  // boletas and the issued and pending rows disappear.
  const Case cases[] = {
      {true,
       {"<td>Venta inicial</td><td class=\"num\">1</td>",
        "<td>Venta final</td><td class=\"num\">7</td>",
        "<td>Cantidad ventas</td><td class=\"num\">7</td>",
        "<td>Boleta inicial</td><td class=\"num boleta-first\">5012</td>",
        "<td>Boleta final</td><td class=\"num boleta-last\">5017</td>",
        "<td>Boletas emitidas</td><td class=\"num boletas-issued\">6</td>",
        "<td>Boletas pendientes</td><td class=\"num boletas-pending\">1</td>"},
       {"Cantidad boletas"}},
      {false,
       {"<td>Boleta inicial</td><td class=\"num\">1</td>",
        "<td>Cantidad boletas</td><td class=\"num\">7</td>"},
       {"Venta inicial", "Boletas emitidas"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.known);
    // The same report object serves both rounds, so every boleta field is written each time;
    // otherwise the second would keep the folios of the first.
    r.BoletasKnown = c.known;
    r.FirstBoleta = c.known ? 5012 : 0;
    r.LastBoleta = c.known ? 5017 : 0;
    r.BoletasIssued = c.known ? 6 : 0;
    r.BoletasPending = c.known ? 1 : 0;
    view::Model m = view::Model::object();
    m["Report"] = ShiftReportModel(r);
    server::Response w;
    view::RenderTemplate(w, "shift_report.html", m);
    for (const auto& s : c.shown) EXPECT_NE(w.body.find(s), std::string::npos) << s << w.body;
    // An absent text may not occur anywhere in the page, so these are bare labels, without cell
    // tags or figures that could make the search miss them.
    for (const auto& s : c.absent) EXPECT_EQ(w.body.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace pos::handler
