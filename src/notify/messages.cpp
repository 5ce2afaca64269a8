/*
 * Turns configuration and report figures into ready Message values: recipients, subject and an
 * HTML body. Each message builder makes a Body, appends tables and sections to it in display
 * order, and takes the finished string from Finish as its last step. Body appends text without
 * checking the structure, so rows belong between OpenRows or OpenList and CloseTable. Row and
 * BoldRow escape their values, while RowHTML, ListRow and Raw take markup whose texts the caller
 * has already escaped.
 */
#include "notify/messages.h"

#include <fmt/core.h>

#include <charconv>
#include <set>

#include "base/text.h"
#include "domain/shift_numbers.h"

namespace pos::notify {

namespace {

using text::HTMLEscape;

constexpr std::string_view kFooter =
    "<p style=\"font-size:12px;color:#9CA3AF;margin-top:16px\">Correo generado automáticamente "
    "por QueltPOS.</p>";
constexpr std::string_view kCell = "padding:6px 12px;border-bottom:1px solid #E5E7EB";

// The subject is plain text, so nothing here is HTML-escaped; the three ids tell the reader which
// till the mail is about.
std::string Subject(const config::Config& cfg, std::string_view what) {
  return fmt::format("[QueltPOS] {} — {} / {} / {}", what, cfg.company.id, cfg.branch.id,
                     cfg.terminal.id);
}

std::string NameAndId(std::string_view name, std::string_view id) {
  return fmt::format("{} ({})", name, id);
}

// A body under construction: the frame, the heading, then rows and sections.
class Body {
 public:
  // The heading is escaped here because some callers build it from report or template names. The
  // div opened here stays open until Finish closes it.
  Body(int width_px, std::string_view heading, std::string_view colour) {
    html_ = fmt::format(
        "<div style=\"font-family:-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, "
        "sans-serif;max-width:{}px;margin:0 auto\"><h2 style=\"color:{}\">{}</h2>",
        width_px, colour, HTMLEscape(heading));
  }
  // Raw HTML made by the caller from escaped parts.
  void Raw(std::string_view html) { html_ += html; }
  void OpenRows() {
    html_ += "<table style=\"width:100%;border-collapse:collapse;font-size:14px\">";
  }
  // `value_html` is already escaped (it may carry its own markup).
  void RowHTML(std::string_view label, std::string_view value_html) {
    // The label is escaped here but the value is not: a second escaping would make a name with an
    // ampersand show the entity's code in the mail.
    html_ += fmt::format("<tr><td style=\"{};color:#6B7280\">{}</td><td style=\"{}\">{}</td></tr>",
                         kCell, HTMLEscape(label), kCell, value_html);
  }
  void Row(std::string_view label, std::string_view value) { RowHTML(label, HTMLEscape(value)); }
  void BoldRow(std::string_view label, std::string_view value) {
    // The value is escaped before the tags go round it; sending the whole string through Row would
    // print the tags as text.
    RowHTML(label, "<strong>" + HTMLEscape(value) + "</strong>");
  }
  void Spacer() { html_ += "<tr><td colspan=\"2\" style=\"height:12px\"></td></tr>"; }
  void CloseTable() { html_ += "</table>"; }
  void Section(std::string_view title) {
    html_ += fmt::format("<h3 style=\"color:#1F2937;margin-top:20px\">{}</h3>", HTMLEscape(title));
  }
  struct Column {
    std::string_view title;
    std::string_view align;
  };
  // The header fixes the number of columns. Each later ListRow must bring as many cells in the
  // same order, since nothing checks the count. CloseTable ends this table too, because it is
  // opened through OpenRows.
  void OpenList(const std::vector<Column>& columns) {
    OpenRows();
    html_ += "<tr>";
    for (const auto& c : columns) {
      html_ += fmt::format(
          "<th style=\"padding:6px 12px;border-bottom:2px solid #E5E7EB;text-align:{}\">{}</th>",
          c.align, HTMLEscape(c.title));
    }
    html_ += "</tr>";
  }
  // Each cell: alignment and escaped HTML.
  void ListRow(const std::vector<std::pair<std::string_view, std::string>>& cells) {
    html_ += "<tr>";
    for (const auto& [align, cell] : cells) {
      html_ += fmt::format("<td style=\"{};text-align:{}\">{}</td>", kCell, align, cell);
    }
    html_ += "</tr>";
  }
  // Moves the text out, so the Body must not be used afterwards.
  std::string Finish(bool footer) {
    if (footer) html_ += kFooter;
    html_ += "</div>";
    return std::move(html_);
  }

