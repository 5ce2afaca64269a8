/*
 * Checks the recipient list, the time and quantity formats, and the subject and HTML of the
 * notification e-mails, without sending anything. Tests that need a configuration start from the
 * one built by Shop(), change what the case needs, call one message builder and look for fragments
 * of its HTML. Table cases run in a loop and add their name or input to the failure text. Most
 * expectations are exact user-facing strings, so a change of wording, colour or markup in the
 * builders has to be made here too.
 */
#include "notify/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pos::notify {
namespace {

// The company name holds <, > and & so that a builder which forgets to escape it is noticed. The
// three ids give the "C1 / B1 / T1" ending of the subjects, while the names appear in the bodies.
// The configuration is returned by value, so a test can change its own without touching another's.
config::Config Shop() {
  config::Config cfg;
  cfg.company.id = "C1";
  cfg.company.name = "Heladería <Sur> & Cía";
  cfg.branch.id = "B1";
  cfg.branch.name = "Centro";
  cfg.terminal.id = "T1";
  cfg.terminal.name = "Caja 1";
  return cfg;
}

bool Has(const std::string& html, std::string_view part) {
  return html.find(part) != std::string::npos;
}

// The list is trimmed, blanks are dropped and exact repeats are kept once. The company address
// joins after the configured ones if it is not there already, and the support address is used only
// when both of those give nothing.
TEST(Recipients, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> list;
    std::string company;
    std::string support;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"repeats, blanks and the company address once",
       {"a@x.cl", "  a@x.cl ", "", "   "},
       "a@x.cl",
       "soporte@x.cl",
       {"a@x.cl"}},
      {"letter case counts in the configured list",
       {"a@x.cl", "A@x.cl"},
       "",
       "",
       {"a@x.cl", "A@x.cl"}},
      {"company address appended trimmed",
       {"a@x.cl"},
       " dueno@x.cl ",
       "s@x.cl",
       {"a@x.cl", "dueno@x.cl"}},
      {"support only when nothing else", {}, "", " soporte@x.cl ", {"soporte@x.cl"}},
      {"nothing at all", {" "}, " ", " ", {}},
  };
  for (const auto& c : cases) {
    config::Config cfg = Shop();
    cfg.notify.email_recipients = c.list;
    cfg.company.email = c.company;
    cfg.notify.support_email = c.support;
    EXPECT_EQ(Recipients(&cfg), c.want) << c.name;
  }
  // A null configuration is accepted and gives an empty list, so a caller may pass one without
  // checking first.
  EXPECT_TRUE(Recipients(nullptr).empty());
}

TEST(Recipients, ExtraAddressFoldsCase) {
  std::vector<std::string> to{"Dueno@X.cl"};
  AddExtraRecipient(to, " dueno@x.CL ");
  AddExtraRecipient(to, "  ");
  EXPECT_EQ(to, (std::vector<std::string>{"Dueno@X.cl"}));
  AddExtraRecipient(to, " bodega@x.cl ");
  EXPECT_EQ(to, (std::vector<std::string>{"Dueno@X.cl", "bodega@x.cl"}));
}

TEST(Formats, TimeAndQuantity) {
  // The civil fields are given at an offset of -3 * 3600 seconds, and the message prints that same
  // wall clock, day before month. Printing in UTC would show 08:06:07 instead.
  Time t = Time::FromCivil({2026, 3, 4, 5, 6, 7, 0}, -3 * 3600, "-03");
  EXPECT_EQ(FormatMessageTime(t), "04/03/2026 05:06:07");
  EXPECT_EQ(FormatQty(3.2), "3.2");
  EXPECT_EQ(FormatQty(10), "10");
  EXPECT_EQ(FormatQty(0.25), "0.25");
  // Large quantities are written out in plain digits: a default stream or %g would give 1e+21
  // here.
  EXPECT_EQ(FormatQty(1e21), "1000000000000000000000");
}

