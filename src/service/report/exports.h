#pragma once
// The sales panel's downloads: file names, the JSON documents and the workbooks of the product
// report and of the bars report. The documents are returned as bytes; the screens send them.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "base/time.h"
#include "service/report/bars_report.h"
#include "service/report/product_report.h"

namespace pos::report {

inline constexpr std::string_view kXlsxContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";
inline constexpr std::string_view kXlsxFailedText = "No se pudo generar el archivo Excel";
inline constexpr std::string_view kXlsxTooManyRowsText =
    "El período tiene más filas de las que caben en una hoja de Excel: descargue el JSON o "
    "elija un período más corto";
// Why a workbook was given up between two of its rows (`done` was cancelled).
inline constexpr char kWorkbookDropped[] =
    "the workbook was dropped: the client left or the server is stopping";
// The rows one sheet holds, the heading rows and the totals row included.
inline constexpr int64_t kSheetMaxRows = 1048576;

// "json" when the first "format" value, lower-cased, is exactly that; "xlsx" otherwise.
std::string ExportExtension(std::string_view format);

// productos_vendidos_<group>_<from>_<to>.<ext>, the dates without "-".
std::string ProductReportFilename(std::string_view from, std::string_view to,
                                  std::string_view group, std::string_view ext);
// barras_vendidas_<from>_<to>.<ext>.
std::string BarsReportFilename(std::string_view from, std::string_view to, std::string_view ext);
// attachment; filename="..." with quotes, backslashes and unprintable bytes escaped.
std::string AttachmentDisposition(std::string_view filename);

struct Cell {
  enum class Kind { Empty, Text, Number };
  // How a number shows: as the screens write it ("$1.500", "15.1%", "16/12/2026", "06:05:40").
  enum class Look { Plain, Pesos, Percent, Date, Clock, Moment };
  Kind kind = Kind::Empty;
  std::string text;
  double number = 0;
  Look look = Look::Plain;
  static Cell Str(std::string s) { return {Kind::Text, std::move(s), 0, Look::Plain}; }
  static Cell Num(double n) { return {Kind::Number, {}, n, Look::Plain}; }
  // Whole pesos (hundredths dropped, as the screens do).
  static Cell Pesos(money::Amount a);
  // A share written 15.1 for 15.1%.
  static Cell Percent(double percent);
  // yyyy-mm-dd and hh:mm:ss texts as spreadsheet dates and times; other texts stay text.
  static Cell Date(std::string_view yyyy_mm_dd);
  static Cell Clock(std::string_view hh_mm_ss);
  // A local date and time, and its date and clock parts alone.
  static Cell Moment(const Time& t);
  static Cell DateOf(const Time& t);
  static Cell ClockOf(const Time& t);
};

std::vector<std::string_view> ProductReportHeadings(std::string_view group);
std::vector<Cell> ProductReportRowValues(std::string_view group, const ReportRow& row);
// Cells of the TOTAL row from column A ("TOTAL"); cells without a total are empty.
std::vector<Cell> ProductReportTotalsValues(std::string_view group, const ReportTotals& totals);

// JSON documents (two-space indentation, a final newline); `now` is the "generado" moment.
std::string ProductReportJSON(std::string_view group, const SalesScope& scope,
                              const ProductReport& report, const Time& now);
std::string BarsReportJSON(const SalesScope& scope, const BarsReport& report, const Time& now);

// Workbooks, as the bytes of the .xlsx file.
Result<std::string> ProductReportXlsx(std::string_view group, const SalesScope& scope,
                                      const ProductReport& report, const Time& now);
Result<std::string> BarsReportXlsx(const SalesScope& scope, const BarsReport& report,
                                   const Time& now);

class SheetWriter;

// The per-line and per-sale documents, the same bytes as above, read from the source as they
// are written so that memory does not grow with the period. The JSON goes to `write` in
// chunks (false from it: the client is gone); a failure after the first chunk leaves the
// document cut, for the caller to break off. The workbook is written to its file, ready for
// SendTo. A period with more rows than a sheet holds fails before any is read
// (ProductSheetHolds tells beforehand).
bool ProductSheetHolds(const ReportTotals& totals);
Status StreamProductReportJSON(const SalesReportSource& source, std::string_view group,
                               const SalesScope& scope, const Time& now,
                               const std::function<bool(std::string_view)>& write);
Result<std::shared_ptr<SheetWriter>> BuildProductReportSheet(
    const SalesReportSource& source, std::string_view group, const SalesScope& scope,
    const Time& now, const CancelToken& done = CancelToken::Never());

}  // namespace pos::report