 private:
  std::string html_;
};

void PlaceRows(Body& b, const config::Config& cfg) {
  b.Row("Empresa", NameAndId(cfg.company.name, cfg.company.id));
  b.Row("Sucursal", cfg.branch.name);
  b.Row("Terminal", NameAndId(cfg.terminal.name, cfg.terminal.id));
}

std::string Money(money::Amount a) {
  return a.CLPString();
}

// Works on raw text, so the result still has to be escaped, by way of Row or directly.
std::string DashWhenEmpty(std::string_view s) {
  return s.empty() ? "—" : std::string(s);
}

}  // namespace

std::vector<std::string> Recipients(const config::Config* cfg) {
  std::vector<std::string> out;
  if (cfg == nullptr) return out;
  // The set only answers whether an address was already taken; the vector keeps the configured
  // order, which the set's sorting would lose.
  std::set<std::string> taken;
  auto add = [&](std::string_view raw) {
    std::string addr = text::Trim(raw);
    // The comparison after trimming is exact: entries "A", " A " and "a" give "A" and "a". The
    // insert copies the address, which leaves it free to be moved into the list.
    if (addr.empty() || !taken.insert(addr).second) return;
    out.push_back(std::move(addr));
  };
  for (const auto& entry : cfg->notify.email_recipients) add(entry);
  add(cfg->company.email);
  // Has to run last, as it depends on the outcome of the steps above: one usable address is enough
  // to leave support out.
  if (out.empty()) add(cfg->notify.support_email);
  return out;
}

void AddExtraRecipient(std::vector<std::string>& to, std::string_view extra) {
  std::string addr = text::Trim(extra);
  if (addr.empty()) return;
  // Looser than the duplicate test in Recipients: with "Caja" in the list, " CAJA " adds nothing,
  // though Recipients would keep both spellings.
  for (const auto& have : to) {
    if (text::EqualFold(have, addr)) return;
  }
  to.push_back(std::move(addr));
}

// Zero padding keeps the width fixed: 5 March 2024 at 9:07:03 gives "05/03/2024 09:07:03".
std::string FormatMessageTime(const Time& t) {
  Civil c = t.ToCivil();
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", c.day, c.month, c.year, c.hour,
                     c.minute, c.second);
}

std::string FormatQty(double qty) {
  // Fixed notation can get long: the largest double has 309 digits and the smallest needs more
  // than 320 decimal places. Both fit in 400 characters.
  char buf[400];
  // With no precision given, to_chars picks the fewest digits that still identify the value: 3.0
  // gives "3", 2.5 gives "2.5" and 0.1 + 0.2 gives "0.30000000000000004". It ignores the locale,
  // so the separator stays a dot.
  auto res = std::to_chars(buf, buf + sizeof buf, qty, std::chars_format::fixed);
  if (res.ec != std::errc{}) return fmt::format("{}", qty);
  return std::string(buf, res.ptr);
}

Message StartupMessage(const config::Config& cfg, std::string_view hostname, const Time& now) {
  Body b(560, "✅ Sistema Iniciado", "#059669");
  b.OpenRows();
  b.Row("Empresa", NameAndId(cfg.company.name, cfg.company.id));
  b.Row("Sucursal", cfg.branch.name);
  b.Row("Terminal", NameAndId(cfg.terminal.name, cfg.terminal.id));
  b.Row("Hostname", hostname);
  b.Row("Fecha / Hora", FormatMessageTime(now));
  b.CloseTable();
  // The braces fill Message by position, so this order must follow its fields: to, subject, html.
  return {Recipients(&cfg), Subject(cfg, "Inicio de sistema"), b.Finish(true)};
}

