/*
 * Writes the product and bars reports as JSON documents and as workbooks, along with their file
 * names. The headings, row values and totals of the product workbook come from three functions
 * that branch on the same group key and agree by column position alone. Both product workbooks
 * share the same head, row and totals writers, whether the rows are already in memory or arrive
 * from the source one by one. The streamed JSON reuses the in-memory document, built without rows,
 * as the frame into which the rows are spliced, which keeps the two layouts equal.
 */
#include "service/report/exports.h"

#include <cstdio>

#include "base/json.h"
#include "base/text.h"
#include "domain/base_bars.h"
#include "service/report/row_pages.h"
#include "service/report/workbook.h"

namespace pos::report {

namespace {

std::string NoDashes(std::string_view date) {
  return text::ReplaceAll(date, "-", "");
}

Cell Money(money::Amount a) {
  return Cell::Pesos(a);
}
Cell Int(int64_t n) {
  return Cell::Num(static_cast<double>(n));
}

// Empty texts and zero counts leave their key out, so one function serves every grouping: a row
// without a folio number simply has no "folio". Quantity, money and percentage are written even at
// zero. Nothing is computed here, so FinalizeRow and ApplyPercentage must have filled the texts
// before.
json::Value RowJSON(const ReportRow& r) {
  json::Value o = json::Value::object();
  if (!r.day.empty()) o["dia"] = r.day;
  if (!r.time.empty()) o["hora"] = r.time;
  if (r.folio_number != 0) o["folio"] = r.folio_number;
  if (!r.sale_id.empty()) o["venta_id"] = r.sale_id;
  if (!r.product_name.empty()) o["producto"] = r.product_name;
  if (!r.sku.empty()) o["sku"] = r.sku;
  if (!r.category.empty()) o["categoria"] = r.category;
  if (r.sales_count != 0) o["boletas"] = r.sales_count;
  o["cantidad"] = r.quantity;
  o["subtotal"] = r.subtotal_text;
  o["descuento"] = r.discount_text;
  o["total"] = r.total_text;
  o["porcentaje"] = r.percent;
  o["porcentaje_texto"] = r.percent_text;
  return o;
}

// Zero-based: the headings stand in row 5 and row 4 stays blank. It is also the number of rows
// above the data, and enters the capacity check in ProductSheetHolds as such.
constexpr int kSheetFirstRow = 6;
// Compared after a whole row has been appended, so a chunk can pass this size by part of a row.
constexpr size_t kStreamChunk = 64 * 1024;

// Everything above the rows: title, grouping, period, moment and headings. The last column.
int WriteProductSheetHead(SheetWriter& sheet, std::string_view group, const SalesScope& scope,
                          const Time& now) {
  sheet.Text(0, 0, "Detalle de productos vendidos");
  sheet.Text(1, 0, "Agrupación");
  sheet.Text(1, 1, ReportGroupLabel(group));
  sheet.Text(2, 0, "Período");
  sheet.Text(2, 1, scope.from_date + " a " + scope.to_date);
  sheet.Text(3, 0, "Generado");
  sheet.Write(3, 1, Cell::Moment(now));
  auto headings = ProductReportHeadings(group);
  // Index of the last column, not a count: the 11 headings of "detail" give 10.
  int last = static_cast<int>(headings.size()) - 1;
  for (int c = 0; c <= last; ++c) {
    sheet.Write(5, c, Cell::Str(std::string(headings[static_cast<size_t>(c)])), true, true);
  }
  return last;
}

void WriteProductSheetRow(SheetWriter& sheet, int row, std::string_view group, const ReportRow& r) {
  auto values = ProductReportRowValues(group, r);
  for (size_t c = 0; c < values.size(); ++c) sheet.Write(row, static_cast<int>(c), values[c]);
}

void WriteProductSheetTotals(SheetWriter& sheet, int row, int last, std::string_view group,
                             const ReportTotals& t) {
  auto totals = ProductReportTotalsValues(group, t);
  for (int c = 0; c <= last; ++c) {
    // Columns beyond the totals get an empty cell, so the row is written across its full width.
    Cell cell = static_cast<size_t>(c) < totals.size() ? totals[static_cast<size_t>(c)] : Cell{};
    sheet.Write(row, c, cell, true);
  }
}

// A row object as it stands inside the document's "detalle" list, two levels deep.
void AppendNestedRow(std::string& out, const ReportRow& r) {
  // The row is laid out as if it stood at the margin, and four spaces after each line break move
  // it to its depth in the document. JSON escapes line breaks inside values, so the ones met here
  // belong to the layout and no text is altered.
  const std::string text = json::WriteIndent(RowJSON(r));
  out += "\n    ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
}

}  // namespace

std::string ExportExtension(std::string_view format) {
  return text::AsciiLower(format) == "json" ? "json" : "xlsx";
}

std::string ProductReportFilename(std::string_view from, std::string_view to,
                                  std::string_view group, std::string_view ext) {
  // The group "day" from 2025-01-01 to 2025-01-31 as xlsx gives
  // productos_vendidos_day_20250101_20250131.xlsx.
  return "productos_vendidos_" + std::string(group) + "_" + NoDashes(from) + "_" + NoDashes(to) +
         "." + std::string(ext);
}

std::string BarsReportFilename(std::string_view from, std::string_view to, std::string_view ext) {
  return "barras_vendidas_" + NoDashes(from) + "_" + NoDashes(to) + "." + std::string(ext);
}

std::string AttachmentDisposition(std::string_view filename) {
  return "attachment; filename=" + text::Quote(filename);
}

// ProductReportRowValues and ProductReportTotalsValues place their cells by this order, so a
// column added or moved here must change there too. An unknown group gets the per-product columns
// in all three. The views point at string literals and stay valid after the call.
std::vector<std::string_view> ProductReportHeadings(std::string_view group) {
  if (group == "detail") {
    return {"Fecha",    "Hora",     "Folio",     "Producto", "SKU", "Categoría",
            "Cantidad", "Subtotal", "Descuento", "Total",    "%"};
  }
  if (group == "category") {
    return {"Categoría", "Boletas", "Cantidad", "Subtotal", "Descuento", "Total", "%"};
  }
  if (group == "day") return {"Día", "Boletas", "Cantidad", "Subtotal", "Descuento", "Total", "%"};
  if (group == "sale") {
    return {"Fecha", "Hora", "Folio", "Cantidad", "Subtotal", "Descuento", "Total", "%"};
  }
  return {"Producto", "SKU",       "Categoría", "Boletas", "Cantidad",
          "Subtotal", "Descuento", "Total",     "%"};
}

std::vector<Cell> ProductReportRowValues(std::string_view group, const ReportRow& r) {
  // The last four columns are the same in every grouping, so they are built once and appended at
  // the end. For "sale" that makes 4 + 4 = 8 cells under 8 headings.
  std::vector<Cell> money{Money(r.subtotal), Money(r.discount), Money(r.total),
                          Cell::Percent(r.percent)};
  std::vector<Cell> out;
  if (group == "detail") {
    out = {Cell::Date(r.day), Cell::Clock(r.time),   Int(r.folio_number), Cell::Str(r.product_name),
           Cell::Str(r.sku),  Cell::Str(r.category), Int(r.quantity)};
  } else if (group == "category") {
    out = {Cell::Str(r.category), Int(r.sales_count), Int(r.quantity)};
  } else if (group == "day") {
    out = {Cell::Date(r.day), Int(r.sales_count), Int(r.quantity)};
  } else if (group == "sale") {
    out = {Cell::Date(r.day), Cell::Clock(r.time), Int(r.folio_number), Int(r.quantity)};
  } else {
    out = {Cell::Str(r.product_name), Cell::Str(r.sku), Cell::Str(r.category), Int(r.sales_count),
           Int(r.quantity)};
  }
  out.insert(out.end(), money.begin(), money.end());
  return out;
}

std::vector<Cell> ProductReportTotalsValues(std::string_view group, const ReportTotals& t) {
  // The units sit in the same column as in the data rows; everything before them but "TOTAL"
  // (the number of sales included) is left empty.
  size_t units_col = 4;
  if (group == "detail") units_col = 6;
  if (group == "category" || group == "day") units_col = 2;
  if (group == "sale") units_col = 3;
  // units_col is both the number of cells made here and the index where the quantity, pushed next,
  // lands. For "detail", "TOTAL" is at 0, the quantity at 6 and the percentage at 10, under the
  // last heading.
  std::vector<Cell> out(units_col);
  out[0] = Cell::Str("TOTAL");
  out.push_back(Int(t.quantity));
  out.push_back(Money(t.subtotal));
  out.push_back(Money(t.discount));
  out.push_back(Money(t.total));
  out.push_back(Cell::Percent(100));
  return out;
}

// StreamProductReportJSON searches this text for the "detalle" key and its null. Renaming the key,
// changing the indentation or writing an empty list another way makes that search fail.
std::string ProductReportJSON(std::string_view group, const SalesScope& scope,
                              const ProductReport& report, const Time& now) {
  json::Value doc = json::Value::object();
  doc["agrupacion"] = std::string(group);
  doc["agrupacion_label"] = std::string(ReportGroupLabel(group));
  doc["desde"] = scope.from_date;
  json::Value rows = json::Value::array();
  for (const auto& r : report.rows) rows.push_back(RowJSON(r));
  // An empty list reads as null, except for a per-category query that succeeded.
  if (report.rows.empty() && !(group == "category" && report.ok)) rows = nullptr;
  doc["detalle"] = std::move(rows);
  doc["filas"] = report.totals.rows;
  doc["generado"] = FormatRFC3339(now);
  doc["hasta"] = scope.to_date;
  json::Value totals = json::Value::object();
  totals["cantidad"] = report.totals.quantity;
  totals["descuento"] = report.totals.discount.CLPString();
  totals["subtotal"] = report.totals.subtotal.CLPString();
  totals["total"] = report.totals.total.CLPString();
  // The raw amount in hundredths of a peso, beside the formatted text of the same total.
  totals["total_centavos"] = report.totals.total.Value();
  doc["totales"] = std::move(totals);
  return json::WriteIndent(doc) + "\n";
}

// Unlike the product document, an empty report keeps "detalle" as an empty array instead of null.
std::string BarsReportJSON(const SalesScope& scope, const BarsReport& report, const Time& now) {
  json::Value doc = json::Value::object();
  doc["desde"] = scope.from_date;
  json::Value rows = json::Value::array();
  for (const auto& r : report.rows) {
    json::Value o = json::Value::object();
    o["producto"] = r.product_name;
    if (!r.sku.empty()) o["sku"] = r.sku;
    o["categoria"] = r.category;
    o["unidades"] = r.units;
    o["medias_barras"] = r.half_bars;
    o["barras"] = r.bars;
    rows.push_back(std::move(o));
  }
  doc["detalle"] = std::move(rows);
  doc["generado"] = FormatRFC3339(now);
  doc["hasta"] = scope.to_date;
  json::Value totals = json::Value::object();
  // Formatted from the summed half bars, since the "barras" of the rows are texts and cannot be
  // added.
  totals["barras"] = domain::FormatBaseBars(report.totals.half_bars);
  totals["medias_barras"] = report.totals.half_bars;
  totals["productos"] = report.totals.products;
  totals["unidades"] = report.totals.units;
  doc["totales"] = std::move(totals);
  return json::WriteIndent(doc) + "\n";
}

Result<std::string> ProductReportXlsx(std::string_view group, const SalesScope& scope,
                                      const ProductReport& report, const Time& now) {
  SheetWriter sheet("Productos vendidos");
  const int last = WriteProductSheetHead(sheet, group, scope, now);
  int row = kSheetFirstRow;
  for (const auto& r : report.rows) WriteProductSheetRow(sheet, row++, group, r);
  // The loop leaves row one past the last data row. Without data the totals stand directly under
  // the headings, in row 6.
  WriteProductSheetTotals(sheet, row, last, group, report.totals);
  sheet.Widths(0, last, 18);
  return sheet.Finish();
}

Status StreamProductReportJSON(const SalesReportSource& source, std::string_view group,
                               const SalesScope& scope, const Time& now,
                               const std::function<bool(std::string_view)>& write) {
  ProductReport shell;
  // The totals need a query of their own: every row's percentage depends on them, and they must be
  // known before the first row is read.
  shell.totals = source.RowTotals(group == "detail", scope);
  // The document without rows, cut where they go: an empty list reads as null.
  const std::string whole = ProductReportJSON(group, scope, shell, now);
  // The leading line break ties the match to a key at the document's top level. JSON escapes line
  // breaks inside values, so no date or label can match by chance.
  constexpr std::string_view kEmpty = "\n  \"detalle\": null";
  const size_t at = whole.find(kEmpty);
  // The per-category grouping ends here: its empty list is written as [], so the text is not
  // found.
  if (at == std::string::npos) return Fail("the product report has no list of rows");
  // Cuts off the four letters of null, leaving the key and its colon, after which either a list or
  // null can follow.
  std::string buf = whole.substr(0, at + kEmpty.size() - 4);
  bool first = true, alive = true;
  const bool read = ForEachReportRow(source, group, scope, shell.totals, [&](const ReportRow& r) {
    // The bracket waits for the first row, so that a period without rows can still end as null.
    buf += first ? "[" : ",";
    first = false;
    AppendNestedRow(buf, r);
    if (buf.size() >= kStreamChunk) {
      alive = write(buf);
      buf.clear();
    }
    return alive;
  });
  // A false from write stops the walk, and ForEachReportRow returns true for a walk stopped by its
  // callback. That is why alive is tested apart from read.
  if (!alive) return Fail("the download was cut");
  if (!read) {
    // Hands over the rows gathered so far without the closing text, so the document does not pass
    // for a complete one.
    write(buf);
    return Fail("reading the report's rows failed");
  }
  // Closes the list at the indentation of its key, then the rest of the frame follows from just
  // after the null that was cut.
  buf += first ? "null" : "\n  ]";
  buf += whole.substr(at + kEmpty.size());
  if (!write(buf)) return Fail("the download was cut");
  return Ok();
}

bool ProductSheetHolds(const ReportTotals& totals) {
  // 6 rows above the data and 1 for the totals leave room for 1048569 data rows.
  return kSheetFirstRow + totals.rows + 1 <= kSheetMaxRows;
}

Result<std::shared_ptr<SheetWriter>> BuildProductReportSheet(const SalesReportSource& source,
                                                             std::string_view group,
                                                             const SalesScope& scope,
                                                             const Time& now,
                                                             const CancelToken& done) {
  const ReportTotals totals = source.RowTotals(group == "detail", scope);
  if (!ProductSheetHolds(totals)) return Fail("more rows than one sheet holds");
  auto sheet = std::make_shared<SheetWriter>("Productos vendidos", SheetWriter::Memory::kConstant);
  const int last = WriteProductSheetHead(*sheet, group, scope, now);
  // Rows go to the file as they come: the widths are set before them.
  sheet->Widths(0, last, 18);
  int row = kSheetFirstRow;
  // A long period takes tens of seconds: nobody waits for it once the client is gone, and a
  // stopping server must not leave a writer running while it exits.
  const bool read = ForEachReportRow(source, group, scope, totals, [&](const ReportRow& r) {
    if (done.Cancelled()) return false;
    WriteProductSheetRow(*sheet, row++, group, r);
    return true;
  });
  // Tested before read, because a walk stopped by the callback counts as a successful read. A
  // cancel that comes after the last row also drops the workbook.
  if (done.Cancelled()) {
    (void)sheet->Close();
    return Fail(kWorkbookDropped);
  }
  if (!read) {
    (void)sheet->Close();
    return Fail("reading the report's rows failed");
  }
  // These totals were read before the rows, and the percentages in the rows were taken from the
  // same figures.
  WriteProductSheetTotals(*sheet, row, last, group, totals);
  // The sheet is handed out only once its file is closed; a failure to close becomes the caller's
  // error.
  if (auto closed = sheet->Close(); !closed) return std::unexpected(closed.error());
  return sheet;
}

Result<std::string> BarsReportXlsx(const SalesScope& scope, const BarsReport& report,
                                   const Time& now) {
  SheetWriter sheet("Barras vendidas");
  std::string total_bars = domain::FormatBaseBars(report.totals.half_bars);
  sheet.Text(0, 0, "Barras vendidas por producto");
  sheet.Text(1, 0, "Período");
  sheet.Text(1, 1, scope.from_date + " a " + scope.to_date);
  sheet.Text(2, 0, "Generado");
  sheet.Write(2, 1, Cell::Moment(now));
  sheet.Text(3, 0, "Total barras");
  sheet.Text(3, 1, total_bars);
  const char* headings[] = {"Producto", "SKU", "Categoría", "Unidades", "Barras", "Medias barras"};
  // The six columns are fixed by position here, in the row loop and in the totals list, so a new
  // column has to be added in all of them and in both loop bounds.
  for (int c = 0; c < 6; ++c) sheet.Write(5, c, Cell::Str(headings[c]), true, true);
  int row = 6;
  for (const auto& r : report.rows) {
    sheet.Write(row, 0, Cell::Str(r.product_name));
    sheet.Write(row, 1, Cell::Str(r.sku));
    sheet.Write(row, 2, Cell::Str(r.category));
    sheet.Write(row, 3, Int(r.units));
    sheet.Write(row, 4, Cell::Str(r.bars));
    sheet.Write(row, 5, Int(r.half_bars));
    ++row;
  }
  // The two empty cells hold the places of SKU and category, so the sums stay under their
  // headings.
  std::vector<Cell> totals{
      Cell::Str("TOTAL"),          {}, {}, Int(report.totals.units), Cell::Str(total_bars),
      Int(report.totals.half_bars)};
  for (int c = 0; c < 6; ++c) sheet.Write(row, c, totals[static_cast<size_t>(c)], true);
  sheet.Widths(0, 0, 30);
  sheet.Widths(1, 2, 18);
  sheet.Widths(3, 5, 14);
  return sheet.Finish();
}

}  // namespace pos::report
