// What the shop reads back, decoded from the printed jobs at 32, 42 and 48 columns in every
// character table a printer is set to: the sale's own numbers, the Z's number lines, lines that
// break where they can be read, no "?" the text did not hold, no printer command from a text,
// and a receipt that states the document the sale was made as.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "printing/job_decode.h"
#include "printing/paper_checks.h"
#include "printing/printer.h"
#include "printing/receipt_fixtures.h"

namespace pos::printing::rulings {
namespace {

using namespace test_support;
using paper::Lines;
using paper::LinesPastTheEdge;
using paper::ShowsWhole;

constexpr int64_t kPapers[] = {58, 76, 80};
constexpr const char* kTables[] = {"utf-8", "cp437", "cp850", "cp858", "cp1252"};

int Columns(int64_t mm) {
  return mm >= 80 ? 48 : (mm >= 72 ? 42 : 32);
}

struct Paper {
  std::vector<std::string> lines;
  std::string text;
  std::string stray;
};

// The one job `print` sends, decoded.
template <class Print>
Paper Printed(const config::Config& cfg, Print print) {
  auto backend = std::make_shared<RecordingBackend>();
  Printer printer([&cfg] { return std::make_shared<const config::Config>(cfg); }, backend);
  EXPECT_TRUE(print(printer));
  if (backend->jobs.size() != 1) {
    ADD_FAILURE() << "jobs: " << backend->jobs.size();
    return {};
  }
  paper::DecodedJob d = paper::Decode(backend->jobs[0].second);
  EXPECT_FALSE(d.unknown_table);
  return {Lines(d.text), d.text, d.stray};
}

std::string Trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& want) {
  for (const auto& l : lines) {
    if (Trimmed(l) == want) return true;
  }
  return false;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while ((i = line.find_first_not_of(' ', i)) != std::string::npos) {
    const size_t end = std::min(line.find(' ', i), line.size());
    out.push_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

// The pieces `word` (no blanks) is printed in, lines in order, each continuing at the start of
// the next line: one piece when it is whole on a line; empty when it is nowhere.
std::vector<std::string> PiecesOf(const std::vector<std::string>& lines, const std::string& word) {
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& token : Tokens(lines[i])) {
      if (Contains(token, word)) return {word};
      if (token.empty() || !word.starts_with(token)) continue;
      std::vector<std::string> pieces = {token};
      std::string rest = word.substr(token.size());
      for (size_t j = i + 1; !rest.empty() && j < lines.size(); ++j) {
        const auto next = Tokens(lines[j]);
        if (next.empty()) break;
        if (rest.starts_with(next[0])) {
          pieces.push_back(next[0]);
          rest.erase(0, next[0].size());
        } else if (next[0].starts_with(rest)) {
          pieces.push_back(rest);
          rest.clear();
        } else {
          break;
        }
      }
      if (rest.empty()) return pieces;
    }
  }
  return {};
}

// Every piece but the last ends where a word may break.
bool BrokenWhereReadable(const std::vector<std::string>& pieces) {
  if (pieces.empty()) return false;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    const char last = pieces[i].back();
    if (std::string_view("/?&=-").find(last) == std::string_view::npos) return false;
  }
  return true;
}

// Code points of the C1 range, which a UTF-8 printer could read as commands.
bool HasC1(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
    if (a == 0xc2 && b >= 0x80 && b <= 0x9f) return true;
  }
  return false;
}

config::Config Shop(int64_t mm, const char* table) {
  config::Config cfg = ShopConfig(mm);
  cfg.printing.encoding = table;
  return cfg;
}

domain::Sale OneLineSale(const std::string& name, int64_t qty = 1) {
  domain::Sale sale;
  sale.id = "v-1";
  sale.folio_number = 1;
  sale.document_type = 39;
  sale.created_at = SaleTime();
  sale.items = {Line(name, qty, 1990)};
  sale.subtotal = sale.total = Pesos(1990 * qty);
  return sale;
}

