// The kitchen order and the card voucher, line by line.
#include <fmt/core.h>

#include "base/text.h"
#include "printing/addon_label.h"
#include "printing/paper_text.h"
#include "printing/printer.h"
#include "printing/text_fit.h"

namespace pos::printing {

namespace {

// `mark` kept on one line with the start of `text`: a count or a sign never stands alone.
std::string Joined(std::string_view mark, std::string_view text) {
  return std::string(mark) + std::string(kNoBreakSpace) + std::string(text::TrimSpace(text));
}

std::string Rule(int w, char c) {
  return std::string(static_cast<size_t>(w), c) + "\n";
}

void WriteComandaAddon(std::string& out, int w, const domain::SaleItemAddon& a,
                       int64_t line_quantity) {
  if (text::TrimSpace(AddonLabel(a)).empty()) return;
  WriteWrappedLine(out, Joined("+", AddonRowText(a, line_quantity)), w, "      ");
}

}  // namespace

std::string FormatComandaFor(const config::Config* cfg, const CommandaData& order) {
  const CommandaData data = PaperCommanda(order, PaperEncoding(cfg));
  const int w = PaperColumnsFor(cfg);
  const std::string separator = Rule(w, '=');
  std::string out;
  out += separator;
  WriteCenteredLine(out, "*** COMANDA ***", w);
  out += separator;
  Civil t = data.created_at.ToCivil();
  // Wrapped like every other line, so a long terminal name stays on the paper.
  WriteWrappedLine(out, fmt::format("Orden: {}", data.order_number), w, "");
  WriteWrappedLine(out, fmt::format("Hora: {:02}:{:02}", t.hour, t.minute), w, "");
  WriteWrappedLine(out, fmt::format("Terminal: {}", data.terminal), w, "");
  out += separator;
  for (const auto& item : data.items) {
    WriteWrappedLine(out, Joined(fmt::format("{}x", item.quantity), item.product_name), w, "   ");
    for (const auto& addon : item.addons) WriteComandaAddon(out, w, addon, item.quantity);
    if (!item.notes.empty()) WriteWrappedLine(out, Joined(">>", item.notes), w, "      ");
  }
  if (!data.notes.empty()) {
    out += separator;
    WriteWrappedLine(out, "NOTA: " + data.notes, w, "      ");
  }
  out += separator;
  out += "\n\n\n";
  return out;
}

std::string FormatVoucherFor(const config::Config* cfg, const VoucherData& voucher) {
  const VoucherData data = PaperVoucher(voucher, PaperEncoding(cfg));
  const int w = PaperColumnsFor(cfg);
  const std::string separator = Rule(w, '-');
  std::string out;
  out += separator;
  WriteCenteredLine(out, text::TrimSpace(data.title).empty() ? "COMPROBANTE" : data.title, w);
  out += separator;
  for (const auto& line : data.lines) WriteWrappedLine(out, line, w, "");
  out += separator;
  out += "\n\n\n";
  return out;
}

}  // namespace pos::printing