TEST(Messages, StartupAndOpening) {
  config::Config cfg = Shop();
  auto m = StartupMessage(cfg, "caja-1", Time::FromUnix(0));
  EXPECT_EQ(m.subject, "[QueltPOS] Inicio de sistema — C1 / B1 / T1");
  EXPECT_TRUE(Has(m.html, "max-width:560px"));
  EXPECT_TRUE(Has(m.html, "✅ Sistema Iniciado"));
  // The name comes out escaped, followed by the id in brackets.
  EXPECT_TRUE(Has(m.html, "Heladería &lt;Sur&gt; &amp; Cía (C1)"));
  EXPECT_TRUE(Has(m.html, "Caja 1 (T1)"));
  EXPECT_TRUE(Has(m.html, "caja-1"));
  EXPECT_TRUE(Has(m.html, "Correo generado automáticamente por QueltPOS."));

  service::ShiftOpenData open;
  open.CashierName = "<b>Ana</b> & 'Bea'";
  // Amounts count hundredths, so 5000000 is 50000 units, printed as "$50.000" with a dot between
  // thousands.
  open.OpeningCash = money::Amount(5000000);
  auto o = ShiftOpenMessage(cfg, open);
  EXPECT_EQ(o.subject, "[QueltPOS] Apertura de jornada — C1 / B1 / T1");
  // Cashier names are typed text, so the markup characters and the single quote must arrive as
  // entities. The next check makes sure that the raw tag is not there as well.
  EXPECT_TRUE(Has(o.html, "&lt;b&gt;Ana&lt;/b&gt; &amp; &#39;Bea&#39;"));
  EXPECT_FALSE(Has(o.html, "<b>Ana"));
  EXPECT_TRUE(Has(o.html, "$50.000"));
  // The "generated automatically" footer belongs to the startup message; the opening message goes
  // out without it.
  EXPECT_FALSE(Has(o.html, "Correo generado"));
}

// The sign of the difference picks both the word and the colour: zero is "Cuadra", below zero is
// "Faltante" with the minus sign kept, above zero is "Sobrante". For example -150000 hundredths
// gives "Faltante: -$1.500".
TEST(Messages, CashDifferenceColours) {
  struct Case {
    int64_t diff;
    const char* text;
    const char* colour;
  };
  for (const Case& c : {Case{0, "Cuadra", "#059669"}, Case{-150000, "Faltante: -$1.500", "#DC2626"},
                        Case{150000, "Sobrante: $1.500", "#D97706"}}) {
    service::ShiftReportData r;
    r.ReportTitle = "Cierre de Jornada";
    r.CashDifference = money::Amount(c.diff);
    auto m = ShiftCloseMessage(Shop(), r);
    EXPECT_EQ(m.subject, "[QueltPOS] Cierre de Jornada — C1 / B1 / T1");
    // The whole element is matched, not its parts, so the right text in the wrong colour fails.
    EXPECT_TRUE(Has(
        m.html, std::string("<strong style=\"color:") + c.colour + "\">" + c.text + "</strong>"))
        << c.diff;
  }
}

TEST(Messages, ShiftCloseSections) {
  service::ShiftReportData r;
  r.ReportTitle = "Cierre Diario Z";
  r.FirstFolio = 101;
  r.LastFolio = 150;
  r.TotalSales = money::Amount(12345600);
  // The amounts here are 100000 counted by the system and 90000 declared, printed as $1.000 and
  // $900. The share of 66.66 is rounded to one decimal, giving the "66.7%" expected below.
  r.PaymentSummaries.push_back(
      {{}, "Efectivo", money::Amount(100000), money::Amount(90000), {}, 66.66});
  r.TopProducts.push_back({"Cono <doble>", 3, money::Amount(600000)});
  auto m = ShiftCloseMessage(Shop(), r);
  EXPECT_EQ(m.subject, "[QueltPOS] Cierre Diario Z — C1 / B1 / T1");
  EXPECT_TRUE(Has(m.html, "📋 Cierre Diario Z"));
  EXPECT_TRUE(Has(m.html, "<strong style=\"font-size:16px\">$123.456</strong>"));
  EXPECT_TRUE(Has(m.html, "<strong>101</strong>"));
  EXPECT_TRUE(Has(m.html, "Detalle por forma de pago"));
  EXPECT_TRUE(Has(m.html, "66.7%"));
  // Declared before actual.
  EXPECT_LT(m.html.find("$900"), m.html.find("$1.000"));
  EXPECT_TRUE(Has(m.html, "Top 10 productos"));
  // Product names are escaped in the table just as the company and cashier names are.
  EXPECT_TRUE(Has(m.html, "Cono &lt;doble&gt;"));
}

