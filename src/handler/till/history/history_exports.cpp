/*
 * Writes the sales history as JSON or as a one-sheet workbook, each in two ways: from the sales
 * already in a view, or by walking the source one sale at a time. Both ways share the same
 * builders for the head and for a sale, which keeps their documents alike. In the walking forms
 * the view serves as the head, giving titles, count and total, while the sales come from the
 * source. The labels of items and base bars feed the sheet's columns, and the base-bar label also
 * feeds the JSON items.
 */
#include "handler/till/history/history_exports.h"

#include <cstdio>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "domain/base_bars.h"
#include "domain/cart_discount.h"
#include "handler/common/view/funcs.h"
#include "service/report/workbook.h"

namespace pos::handler {

namespace {

std::string NoDashes(std::string_view s) {
  return text::ReplaceAll(s, "-", "");
}

// `format` must take exactly these six values in this order, the year as a long long and the
// others as ints; snprintf cannot check it here. Text past 63 characters would be cut.
std::string Stamp(const Time& t, const char* format) {
  Civil c = t.ToCivil();
  char buf[64];
  std::snprintf(buf, sizeof buf, format, static_cast<long long>(c.year), c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

json::Value AddonsJSON(const std::vector<domain::SaleItemAddon>& addons) {
  json::Value out = json::Value::array();
  for (const auto& a : addons) {
    json::Value o = json::Value::object();
    o["addon_id"] = a.addon_id;
    o["name"] = a.name;
    o["quantity"] = a.quantity;
    // An add-on without a positive price leaves out both price members, so a reader must treat
    // them as optional. The base-bar pair below follows the same rule.
    if (a.price.IsPositive()) {
      o["price"] = a.price.CLPString();
      o["price_cents"] = a.price.Value();
    }
    if (a.base_bar_units > 0) {
      o["base_bars"] = domain::FormatBaseBars(a.base_bar_units);
      o["base_bar_units"] = a.base_bar_units;
    }
    out.push_back(std::move(o));
  }
  return out;
}

json::Value ItemsJSON(const std::vector<domain::SaleItem>& items) {
  json::Value out = json::Value::array();
  for (const auto& item : items) {
    json::Value o = json::Value::object();
    o["product_id"] = item.product_id;
    o["product_name"] = item.product_name;
    o["quantity"] = item.quantity;
    o["unit_price"] = item.unit_price.CLPString();
    o["total"] = domain::NetLineTotal(item).CLPString();  // net of its share of cart discounts
    // The label works on a list, so the line is wrapped in a list of one; its text therefore still
    // begins with the product's name.
    std::string bars = SalesHistoryBaseBarsLabel({item});
    if (!bars.empty()) o["base_bars"] = bars;
    if (!item.addons.empty()) o["components"] = AddonsJSON(item.addons);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

// The result serves both as the file's extension and as the choice of writer, so the empty string
// is the sign of an unsupported format.
std::string HistoryExportExtension(std::string_view format) {
  std::string f = text::AsciiLower(format);
  if (f == "json") return "json";
  if (f == "xlsx" || f == "excel") return "xlsx";
  return "";
}

// A current-shift view from 2024-03-01 to 2024-03-31, exported as json on 5 April 2024 at
// 14:07:09, is named ventas_jornada_20240301_20240331_20240405_140709.json. A missing date drops
// its part together with the underscore.
std::string BuildSalesExportFilename(const SalesHistoryView& view, std::string_view ext,
                                     const Time& now) {
  std::string name = "ventas_";
  name += view.scope == "current" ? "jornada" : "historico";
  if (!view.from_date.empty()) name += "_" + NoDashes(view.from_date);
  if (!view.to_date.empty()) name += "_" + NoDashes(view.to_date);
  name += "_" + Stamp(now, "%04lld%02d%02d_%02d%02d%02d");
  return name + "." + std::string(ext);
}

std::string SalesHistoryItemsLabel(const std::vector<domain::SaleItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += "; ";
    out += std::to_string(item.quantity) + "x " + item.product_name;
    for (const auto& a : item.addons) {
      // Base-bar units take the place of the quantity: an add-on that has them is described by its
      // bars, and its `quantity` is not shown.
      if (a.base_bar_units > 0) {
        out += " (+ " + domain::FormatBaseBars(a.base_bar_units) + " " + a.name + ")";
      } else {
        out += " (+ " + std::to_string(a.quantity) + "x " + a.name + ")";
      }
      if (a.price.IsPositive()) out += " " + a.price.CLPString();
    }
  }
  return out;
}

std::string SalesHistoryBaseBarsLabel(const std::vector<domain::SaleItem>& items) {
  std::string out;
  for (const auto& item : items) {
    for (const auto& a : item.addons) {
      // Add-ons without units are passed over before the separator is added, so they leave no
      // stray "; " behind.
      if (a.base_bar_units <= 0) continue;
      if (!out.empty()) out += "; ";
      out += item.product_name + ": " + domain::FormatBaseBars(a.base_bar_units) + " " + a.name;
    }
  }
  return out;
}

namespace {

// Every member of the document before "sales", in the order they are written.
json::Value HeadJSON(const SalesHistoryView& view, const Time& now) {
  // JSONOpening relies on this object never being empty, since it puts a comma after the last
  // member. "sales" must stay out of it, as both JSON forms add that member themselves.
  json::Value doc = json::Value::object();
  doc["generated_at"] = FormatRFC3339(now);
  doc["scope"] = view.scope;
  doc["scope_title"] = view.scope_title;
  if (!view.from_date.empty()) doc["from_date"] = view.from_date;
  if (!view.to_date.empty()) doc["to_date"] = view.to_date;
  doc["count"] = view.count;
  doc["total_cents"] = view.total.Value();
  doc["total"] = view.total.CLPString();
  if (!view.message.empty()) doc["message"] = view.message;
  return doc;
}

json::Value SaleJSON(const domain::Sale& s) {
  json::Value o = json::Value::object();
  o["id"] = s.id;
  o["folio_number"] = s.folio_number;
  o["terminal_id"] = s.terminal_id;
  o["shift_id"] = s.shift_id;
  o["cashier_id"] = s.cashier_id;
  // Money is written twice, as the raw value under a _cents name and as display text, so a program
  // need not parse the text.
  o["subtotal_cents"] = s.subtotal.Value();
  o["tax_total_cents"] = s.tax_total.Value();
  o["discount_total_cents"] = s.discount_total.Value();
  o["total_cents"] = s.total.Value();
  o["subtotal"] = s.subtotal.CLPString();
  o["tax_total"] = s.tax_total.CLPString();
  o["discount_total"] = s.discount_total.CLPString();
  o["total"] = s.total.CLPString();
  o["status"] = s.status;
  o["created_at"] = FormatRFC3339Nano(s.created_at);
  // The member is absent, not null, while the sale has not been synced.
  if (s.synced_at) o["synced_at"] = FormatRFC3339Nano(*s.synced_at);
  if (!s.items.empty()) o["items"] = ItemsJSON(s.items);
  return o;
}

// Rows count from zero: the headings sit on row 7 and the first sale directly beneath. Moving the
// headings means changing this constant too, because SalesHistorySheetHolds also counts from it.
constexpr int kSheetFirstSaleRow = 8;

void WriteSheetHead(report::SheetWriter& sheet, const SalesHistoryView& view, const Time& now) {
  sheet.Text(0, 0, "Historico de ventas");
  sheet.Text(1, 0, "Alcance");
  sheet.Text(1, 1, view.scope_title);
  sheet.Text(2, 0, "Generado");
  sheet.Write(2, 1, report::Cell::Moment(now));
  sheet.Text(3, 0, "Ventas");
  sheet.Write(3, 1, report::Cell::Num(static_cast<double>(view.count)));
  sheet.Text(4, 0, "Total vendido");
  sheet.Write(4, 1, report::Cell::Pesos(view.total));
  // Without a message row 5 stays blank; the headings do not move up.
  if (!view.message.empty()) {
    sheet.Text(5, 0, "Nota");
    sheet.Text(5, 1, view.message);
  }
  const char* headings[] = {"Fecha",   "Hora",   "Folio", "Terminal", "Jornada", "Cajero",
                            "Detalle", "Barras", "Total", "Estado",   "Sync"};
  // The bound 11 is the number of headings, and the columns must keep the order in which
  // WriteSheetSale fills them.
  for (int c = 0; c < 11; ++c) sheet.Write(7, c, report::Cell::Str(headings[c]), true, true);
  sheet.Widths(0, 0, 14);
  sheet.Widths(1, 1, 12);
  sheet.Widths(2, 2, 10);
  sheet.Widths(3, 5, 22);
  sheet.Widths(6, 6, 48);
  sheet.Widths(7, 7, 28);
  sheet.Widths(8, 10, 16);
}

void WriteSheetSale(report::SheetWriter& sheet, int row, const domain::Sale& s) {
  sheet.Write(row, 0, report::Cell::DateOf(s.created_at));
  sheet.Write(row, 1, report::Cell::ClockOf(s.created_at));
  sheet.Write(row, 2, report::Cell::Num(static_cast<double>(s.folio_number)));
  sheet.Text(row, 3, s.terminal_id);
  sheet.Text(row, 4, s.shift_id);
  sheet.Text(row, 5, s.cashier_id);
  sheet.Text(row, 6, SalesHistoryItemsLabel(s.items));
  sheet.Text(row, 7, SalesHistoryBaseBarsLabel(s.items));
  sheet.Write(row, 8, report::Cell::Pesos(s.total));
  sheet.Text(row, 9, s.status);
  sheet.Text(row, 10, s.synced_at ? "Sincronizada" : "Pendiente");
}

// The head written as a whole object, opened again for the sales that follow it.
std::string JSONOpening(const SalesHistoryView& view, const Time& now) {
  std::string head = json::Write(HeadJSON(view, now));
  // Dropping the last character works because the written object ends in its brace with nothing
  // after it. A head of {"count":2} would become {"count":2,"sales":[ and kJSONClosing later
  // closes both the array and the object.
  head.pop_back();  // the closing brace
  return head + ",\"sales\":[";
}

constexpr std::string_view kJSONClosing = "]}\n";
// A threshold, not a maximum: the size is tested after a whole sale is added, so a chunk can
// exceed it by part of that sale.
constexpr size_t kStreamChunk = 64 * 1024;

}  // namespace

std::string SalesHistoryJSON(const SalesHistoryView& view, const Time& now) {
  json::Value doc = HeadJSON(view, now);
  json::Value sales = json::Value::array();
  for (const auto& s : view.sales) sales.push_back(SaleJSON(s));
  doc["sales"] = std::move(sales);
  return json::Write(doc) + "\n";
}

Result<std::string> SalesHistoryXlsx(const SalesHistoryView& view, const Time& now) {
  report::SheetWriter sheet("Ventas");
  WriteSheetHead(sheet, view, now);
  int row = kSheetFirstSaleRow;
  // Sales take consecutive rows in the order of the view.
  for (const auto& s : view.sales) WriteSheetSale(sheet, row++, s);
  return sheet.Finish();
}

void StreamSalesHistoryJSON(const SalesHistorySource& source, const SalesHistoryView& head,
                            const Time& now, server::StreamWriter& out) {
  // The opening waits in the buffer with the first sales, so a short history goes out in a single
  // write.
  std::string buf = JSONOpening(head, now);
  bool first = true, alive = true;
  auto walked = ForEachHistorySale(source, head, [&](const domain::Sale& s) {
    // The comma goes before every sale but the first, since the walk does not tell which one is
    // the last.
    if (!first) buf += ',';
    first = false;
    buf += json::Write(SaleJSON(s));
    if (buf.size() >= kStreamChunk) {
      // A failed write is remembered and also ends the walk through the return value below, so no
      // more sales are read for a client that has gone.
      alive = out.Write(buf);
      buf.clear();
    }
    return alive;
  });
  // Tested before the walk's result: once writing has failed there is nobody to receive an abort
  // or the closing text.
  if (!alive) return;
  if (!walked) {
    // A document cut short must not pass for a whole one.
    log::Printf("history: exporting sales: {}", walked.error().Message());
    out.Write(buf);
    out.Abort();
    return;
  }
  buf += kJSONClosing;
  out.Write(buf);
}

bool SalesHistorySheetHolds(const SalesHistoryView& head) {
  // `count` sales fill rows 8 to 7 + count, so the sheet needs 8 + count rows in all: 100 sales
  // need 108. A sum equal to the limit still fits.
  return kSheetFirstSaleRow + head.count <= report::kSheetMaxRows;
}

Result<std::shared_ptr<report::SheetWriter>> BuildSalesHistorySheet(
    const SalesHistorySource& source, const SalesHistoryView& head, const Time& now,
    const CancelToken& done) {
  // The writer is shared because it outlives this call: the caller receives it closed and sends
  // its file later.
  auto sheet =
      std::make_shared<report::SheetWriter>("Ventas", report::SheetWriter::Memory::kConstant);
  WriteSheetHead(*sheet, head, now);
  int row = kSheetFirstSaleRow;
  // A long range takes minutes: nobody waits for it once the client is gone, and a stopping
  // server must not leave a writer running while it exits.
  auto walked = ForEachHistorySale(source, head, [&](const domain::Sale& s) {
    // Returning false ends the walk early without saying why, so the token is asked again
    // afterwards to tell a dropped export from a finished one.
    if (done.Cancelled()) return false;
    WriteSheetSale(*sheet, row++, s);
    return true;
  });
  // A read error is reported ahead of a cancellation when both occurred.
  if (!walked) return std::unexpected(walked.error());
  if (done.Cancelled()) return Fail(report::kWorkbookDropped);
  // Closing can fail as well, and the writer is handed out only after it succeeds.
  if (auto closed = sheet->Close(); !closed) return std::unexpected(closed.error());
  return sheet;
}

}  // namespace pos::handler