Message ShiftOpenMessage(const config::Config& cfg, const service::ShiftOpenData& data) {
  Body b(640, "🟢 Apertura de Jornada", "#1F2937");
  b.OpenRows();
  PlaceRows(b, cfg);
  b.Row("Cajero", data.CashierName);
  b.Row("Apertura", FormatMessageTime(data.OpenedAt));
  b.Row("Fondo inicial", Money(data.OpeningCash));
  b.CloseTable();
  return {Recipients(&cfg), Subject(cfg, "Apertura de jornada"), b.Finish(false)};
}

Message LowFolioMessage(const config::Config& cfg, const folio::CAF& range) {
  // Both figures are read once, so the paragraph and the table below quote the same numbers.
  const int64_t remaining = range.Remaining();
  const int64_t pct = range.RemainingPct();
  Body b(640, "⚠️ Folios por agotarse", "#B45309");
  b.Raw(fmt::format(
      "<p style=\"color:#374151;font-size:14px\">Quedan <strong>{}</strong> folios ({}%) en la "
      "terminal. Cargue un nuevo CAF antes de que se agoten.</p>",
      remaining, pct));
  b.OpenRows();
  b.Row("Sucursal / Terminal",
        fmt::format("{} / {}", cfg.branch.name, NameAndId(cfg.terminal.name, cfg.terminal.id)));
  b.Row("Rango", fmt::format("{} – {}", range.folio_inicial, range.folio_final));
  b.Row("Último folio emitido", fmt::format("{}", range.folio_actual));
  b.Row("Restantes", fmt::format("{} ({}%)", remaining, pct));
  b.Row("Umbral de alerta", fmt::format("{}%", range.alerta_folios_pct));
  b.CloseTable();
  return {Recipients(&cfg), Subject(cfg, "Folios por agotarse"), b.Finish(false)};
}

// One builder serves a closed shift and one still open. The flag x changes the label of the time
// row, the declared cash with its difference, and the declared column of the payment table.
Message ShiftCloseMessage(const config::Config& cfg, const service::ShiftReportData& r) {
  Body b(720, "📋 " + r.ReportTitle, "#1F2937");
  b.OpenRows();
  PlaceRows(b, cfg);
  b.Row("Cajero", r.CashierName);
  b.Row("Apertura", FormatMessageTime(r.OpenedAt));
  // An open shift's X: figures up to when it was drawn, nothing counted yet.
  const bool x = service::IsOpenShiftReport(r);
  b.Row(x ? "Informe" : "Cierre", FormatMessageTime(r.ClosedAt));
  b.Spacer();
  // The numbers named as the printed Z names them.
  const auto sale_rows =
      domain::ElectronicBoletaShiftRows(cfg.dte.ElectronicBoletas(), domain::ShiftNumbersOf(r));
  for (const auto& row : sale_rows) b.BoldRow(row.label, row.value);
  // Either the named rows or these three appear, not both: an empty result above is the signal to
  // fall back to the report's own folios and count.
  if (sale_rows.empty()) {
    b.BoldRow("Boleta Inicial", fmt::format("{}", r.FirstFolio));
    b.BoldRow("Boleta Final", fmt::format("{}", r.LastFolio));
    b.BoldRow("Cantidad de Boletas", fmt::format("{}", r.TicketCount));
  }
  b.BoldRow("Ticket Promedio", Money(r.TicketAverage));
  // The total has its own font size, so it goes through RowHTML and must escape the amount itself.
  b.RowHTML("Total de Venta",
            "<strong style=\"font-size:16px\">" + HTMLEscape(Money(r.TotalSales)) + "</strong>");
  b.Spacer();
  b.Row("Fondo Apertura", Money(r.OpeningCash));
  b.Row("Efectivo Esperado", Money(r.ExpectedCash));
  if (!x) {
    b.Row("Efectivo Declarado", Money(r.ClosingCash));
    std::string diff;
    std::string_view colour;
    // The sign picks the word and the colour: 1500 gives "Sobrante" in amber, -500 gives
    // "Faltante" in red, and 0 gives "Cuadra" in green without an amount.
    if (r.CashDifference.Value() > 0) {
      diff = "Sobrante: " + Money(r.CashDifference);
      colour = "#D97706";
    } else if (r.CashDifference.Value() < 0) {
      diff = "Faltante: " + Money(r.CashDifference);
      colour = "#DC2626";
    } else {
      diff = "Cuadra";
      colour = "#059669";
    }
    b.RowHTML("Diferencia",
              fmt::format("<strong style=\"color:{}\">{}</strong>", colour, HTMLEscape(diff)));
  }
  b.CloseTable();

  b.Section("Detalle por forma de pago");
  // The headings here and the cells in the loop must follow the same flag: three for an open
  // shift, four for a closed one. Changing one side alone would put figures under the wrong
  // headings.
  if (x) {
    b.OpenList({{"Medio", "left"}, {"Real", "right"}, {"%", "right"}});
  } else {
    b.OpenList({{"Medio", "left"}, {"Declarado", "right"}, {"Real", "right"}, {"%", "right"}});
  }
  for (const auto& p : r.PaymentSummaries) {
    std::vector<std::pair<std::string_view, std::string>> cells{{"left", HTMLEscape(p.Label)}};
    if (!x) cells.push_back({"right", HTMLEscape(Money(p.Declared))});
    cells.push_back({"right", HTMLEscape(Money(p.Actual))});
    // Percent is already on a scale of 100, not a fraction: 33.333 prints as "33.3%".
    cells.push_back({"right", HTMLEscape(fmt::format("{:.1f}%", p.Percent))});
    b.ListRow(cells);
  }
  b.CloseTable();

  b.Section("Top 10 productos");
  b.OpenList({{"#", "left"}, {"Producto", "left"}, {"Cant.", "right"}, {"Total", "right"}});
  size_t place = 0;
  for (const auto& p : r.TopProducts) {
    // The place counts from 1 in the order received. Sorting and the limit of ten are left to
    // whoever fills the report, as the loop prints every product it is given.
    b.ListRow({{"left", fmt::format("{}", ++place)},
               {"left", HTMLEscape(p.ProductName)},
               {"right", fmt::format("{}", p.Quantity)},
               {"right", HTMLEscape(Money(p.Total))}});
  }
  b.CloseTable();
  return {Recipients(&cfg), Subject(cfg, r.ReportTitle), b.Finish(true)};
}

