// The shift's closing report, line by line.
#include <fmt/core.h>

#include "base/text.h"
#include "domain/shift_numbers.h"
#include "printing/paper_text.h"
#include "printing/printer.h"
#include "printing/text_fit.h"

namespace pos::printing {

namespace {

std::string DateTime(const Time& t) {
  Civil c = t.ToCivil();
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute);
}

std::string CLP(money::Amount a) {
  return a.CLPString();
}

}  // namespace

std::string FormatShiftReportFor(const config::Config* cfg, const ShiftReportData& report) {
  const ShiftReportData data = PaperShiftReport(report, PaperEncoding(cfg));
  const int w = PaperColumnsFor(cfg);
  const std::string separator = std::string(static_cast<size_t>(w), '-') + "\n";
  std::string out;

  WriteCenteredLine(out, data.Company.name, w);
  WriteCenteredLine(out, data.Company.tax_id, w);
  WriteCenteredLine(out, data.Branch.name, w);
  WriteCenteredLine(out, data.Branch.address, w);
  out += separator;
  std::string title = text::Trim(data.Title);
  if (title.empty()) title = "Cierre de Jornada";
  WriteCenteredLine(out, text::ToUpper(title), w);
  out += separator;

  out += TwoColumnRow(w, "Apertura:", DateTime(data.OpenedAt));
  out += TwoColumnRow(w, "Cierre:", DateTime(data.ClosedAt));
  out += TwoColumnRow(w, "Terminal:", data.Terminal.name);
  out += TwoColumnRow(w, "Cajero:", data.CashierName);
  const auto sale_rows = domain::ElectronicBoletaShiftRows(cfg && cfg->dte.ElectronicBoletas(),
                                                           domain::ShiftNumbersOf(data));
  for (const auto& row : sale_rows) out += TwoColumnRow(w, std::string(row.label) + ":", row.value);
  if (sale_rows.empty()) {
    out += TwoColumnRow(w, "Boleta inicial:", std::to_string(data.FirstFolio));
    out += TwoColumnRow(w, "Boleta final:", std::to_string(data.LastFolio));
    out += TwoColumnRow(w, "Cant. boletas:", std::to_string(data.TicketCount));
  }
  out += TwoColumnRow(w, "Ticket promedio:", CLP(data.TicketAvg));
  out += separator;

  WriteAmountRow(out, w, "Ventas:", CLP(data.TotalSales));
  WriteAmountRow(out, w, "Fondo apertura:", CLP(data.OpeningCash));
  WriteAmountRow(out, w, "Efectivo esperado:", CLP(data.ExpectedCash));
  WriteAmountRow(out, w, "Efectivo declarado:", CLP(data.ClosingCash));
  WriteAmountRow(out, w, "Diferencia:", CLP(data.Difference));
  out += separator;

  WriteCenteredLine(out, "DETALLE POR FORMA DE PAGO", w);
  for (const auto& p : data.Payments) {
    out += TwoColumnRow(w, p.Label, CLP(p.Actual));
    out += TwoColumnRow(w, "  Declarado " + CLP(p.Declared), fmt::format("{:.1f}%", p.Percent));
  }
  out += separator;

  if (!data.References.empty()) {
    WriteCenteredLine(out, "CODIGOS DE REFERENCIA", w);
    for (const auto& ref : data.References) WriteWrappedLine(out, ref, w, "  ");
    out += separator;
  }
  if (!data.TopProducts.empty()) {
    WriteCenteredLine(out, "TOP PRODUCTOS", w);
    int position = 0;
    for (const auto& p : data.TopProducts) {
      out += TwoColumnRow(w, fmt::format("{}. {}x {}", ++position, p.Quantity, p.ProductName),
                          CLP(p.Total));
    }
    out += separator;
  }
  if (!text::TrimSpace(data.Notes).empty()) {
    WriteCenteredLine(out, "NOTAS", w);
    WriteWrappedLine(out, data.Notes, w, "  ");
    out += separator;
  }
  WriteCenteredLine(out, "Generado por QueltPOS", w);
  out += "\n\n\n";
  return out;
}

}  // namespace pos::printing
