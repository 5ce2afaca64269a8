#pragma once
// What the numbers of a shift's report are, said the same on the printed Z, its e-mail and its
// page. Where a tax-document service numbers the boletas, the till's own first and last numbers
// and their count are the sales' ("Venta inicial", "Venta final", "Cantidad ventas"), and the
// provider's boletas follow on their own lines when the report could read them: "Boleta
// inicial", "Boleta final" ("-" when none was issued), "Boletas emitidas", "Boletas pendientes".
// Elsewhere the till's numbers are the documents' and each medium keeps its own lines for them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pos::domain {

struct ShiftNumbers {
  int64_t first_folio = 0;
  int64_t last_folio = 0;
  int64_t ticket_count = 0;
  bool boletas_known = false;
  int64_t first_boleta = 0;
  int64_t last_boleta = 0;
  int64_t boletas_issued = 0;
  int64_t boletas_pending = 0;
};

// The numbers of a report record (the printed one or the shift service's: the same names).
template <class Report>
ShiftNumbers ShiftNumbersOf(const Report& r) {
  return {r.FirstFolio,  r.LastFolio,  r.TicketCount,   r.BoletasKnown,
          r.FirstBoleta, r.LastBoleta, r.BoletasIssued, r.BoletasPending};
}

struct ShiftNumberRow {
  std::string_view label;  // without the colon a printed row adds
  std::string value;
};

// The rows that name the numbers when the boletas are electronic; empty otherwise, where the
// caller writes its own lines.
std::vector<ShiftNumberRow> ElectronicBoletaShiftRows(bool electronic_boletas,
                                                      const ShiftNumbers& n);

}  // namespace pos::domain