void ExpectFits(const Paper& p, int w) {
  EXPECT_EQ(LinesPastTheEdge(p.lines, w), "") << p.text;
  EXPECT_EQ(p.stray, "") << p.text;
  EXPECT_FALSE(HasC1(p.text)) << p.text;
}

// The customer's paper names the sale's own number in every mode; in boleta mode the boleta's
// and the till's, the one the kitchen order calls.
TEST(PaperRulings, TheReceiptCarriesTheSalesOwnNumbersInEveryMode) {
  struct Case {
    const char* mode;
    bool dte, dnf;
    int64_t boleta;
    std::vector<std::string> lines;  // trimmed lines that must be there
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"boleta emitida", true, false, 5012, {"Boleta N° 5012", "Venta N° 1"}, {"Nro Boleta:"}},
      {"boleta pendiente",
       true,
       false,
       0,
       {"Boleta electrónica pendiente", "Venta N° 1"},
       {"Nro Boleta:", "Boleta N°"}},
      {"no fiscal", false, true, 0, {}, {"Venta N°", "Boleta N°"}},
      {"sin documentos", false, false, 0, {}, {"Venta N°", "Boleta N°"}},
  };
  for (const Case& c : cases) {
    for (int64_t mm : kPapers) {
      for (const char* table : kTables) {
        SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(mm) + " mm, " + table);
        config::Config cfg = Shop(mm, table);
        cfg.dte.enabled = c.dte;
        cfg.dte.dnf_enabled = c.dnf;
        const domain::Sale sale = OneLineSale("Helado Simple");
        ReceiptData data = Receipt(cfg, sale, {Pay("cash", 1990)});
        data.boleta_folio = c.boleta;
        const Paper receipt = Printed(cfg, [&](const Printer& p) { return p.PrintReceipt(data); });
        ExpectFits(receipt, Columns(mm));
        for (const auto& want : c.lines) EXPECT_TRUE(HasLine(receipt.lines, want)) << want;
        for (const auto& not_there : c.absent) {
          EXPECT_FALSE(Contains(receipt.text, not_there)) << not_there << "\n" << receipt.text;
        }
        if (!c.dte) {
          // The till's number is the document's: the one the kitchen calls.
          EXPECT_TRUE(Contains(receipt.text, "Nro Boleta:")) << receipt.text;
        }
        CommandaData order;
        order.order_number = sale.folio_number;
        order.items = sale.items;
        const Paper kitchen = Printed(cfg, [&](const Printer& p) { return p.PrintComanda(order); });
        EXPECT_TRUE(HasLine(kitchen.lines, "Orden: 1")) << kitchen.text;
      }
    }
  }
}

ShiftReportData ZReport() {
  ShiftReportData d;
  d.Title = "Cierre Diario Z";
  d.CashierName = "Ana";
  d.OpenedAt = d.ClosedAt = SaleTime();
  d.FirstFolio = 1;
  d.LastFolio = 7;
  d.TicketCount = 7;
  d.TotalSales = d.ExpectedCash = d.ClosingCash = Pesos(1234567890);
  d.TicketAvg = Pesos(176366841);
  d.Payments = {{"Efectivo", Pesos(1234567890), Pesos(1234567890), 100}};
  return d;
}

