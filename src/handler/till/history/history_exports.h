#pragma once
// The sales history as a download: the JSON document, the one-sheet workbook, their labels of
// items and base bars, and the file names ventas_<jornada|historico>[_from][_to]_<moment>.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "base/time.h"
#include "domain/sales.h"
#include "handler/till/history/history_view.h"
#include "server/http.h"

namespace pos::report {
class SheetWriter;
}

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

// Compact JSON and a final line break, over the sales of the view.
std::string SalesHistoryJSON(const SalesHistoryView& view, const Time& now);
// The bytes of the .xlsx file, over the sales of the view.
Result<std::string> SalesHistoryXlsx(const SalesHistoryView& view, const Time& now);

// The same documents over every sale of the view's listing, read as they are written so that
// memory does not grow with the range. The JSON goes out in chunks; a read failing midway
// aborts the answer. The workbook is written to its file, ready for SendTo; once `done` is
// cancelled (the client left, the server stops) it is dropped between two sales with
// report::kWorkbookDropped, its files removed.
void StreamSalesHistoryJSON(const SalesHistorySource& source, const SalesHistoryView& head,
                            const Time& now, server::StreamWriter& out);
// Whether the listing's sales fit in one sheet below its heading rows.
bool SalesHistorySheetHolds(const SalesHistoryView& head);
Result<std::shared_ptr<report::SheetWriter>> BuildSalesHistorySheet(
    const SalesHistorySource& source, const SalesHistoryView& head, const Time& now,
    const CancelToken& done = CancelToken::Never());

}  // namespace pos::handler
