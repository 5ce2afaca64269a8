#pragma once
// The sales history as a download: the JSON document, the one-sheet workbook, their labels of
// items and base bars, and the file names ventas_<jornada|historico>[_from][_to]_<moment>.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/sales.h"
#include "handler/history/history_view.h"

namespace pos::handler {

inline constexpr char kHistoryExportFailed[] = "No se pudo exportar el historial: ";
inline constexpr char kHistoryFormatUnsupported[] = "Formato de exportacion no soportado";

// "json" or "xlsx" for a format value (any case; "excel" is "xlsx"), empty for anything else.
std::string HistoryExportExtension(std::string_view format);
std::string BuildSalesExportFilename(const SalesHistoryView& view, std::string_view ext,
                                     const Time& now);
// "2x Helado (+ 1x Chocolate) $500; 1x Cono"; empty for a sale without lines.
std::string SalesHistoryItemsLabel(const std::vector<domain::SaleItem>& items);
// "Helado: 1.5 barras base; ..." over the add-ons with base-bar units; empty when none.
std::string SalesHistoryBaseBarsLabel(const std::vector<domain::SaleItem>& items);

// Compact JSON and a final line break.
std::string SalesHistoryJSON(const SalesHistoryView& view, const Time& now);
// The bytes of the .xlsx file.
Result<std::string> SalesHistoryXlsx(const SalesHistoryView& view, const Time& now);

}  // namespace pos::handler