// The Z names the till's numbers as sales wherever they are not the documents', and counts the
// boletas the service issued, and those pending, each on a line of its own.
TEST(PaperRulings, TheZSaysWhatEachNumberIs) {
  struct Case {
    const char* mode;
    bool dte, dnf, known;
    std::vector<std::pair<std::string, std::string>> rows;  // label and figure on one line
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"boleta",
       true,
       false,
       true,
       {{"Venta inicial:", "1"},
        {"Venta final:", "7"},
        {"Cantidad ventas:", "7"},
        {"Boleta inicial:", "5012"},
        {"Boleta final:", "5017"},
        {"Boletas emitidas:", "6"},
        {"Boletas pendientes:", "1"}},
       {"Cant. boletas:"}},
      {"no fiscal",
       false,
       true,
       false,
       {{"Boleta inicial:", "1"}, {"Boleta final:", "7"}, {"Cant. boletas:", "7"}},
       {"Venta inicial:", "Boletas emitidas:"}},
      {"sin documentos",
       false,
       false,
       false,
       {{"Boleta inicial:", "1"}, {"Boleta final:", "7"}, {"Cant. boletas:", "7"}},
       {"Venta inicial:", "Boletas pendientes:"}},
  };
  for (const Case& c : cases) {
    for (int64_t mm : kPapers) {
      for (const char* table : kTables) {
        SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(mm) + " mm, " + table);
        config::Config cfg = Shop(mm, table);
        cfg.dte.enabled = c.dte;
        cfg.dte.dnf_enabled = c.dnf;
        ShiftReportData d = ZReport();
        d.BoletasKnown = c.known;
        if (c.known) {
          d.FirstBoleta = 5012;
          d.LastBoleta = 5017;
          d.BoletasIssued = 6;
          d.BoletasPending = 1;
        }
        const Paper z = Printed(cfg, [&](const Printer& p) { return p.PrintShiftReport(d); });
        ExpectFits(z, Columns(mm));
        for (const auto& [label, figure] : c.rows) {
          bool found = false;
          for (const auto& l : z.lines) {
            found = found || (l.starts_with(label) && Trimmed(l).ends_with(" " + figure));
          }
          EXPECT_TRUE(found) << label << " " << figure << "\n" << z.text;
        }
        for (const auto& not_there : c.absent) EXPECT_FALSE(Contains(z.text, not_there));
        // A label is never torn: a figure too wide for its line goes under it.
        for (const char* label : {"Efectivo esperado:", "Efectivo declarado:", "Ventas:"}) {
          bool whole = false;
          for (const auto& l : z.lines) whole = whole || Contains(l, label);
          EXPECT_TRUE(whole) << label << "\n" << z.text;
        }
        EXPECT_TRUE(ShowsWhole(z.lines, "$1.234.567.890")) << z.text;
      }
    }
  }
}

// Every line breaks at blanks, inside a word only after "/", "?", "&", "=" or "-", and a word
// that fits a line is never broken: names, the thank-you line, voucher lines, the kitchen's
// lines (its "2x" with the start of the name).
TEST(PaperRulings, EveryLineBreaksWhereItCanBeRead) {
  const std::string url = "https://www.heladeriaprueba.cl/pedidos?local=nunoa&canal=boleta";
  const std::string voucher_url = "https://www.transbank.cl/comprobantes/ver?codigo=AUT-998877";
  const std::string product = "COCA-COLA-ZERO-SIN-AZUCAR-1.5L-RETORNABLE-PACK6";
  for (int64_t mm : kPapers) {
    for (const char* table : kTables) {
      SCOPED_TRACE(std::to_string(mm) + " mm, " + table);
      const int w = Columns(mm);
      config::Config cfg = Shop(mm, table);
      cfg.printing.thank_you_message = "¡Gracias! Pide en línea: " + url;
      const domain::Sale sale = OneLineSale(product, 2);
      const Paper receipt = Printed(cfg, [&](const Printer& p) {
        return p.PrintReceipt(Receipt(cfg, sale, {Pay("cash", 3980)}));
      });
      ExpectFits(receipt, w);
      for (const std::string& word : {url, product}) {
        const auto pieces = PiecesOf(receipt.lines, word);
        EXPECT_TRUE(BrokenWhereReadable(pieces)) << word << "\n" << receipt.text;
      }
      // A word that fits a line is whole on one.
      for (const char* word : {"¡Gracias!", "línea:"}) {
        EXPECT_EQ(PiecesOf(receipt.lines, word).size(), 1u) << word << "\n" << receipt.text;
      }

      CommandaData order;
      order.order_number = 1;
      order.items = sale.items;
      order.notes = "Retira en mesón: " + url;
      const Paper kitchen = Printed(cfg, [&](const Printer& p) { return p.PrintComanda(order); });
      ExpectFits(kitchen, w);
      bool count_with_name = false;
      for (const auto& l : kitchen.lines)
        count_with_name = count_with_name || l.starts_with("2x COCA-");
      EXPECT_TRUE(count_with_name) << kitchen.text;
      EXPECT_FALSE(HasLine(kitchen.lines, "2x")) << kitchen.text;
      for (const std::string& word : {product, url}) {
        EXPECT_TRUE(BrokenWhereReadable(PiecesOf(kitchen.lines, word))) << word << "\n"
                                                                        << kitchen.text;
      }
      EXPECT_TRUE(Contains(kitchen.text, "1.5L")) << kitchen.text;

      VoucherData voucher{"VOUCHER CREDITO", {"Consulte su comprobante en " + voucher_url}};
      const Paper slip = Printed(cfg, [&](const Printer& p) { return p.PrintVoucher(voucher); });
      ExpectFits(slip, w);
      EXPECT_TRUE(BrokenWhereReadable(PiecesOf(slip.lines, voucher_url))) << slip.text;
      EXPECT_EQ(PiecesOf(slip.lines, "comprobante").size(), 1u) << slip.text;
    }
  }
}

