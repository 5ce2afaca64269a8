// The receipt, line by line.
#include <algorithm>

#include <fmt/core.h>

#include "base/text.h"
#include "domain/enums.h"
#include "domain/receipt_amounts.h"
#include "domain/receipt_lines.h"
#include "printing/addon_label.h"
#include "printing/dnf_footer.h"
#include "printing/paper_writer.h"
#include "printing/printer.h"
#include "printing/text_fit.h"

namespace pos::printing {

namespace {

std::string CLP(money::Amount a) {
  return a.CLPString();
}

std::string Pesos(int64_t whole) {
  return money::Amount(whole * 100).CLPString();
}

// The cells of the lines table: product, quantity, unit price and total, a blank between
// each. On 48 and 42 columns the product cell is 25 and 19 wide and names wrap inside it; on
// 32 it narrows to 9, so that a row never passes the paper's edge, and a name wider than it
// goes across the paper with its figures on the line below, in the same cells.
constexpr int kQtyCell = 3, kUnitCell = 8, kTotalCell = 9;
constexpr int kRoomyProductCell = 16;

int ProductCell(int w) {
  return std::max(1, w - (kQtyCell + kUnitCell + kTotalCell + 3));
}

int Length(std::string_view s) {
  return static_cast<int>(text::RuneCount(s));
}

std::string ItemRow(int w, std::string_view product, std::string_view qty, std::string_view unit,
                    std::string_view total) {
  return PadRight(product, ProductCell(w)) + " " + PadLeft(qty, kQtyCell) + " " +
         PadLeft(unit, kUnitCell) + " " + PadLeft(total, kTotalCell);
}

// The lines table's heads, none cut: "Cant" ends where the quantities end and takes the blank
// before its cell when the product head leaves room; "Ct" where it does not.
std::string HeaderRow(int w) {
  const std::string_view product = "Producto", qty = "Cant", narrow_qty = "Ct";
  const int cell = ProductCell(w);
  const bool room = cell > Length(product) && w >= cell + 1 + kQtyCell;
  std::string row = room ? PadRight(product, cell - 1) + PadLeft(qty, kQtyCell + 2)
                         : PadRight(product, cell) + " " + PadLeft(narrow_qty, kQtyCell);
  return row + " " + PadLeft("Precio", kUnitCell) + " " + PadLeft("Total", kTotalCell);
}

struct Figures {
  std::string qty, unit, total;
  bool FitTheirCells() const {
    return Length(qty) <= kQtyCell && Length(unit) <= kUnitCell && Length(total) <= kTotalCell;
  }
};

// The figures on a line of their own, right-aligned: in the table's cells when they fit them,
// else each whole, widened cells when the line holds them, else "quantity x price" over the
// total, else one figure a line.
void WriteFigures(PaperWriter& doc, const Figures& f) {
  const int w = doc.Columns();
  if (f.FitTheirCells()) {
    doc.Line(ItemRow(w, "", f.qty, f.unit, f.total));
    return;
  }
  const std::string wide = PadLeft(f.qty, std::max(kQtyCell, Length(f.qty))) + " " +
                           PadLeft(f.unit, std::max(kUnitCell, Length(f.unit))) + " " +
                           PadLeft(f.total, std::max(kTotalCell, Length(f.total)));
  if (Length(wide) <= w) {
    doc.Line(PadLeft(wide, w));
    return;
  }
  const std::string each = f.qty + " x " + f.unit;
  if (Length(each) <= w) {
    doc.Line(PadLeft(each, w));
  } else {
    doc.OwnLines(f.qty, true);
    doc.OwnLines(f.unit, true);
  }
  doc.OwnLines(f.total, true);
}

// A row of the lines table: `name` behind `prefix` on each of its pieces, with the figures on
// the first piece when they fit their cells beside it, else on a line of their own under it.
void WriteTableRow(PaperWriter& doc, std::string_view prefix, std::string_view name,
                   const Figures& f) {
  const int w = doc.Columns();
  const int cell = ProductCell(w);
  const int prefix_len = Length(prefix);
  const int room = std::max(6, cell - prefix_len);
  std::vector<std::string> pieces = doc.Wrap(name, room, room);
  if (pieces.empty()) pieces.emplace_back();
  const bool beside =
      f.FitTheirCells() &&
      (cell >= kRoomyProductCell || (pieces.size() == 1 && prefix_len + Length(pieces[0]) <= cell));
  // The prefix ("  + ") leads the first piece only; later pieces sit under the name, so that one
  // add-on never reads as two.
  const std::string under(static_cast<size_t>(prefix_len), ' ');
  if (beside) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      const std::string product = (i == 0 ? std::string(prefix) : under) + pieces[i];
      doc.Line(i == 0 ? ItemRow(w, product, f.qty, f.unit, f.total)
                      : ItemRow(w, product, "", "", ""));
    }
    return;
  }
  const int across = std::max(1, w - prefix_len);
  pieces = doc.Wrap(name, across, across);
  if (pieces.empty()) pieces.emplace_back();
  for (size_t i = 0; i < pieces.size(); ++i) {
    doc.Line((i == 0 ? std::string(prefix) : under) + pieces[i]);
  }
  WriteFigures(doc, f);
}

