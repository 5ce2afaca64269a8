// The shift's closing report, line by line.
#include <fmt/core.h>

#include "base/text.h"
#include "domain/shift_numbers.h"
#include "printing/paper_writer.h"
#include "printing/printer.h"

namespace pos::printing {

namespace {

// Day, month, hour and minute are zero-padded to two digits, so 9:07 prints as "09:07" and the
// text keeps one width.
std::string DateTime(const Time& t) {
  Civil c = t.ToCivil();
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute);
}

std::string CLP(money::Amount a) {
  return a.CLPString();
}

}  // namespace

// The figures print as the caller computed them. Nothing here is added up or checked, so a
// Difference that disagrees with the expected and declared cash appears on paper as it stands.
std::string FormatShiftReportFor(const config::Config* cfg, const ShiftReportData& data) {
  PaperWriter doc(cfg);

  doc.Centered(data.Company.name);
  doc.Centered(data.Company.tax_id);
  doc.Centered(data.Branch.name);
  doc.Centered(data.Branch.address);
  doc.Rule('-');
  // Upper-cased as printed: the case mapping would turn a stray byte into a character.
  std::string title = text::Trim(doc.Text(data.Title));
  // Trimming comes first, so a title made only of blanks falls back too, and prints as "CIERRE DE
  // JORNADA".
  if (title.empty()) title = "Cierre de Jornada";
  doc.Centered(text::ToUpper(title));
  doc.Rule('-');

  doc.TwoColumns("Apertura:", DateTime(data.OpenedAt));
  doc.TwoColumns("Cierre:", DateTime(data.ClosedAt));
  doc.TwoColumns("Terminal:", data.Terminal.name);
  doc.TwoColumns("Cajero:", data.CashierName);
  // A null cfg counts as electronic boletas being off. These rows take the place of the folio
  // range and ticket count below, so a report carries one set or the other.
  const auto sale_rows = domain::ElectronicBoletaShiftRows(cfg && cfg->dte.ElectronicBoletas(),
                                                           domain::ShiftNumbersOf(data));
  for (const auto& row : sale_rows) doc.TwoColumns(std::string(row.label) + ":", row.value);
  if (sale_rows.empty()) {
    doc.TwoColumns("Boleta inicial:", std::to_string(data.FirstFolio));
    doc.TwoColumns("Boleta final:", std::to_string(data.LastFolio));
    doc.TwoColumns("Cant. boletas:", std::to_string(data.TicketCount));
  }
  doc.TwoColumns("Ticket promedio:", CLP(data.TicketAvg));
  doc.Rule('-');

  doc.AmountRow("Ventas:", CLP(data.TotalSales));
  doc.AmountRow("Fondo apertura:", CLP(data.OpeningCash));
  doc.AmountRow("Efectivo esperado:", CLP(data.ExpectedCash));
  doc.AmountRow("Efectivo declarado:", CLP(data.ClosingCash));
  doc.AmountRow("Diferencia:", CLP(data.Difference));
  doc.Rule('-');

  doc.Centered("DETALLE POR FORMA DE PAGO");
  for (const auto& p : data.Payments) {
    doc.TwoColumns(p.Label, CLP(p.Actual));
    // Percent must already be on a scale of 100: 33.333 prints as "33.3%", while a fraction such
    // as 0.333 would print as "0.3%".
    doc.TwoColumns("  Declarado " + CLP(p.Declared), fmt::format("{:.1f}%", p.Percent));
  }
  doc.Rule('-');

  // The heading and closing rule sit inside the condition, so an empty section leaves no doubled
  // rule behind. The two sections below work the same way.
  if (!data.References.empty()) {
    doc.Centered("CODIGOS DE REFERENCIA");
    for (const auto& ref : data.References) doc.Wrapped(ref, "  ");
    doc.Rule('-');
  }
  if (!data.TopProducts.empty()) {
    doc.Centered("TOP PRODUCTOS");
    int position = 0;
    for (const auto& p : data.TopProducts) {
      doc.TwoColumns(fmt::format("{}. {}x {}", ++position, p.Quantity, p.ProductName),
                     CLP(p.Total));
    }
    doc.Rule('-');
  }
  if (!doc.Blank(data.Notes)) {
    doc.Centered("NOTAS");
    doc.Wrapped(data.Notes, "  ");
    doc.Rule('-');
  }
  doc.Centered("Generado por QueltPOS");
  doc.Feed(3);
  return doc.Document();
}

}  // namespace pos::printing