// The e-mailed Z names the numbers as the printed one: in boleta mode the till's numbers are the
// sales' and the provider's boletas follow, issued and pending; elsewhere today's lines.
TEST(Messages, ShiftCloseNamesWhatEachNumberIs) {
  struct Case {
    const char* mode;
    // When dte is set, known decides whether the boleta rows can be printed at all; the case with
    // unread boletas still gives a first number and expects those rows to be left out.
    bool dte, dnf, known;
    int64_t first_boleta;  // 0: none issued
    std::vector<std::pair<const char*, const char*>> rows;
    // Labels that must not appear. They can differ from expected ones by a single capital, "Boleta
    // Inicial" against "Boleta inicial", and the search respects case, so the two ways of naming
    // the numbers stay distinct.
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"boleta",
       true,
       false,
       true,
       5012,
       {{"Venta inicial", "1"},
        {"Venta final", "7"},
        {"Cantidad ventas", "7"},
        {"Boleta inicial", "5012"},
        {"Boleta final", "5017"},
        {"Boletas emitidas", "6"},
        {"Boletas pendientes", "1"}},
       {"Boleta Inicial", "Cantidad de Boletas"}},
      {"boleta, none issued",
       true,
       false,
       true,
       0,
       {{"Venta inicial", "1"}, {"Boleta inicial", "-"}, {"Boleta final", "-"}},
       {"Boleta Inicial"}},
      {"boleta, boletas unread",
       true,
       false,
       false,
       5012,
       {{"Venta inicial", "1"}, {"Cantidad ventas", "7"}},
       {"Boleta inicial", "Boletas emitidas", "Boleta Inicial"}},
      {"no fiscal",
       false,
       true,
       false,
       0,
       {{"Boleta Inicial", "1"}, {"Boleta Final", "7"}, {"Cantidad de Boletas", "7"}},
       {"Venta inicial", "Boletas emitidas"}},
      {"without documents",
       false,
       false,
       false,
       0,
       {{"Boleta Inicial", "1"}, {"Boleta Final", "7"}, {"Cantidad de Boletas", "7"}},
       {"Venta inicial", "Boletas pendientes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    config::Config cfg = Shop();
    cfg.dte.enabled = c.dte;
    cfg.dte.dnf_enabled = c.dnf;
    service::ShiftReportData r;
    r.ReportTitle = "Cierre de Jornada";
    r.FirstFolio = 1;
    r.LastFolio = 7;
    r.TicketCount = 7;
    r.BoletasKnown = c.known;
    // A first boleta of 5012 gives a last one of 5017, which makes six issued, with one more
    // pending. With 0 the fields keep their defaults, and the e-mail is expected to show "-" for
    // both ends of the range.
    if (c.first_boleta > 0) {
      r.FirstBoleta = c.first_boleta;
      r.LastBoleta = c.first_boleta + 5;
      r.BoletasIssued = 6;
      r.BoletasPending = 1;
    }
    auto m = ShiftCloseMessage(cfg, r);
    for (const auto& [label, value] : c.rows) {
      // The surrounding > and < make the label the complete text of an element, so a longer label
      // that merely contains it does not count.
      const size_t at = m.html.find(std::string(">") + label + "<");
      // This one stops the test on failure, because the position found is where the next two
      // searches start.
      ASSERT_NE(at, std::string::npos) << label << "\n" << m.html;
      // Both searches start at the label. They agree only if the first <strong> after it is the
      // one holding the value, which ties the value to its own row; "7" elsewhere in the table
      // would not do.
      EXPECT_EQ(m.html.find(std::string("<strong>") + value + "</strong>", at),
                m.html.find("<strong>", at))
          << label;
    }
    for (const char* label : c.absent) {
      EXPECT_FALSE(Has(m.html, std::string(">") + label + "<")) << label;
    }
  }
}

// An open shift's X by e-mail: the figures so far, no cash declared, no difference, no declared
// column.
TEST(Messages, AnOpenShiftsXDeclaresNothing) {
  // No difference is set here. In a closing report that reads "Cuadra", as the zero case of
  // CashDifferenceColours shows, but an open shift has nothing to compare, so the word must be
  // missing too.
  service::ShiftReportData r;
  r.ReportKind = std::string(service::kReportKindOpenX);
  r.ReportTitle = std::string(service::kReportTitleOpenX);
  r.ExpectedCash = money::Amount(4397000);
  r.PaymentSummaries.push_back({{}, "Efectivo", money::Amount(100000), {}, {}, 100});
  auto m = ShiftCloseMessage(Shop(), r);
  EXPECT_EQ(m.subject, "[QueltPOS] Informe X (jornada abierta) — C1 / B1 / T1");
  EXPECT_TRUE(Has(m.html, "$43.970"));
  // "Cierre" is in the list because the same builder makes the closing e-mail, and none of its
  // closing words may slip into this one.
  for (const char* absent : {"Efectivo Declarado", "Diferencia", "Declarado", "Cuadra", "Cierre"})
    EXPECT_FALSE(Has(m.html, absent)) << absent;
  EXPECT_TRUE(Has(m.html, "$1.000"));
}

// What remains is the last folio minus the current one, as a share of the whole range. From 1 to
// 100 at 90 leaves 10, or 10%. A current of 0 means none used, so 101 to 200 counts as 100 folios.
// A current of 150 beyond the end gives 0, not a negative number.
TEST(Messages, LowFolioCases) {
  struct Case {
    int64_t first, last, current;
    const char* remaining;
  };
  for (const Case& c : {Case{1, 100, 90, "Quedan <strong>10</strong> folios (10%)"},
                        Case{101, 200, 0, "Quedan <strong>100</strong> folios (100%)"},
                        Case{1, 100, 150, "Quedan <strong>0</strong> folios (0%)"}}) {
    folio::CAF caf;
    caf.folio_inicial = c.first;
    caf.folio_final = c.last;
    caf.folio_actual = c.current;
    caf.alerta_folios_pct = 15;
    auto m = LowFolioMessage(Shop(), caf);
    EXPECT_EQ(m.subject, "[QueltPOS] Folios por agotarse — C1 / B1 / T1");
    EXPECT_TRUE(Has(m.html, c.remaining)) << c.current;
    EXPECT_TRUE(Has(m.html, std::to_string(c.first) + " – " + std::to_string(c.last)));
    // The alert threshold is printed as well; no case leaves 15% remaining, so this text can't
    // come from the remaining share.
    EXPECT_TRUE(Has(m.html, "15%"));
    EXPECT_TRUE(Has(m.html, "Centro / Caja 1 (T1)"));
  }
}

TEST(Messages, InventoryCount) {
  domain::InventoryCount count;
  count.template_name = "Bodega & frío";
  count.user_name = "Luis";
  auto empty = InventoryCountMessage(Shop(), count, {}, "");
  // The subject is plain text and keeps the raw "&", while the same name in the HTML body is
  // escaped.
  EXPECT_EQ(empty.subject, "[QueltPOS] Inventario Bodega & frío — C1 / B1 / T1");
  EXPECT_TRUE(Has(empty.html, "📐 Inventario — Bodega &amp; frío"));
  EXPECT_TRUE(Has(empty.html, "Sin productos"));
  EXPECT_TRUE(Has(empty.html, "<strong>0</strong>"));
  EXPECT_TRUE(Has(empty.html, ">—<"));  // no local code, no terminal

  domain::InventoryCountItem line;
  line.product_name = "Crema";
  line.counted_qty = 3.2;
  auto full = InventoryCountMessage(Shop(), count, {line}, "bodega@x.cl");
  EXPECT_FALSE(Has(full.html, "Sin productos"));
  EXPECT_TRUE(Has(full.html, "<strong>3.2</strong>"));
  EXPECT_TRUE(Has(full.html, "font-family:monospace\">—</span>"));
  // The shop has no recipients configured, so the extra address is the only one in the result.
  EXPECT_EQ(full.to, (std::vector<std::string>{"bodega@x.cl"}));
}

}  // namespace
}  // namespace pos::notify