void WriteItem(PaperWriter& doc, const domain::SaleItem& item) {
  const domain::ReceiptLineRows rows = domain::ReceiptRowsOf(item);
  WriteTableRow(doc, "", item.product_name,
                {std::to_string(item.quantity), CLP(rows.unit_price), CLP(rows.total)});
  for (size_t i = 0; i < item.addons.size(); ++i) {
    const domain::SaleItemAddon& a = item.addons[i];
    if (!domain::AddonHasPrice(a)) {
      doc.Marked("+", AddonRowText(a, item.quantity), "    ");
      continue;
    }
    // Each priced add-on shows what it cost; its amount is part of the line's total only when
    // the product's row left it out.
    WriteTableRow(doc, "  + ", AddonRowText(a, item.quantity, true),
                  {a.quantity > 0 ? std::to_string(a.quantity) : "", CLP(a.price),
                   rows.addons_apart ? CLP(rows.addon_totals[i]) : ""});
  }
}

// The tax-document service issues the boleta; in non-fiscal mode the till's number is the
// document's.
bool ElectronicBoletaMode(const config::Config* cfg) {
  return cfg && cfg->dte.ElectronicBoletas();
}

std::string SaleDateTime(const Time& t) {
  Civil c = t.ToCivil();
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute);
}

}  // namespace

std::string FormatReceiptFor(const config::Config* cfg, const ReceiptData& data) {
  PaperWriter doc(cfg);
  const domain::Sale empty;
  const domain::Sale& sale = data.sale ? *data.sale : empty;
  const config::CompanyConfig& company = data.company;
  const config::BranchConfig& branch = data.branch;
  const int w = doc.Columns();
  const bool dnf = cfg && cfg->dte.dnf_enabled;
  // The document the sale was made as, whatever the setting says now.
  const int64_t doc_type =
      domain::SaleDocumentType(sale, cfg ? cfg->dte.tipo_dte : domain::kDocTypeBoleta);

  doc.Centered(company.name);
  doc.Centered(company.tax_id);
  doc.Centered(company.address_line_1);
  doc.Centered(company.address_line_2);
  const bool company_address =
      doc.Prints(company.address_line_1) || doc.Prints(company.address_line_2);
  const bool branch_address = doc.Prints(branch.address) || doc.Prints(branch.address_line_2);
  if (company_address && branch_address) doc.Feed();
  doc.Centered(branch.address);
  doc.Centered(branch.address_line_2);
  doc.Rule('-');

  doc.Centered(domain::DocumentTitle(doc_type));
  doc.Centered(SIIOfficeFor(cfg));
  if (ElectronicBoletaMode(cfg)) {
    // The document's own number, never the till's as if it were the boleta's, and the till's
    // as the sale's: the number the kitchen order calls.
    doc.Wrapped(data.boleta_folio > 0 ? fmt::format("Boleta N° {}", data.boleta_folio)
                                      : "Boleta electrónica pendiente");
    doc.Wrapped(fmt::format("Venta N° {}", sale.folio_number));
  } else {
    doc.TwoColumns("Nro Boleta:", std::to_string(sale.folio_number));
  }
  doc.TwoColumns("Fecha:", SaleDateTime(sale.created_at));
  doc.TwoColumns("Terminal:", data.terminal.name);
  doc.Rule('-');

  doc.Line(HeaderRow(w));
  for (const auto& item : sale.items) {
    WriteItem(doc, item);
    if (doc.Prints(item.notes)) doc.Marked(">", item.notes, "    ");
  }
  doc.Rule('-');

  if (sale.discount_total.Value() > 0) {
    doc.AmountRow("Subtotal:", CLP(sale.subtotal));
    doc.AmountRow("Descuento:", "-" + CLP(sale.discount_total));
  }
  // The one net/VAT rule of receipts: VAT only on the taxed lines, none on an exempt receipt;
  // exempt lines apart, as the sale's tax document states them.
  domain::ReceiptAmounts amounts = domain::ComputeReceiptAmounts(sale, doc_type);
  doc.AmountRow("NETO:", Pesos(amounts.net));
  if (amounts.exempt_lines) doc.AmountRow("EXENTO:", Pesos(amounts.exempt));
  doc.AmountRow("IVA:", Pesos(amounts.vat));
  doc.AmountRow("TOTAL:", Pesos(amounts.total));
  doc.Rule('-');

  for (const auto& p : data.payments) {
    if (!domain::ShownOnReceipt(p)) continue;
    doc.TwoColumns(domain::ReceiptMethodLabel(p.method), CLP(p.amount));
    if (doc.Prints(p.reference)) doc.TwoColumns("Ref:", p.reference);
    if (p.change_given.Value() > 0) doc.AmountRow("Vuelto:", CLP(p.change_given));
  }
  if (dnf) {
    doc.Rule('-');
    WriteDNFFooter(cfg, doc);
  }
  doc.Rule('-');
  if (const std::string url = ReceiptURLFor(cfg, sale.id); !dnf && doc.Prints(url)) {
    doc.Address("Copia Web:", url);
  }
  doc.Centered(ThankYouMessageFor(cfg));
  doc.Feed(3);
  return doc.Document();
}

}  // namespace pos::printing