Message InventoryCountMessage(const config::Config& cfg, const domain::InventoryCount& count,
                              const std::vector<domain::InventoryCountItem>& items,
                              std::string_view extra_recipient) {
  Body b(720, "📐 Inventario — " + count.template_name, "#1F2937");
  b.OpenRows();
  b.Row("Empresa", NameAndId(cfg.company.name, cfg.company.id));
  b.Row("Sucursal", cfg.branch.name);
  b.Row("Local", DashWhenEmpty(count.local_code));
  b.Row("Terminal", DashWhenEmpty(count.terminal_id));
  b.Row("Usuario", count.user_name);
  b.Row("Fecha / Hora", FormatMessageTime(count.counted_at));
  b.BoldRow("Productos", fmt::format("{}", items.size()));
  b.CloseTable();

  b.Section("Detalle del conteo");
  b.OpenList({{"#", "left"},
              {"Producto", "left"},
              {"SKU", "left"},
              {"Unidad", "center"},
              {"Cantidad", "right"}});
  // The placeholder row spans the five columns opened above, so a new column means raising its
  // colspan too.
  if (items.empty()) {
    b.Raw(
        "<tr><td colspan=\"5\" style=\"padding:6px 12px;text-align:center;color:#9CA3AF\">Sin "
        "productos</td></tr>");
  }
  size_t place = 0;
  for (const auto& it : items) {
    b.ListRow({{"left", fmt::format("{}", ++place)},
               {"left", HTMLEscape(it.product_name)},
               {"left", "<span style=\"font-family:monospace\">" +
                            HTMLEscape(DashWhenEmpty(it.sku)) + "</span>"},
               {"center", HTMLEscape(DashWhenEmpty(it.uom))},
               {"right", "<strong>" + HTMLEscape(FormatQty(it.counted_qty)) + "</strong>"}});
  }
  b.CloseTable();
  // Held in a variable so that the extra address can join the configured ones. If those are empty,
  // the extra address becomes the only recipient.
  Message m{Recipients(&cfg), Subject(cfg, "Inventario " + count.template_name), b.Finish(true)};
  AddExtraRecipient(m.to, extra_recipient);
  return m;
}

}  // namespace pos::notify