// Names typed in the console print as themselves or as a readable stand-in of the job's table,
// pictographs left out, and never a "?" the name did not hold: receipt, kitchen order and the
// Z's top products.
TEST(PaperRulings, NoQuestionMarkTheTextDidNotHold) {
  struct Name {
    std::string typed;
    std::map<std::string, std::string> printed;  // by table; "" key for the rest
  };
  const Name names[] = {
      {"Papas Fritas® Grandes™",
       {{"", "Papas Fritas® GrandesTM"},
        {"utf-8", "Papas Fritas® Grandes™"},
        {"cp1252", "Papas Fritas® Grandes™"},
        {"cp437", "Papas Fritas(R) GrandesTM"}}},
      {"Agua Søndergaard 500 ml",
       {{"", "Agua Søndergaard 500 ml"}, {"cp437", "Agua Sondergaard 500 ml"}}},
      {"Café ☕ Espresso Doble", {{"", "Café Espresso Doble"}}},
      {"Helado Kids 🍦 Frutilla", {{"", "Helado Kids Frutilla"}}},
  };
  for (int64_t mm : kPapers) {
    for (const char* table : kTables) {
      SCOPED_TRACE(std::to_string(mm) + " mm, " + table);
      const int w = Columns(mm);
      config::Config cfg = Shop(mm, table);
      domain::Sale sale = OneLineSale(names[0].typed);
      ShiftReportData z = ZReport();
      for (size_t i = 1; i < std::size(names); ++i)
        sale.items.push_back(Line(names[i].typed, 1, 1990));
      for (const Name& n : names) z.TopProducts.push_back({n.typed, 1, Pesos(1990)});
      CommandaData order;
      order.items = sale.items;
      const Paper docs[] = {
          Printed(cfg,
                  [&](const Printer& p) {
                    return p.PrintReceipt(Receipt(cfg, sale, {Pay("cash", 7960)}));
                  }),
          Printed(cfg, [&](const Printer& p) { return p.PrintComanda(order); }),
          Printed(cfg, [&](const Printer& p) { return p.PrintShiftReport(z); }),
      };
      for (const Paper& doc : docs) {
        ExpectFits(doc, w);
        EXPECT_FALSE(Contains(doc.text, "?")) << doc.text;
        for (const Name& n : names) {
          auto it = n.printed.find(table);
          const std::string& want = it != n.printed.end() ? it->second : n.printed.at("");
          // Word by word: a long name wraps.
          size_t start = 0;
          while (start < want.size()) {
            size_t end = want.find(' ', start);
            if (end == std::string::npos) end = want.size();
            const std::string word = want.substr(start, end - start);
            EXPECT_EQ(PiecesOf(doc.lines, word).size(), 1u) << word << "\n" << doc.text;
            start = end + 1;
          }
        }
      }
    }
  }
}

