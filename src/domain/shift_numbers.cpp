/*
 * Builds the label and value rows for a shift's report in the order they are shown: three for the
 * sales, then four for the boletas if those could be read.
 */
#include "domain/shift_numbers.h"

namespace pos::domain {

std::vector<ShiftNumberRow> ElectronicBoletaShiftRows(bool electronic_boletas,
                                                      const ShiftNumbers& n) {
  if (!electronic_boletas) return {};
  std::vector<ShiftNumberRow> rows = {
      {"Venta inicial", std::to_string(n.first_folio)},
      {"Venta final", std::to_string(n.last_folio)},
      {"Cantidad ventas", std::to_string(n.ticket_count)},
  };
  if (n.boletas_known) {
    // Zero or less means no boleta was issued and shows "-"; the counts below show 0 as it is.
    auto folio = [](int64_t f) { return f > 0 ? std::to_string(f) : std::string("-"); };
    rows.push_back({"Boleta inicial", folio(n.first_boleta)});
    rows.push_back({"Boleta final", folio(n.last_boleta)});
    rows.push_back({"Boletas emitidas", std::to_string(n.boletas_issued)});
    rows.push_back({"Boletas pendientes", std::to_string(n.boletas_pending)});
  }
  return rows;
}

}  // namespace pos::domain
