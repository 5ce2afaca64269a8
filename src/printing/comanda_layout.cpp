// The kitchen order and the card voucher, line by line.
#include <fmt/core.h>

#include "base/text.h"
#include "printing/addon_label.h"
#include "printing/paper_writer.h"
#include "printing/printer.h"

namespace pos::printing {

namespace {

void WriteComandaAddon(PaperWriter& doc, const domain::SaleItemAddon& a, int64_t line_quantity) {
  if (doc.Blank(AddonLabel(a))) return;
  doc.Marked("+", AddonRowText(a, line_quantity), "      ");
}

}  // namespace

std::string FormatComandaFor(const config::Config* cfg, const CommandaData& data) {
  PaperWriter doc(cfg);
  doc.Rule('=');
  doc.Centered("*** COMANDA ***");
  doc.Rule('=');
  Civil t = data.created_at.ToCivil();
  // Wrapped like every other line, so a long terminal name stays on the paper.
  doc.Wrapped(fmt::format("Orden: {}", data.order_number));
  doc.Wrapped(fmt::format("Hora: {:02}:{:02}", t.hour, t.minute));
  doc.Wrapped("Terminal: " + data.terminal);
  doc.Rule('=');
  for (const auto& item : data.items) {
    doc.Marked(fmt::format("{}x", item.quantity), item.product_name, "   ");
    for (const auto& addon : item.addons) WriteComandaAddon(doc, addon, item.quantity);
    if (doc.Prints(item.notes)) doc.Marked(">>", item.notes, "      ");
  }
  if (doc.Prints(data.notes)) {
    doc.Rule('=');
    doc.Wrapped("NOTA: " + data.notes, "      ");
  }
  doc.Rule('=');
  doc.Feed(3);
  return doc.Document();
}

std::string FormatVoucherFor(const config::Config* cfg, const VoucherData& data) {
  PaperWriter doc(cfg);
  doc.Rule('-');
  doc.Centered(doc.Blank(data.title) ? "COMPROBANTE" : data.title);
  doc.Rule('-');
  for (const auto& line : data.lines) doc.Wrapped(line);
  doc.Rule('-');
  doc.Feed(3);
  return doc.Document();
}

}  // namespace pos::printing