// No text sends a printer command: a drawer pulse, a cut or a NUL typed into any text the
// layouts print is left out, wherever it was stored.
TEST(PaperRulings, NoTextSendsPrinterCommands) {
  const std::string pulse("\x1bp\x00\x19\xfa", 5), cut("\x1dV\x42\x00", 4), nul("\x00", 1);
  const std::string c1 = "\u0085\u009b";
  const std::string dirty = "Helado" + pulse + " Lim" + cut + "ón" + nul + c1 + "\x7f";
  for (int64_t mm : kPapers) {
    for (const char* table : kTables) {
      SCOPED_TRACE(std::to_string(mm) + " mm, " + table);
      const int w = Columns(mm);
      config::Config cfg = Shop(mm, table);
      cfg.company.name = cfg.company.address_line_2 = dirty;
      cfg.branch.address = cfg.terminal.name = dirty;
      cfg.printing.thank_you_message = dirty;
      cfg.dte.sii_office = dirty;
      domain::Sale sale = OneLineSale(dirty);
      sale.notes = sale.customer_name = dirty;
      sale.items[0].notes = dirty;
      sale.items[0].addons = {Addon("salsa", dirty, 0, 1)};
      ReceiptData data = Receipt(cfg, sale, {Pay("debit", 1990, dirty)});
      data.company.name = dirty;
      CommandaData order;
      order.items = sale.items;
      order.terminal = order.notes = dirty;
      VoucherData voucher{dirty, {dirty, "AUT " + dirty}};
      ShiftReportData z = ZReport();
      z.CashierName = z.Notes = dirty;
      z.Company.name = z.Branch.name = z.Terminal.name = dirty;
      z.References = {dirty};
      z.Payments[0].Label = dirty;
      z.TopProducts = {{dirty, 1, Pesos(1990)}};
      const Paper docs[] = {
          Printed(cfg, [&](const Printer& p) { return p.PrintReceipt(data); }),
          Printed(cfg, [&](const Printer& p) { return p.PrintComanda(order); }),
          Printed(cfg, [&](const Printer& p) { return p.PrintVoucher(voucher); }),
          Printed(cfg, [&](const Printer& p) { return p.PrintShiftReport(z); }),
      };
      for (const Paper& doc : docs) {
        ExpectFits(doc, w);
        // What was text still prints.
        EXPECT_TRUE(Contains(doc.text, "Limón") || Contains(doc.text, "Lim")) << doc.text;
      }
    }
  }
}

// A receipt states the document its sale was made as, whatever the setting is now.
TEST(PaperRulings, AReprintIsTheSalesOwnDocument) {
  struct Case {
    int64_t stored, setting;
    const char* title;
    int64_t vat;
  };
  const Case cases[] = {
      {41, 39, "BOLETA NO AFECTA ELECTRONICA", 0},
      {39, 41, "BOLETA ELECTRONICA", 1900},
      {0, 41, "BOLETA NO AFECTA ELECTRONICA", 0},  // stored before types were kept
  };
  for (const Case& c : cases) {
    for (int64_t mm : kPapers) {
      for (const char* table : kTables) {
        SCOPED_TRACE(std::to_string(c.stored) + " under " + std::to_string(c.setting) + ", " +
                     std::to_string(mm) + " mm, " + table);
        config::Config cfg = Shop(mm, table);
        cfg.dte.tipo_dte = c.setting;
        domain::Sale sale = OneLineSale("Torta", 1);
        sale.items[0].unit_price = sale.items[0].total = sale.items[0].subtotal = Pesos(11900);
        sale.subtotal = sale.total = Pesos(11900);
        sale.document_type = c.stored;
        const Paper receipt = Printed(cfg, [&](const Printer& p) {
          return p.PrintReceipt(Receipt(cfg, sale, {Pay("cash", 11900)}));
        });
        EXPECT_TRUE(HasLine(receipt.lines, c.title)) << receipt.text;
        EXPECT_EQ(paper::AmountOf(receipt.lines, "IVA:"), c.vat) << receipt.text;
      }
    }
  }
}

}  // namespace
}  // namespace pos::printing::rulings
