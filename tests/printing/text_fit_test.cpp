// Fitting, padding, centring and wrapping in code points, and the two row shapes of tickets.
#include "printing/text_fit.h"

#include <gtest/gtest.h>

#include <array>

namespace pos::printing {
namespace {

TEST(TextFit, CutsInCodePointsWithTwoDots) {
  EXPECT_EQ(Fit("Cant", 3), "C..");
  EXPECT_EQ(Fit("Cant", 4), "Cant");
  EXPECT_EQ(Fit("Cant", 2), "Ca");
  EXPECT_EQ(Fit("Cant", 0), "");
  EXPECT_EQ(Fit("Cant", -3), "");
  EXPECT_EQ(Fit("Crédito ñandú", 9), "Crédito..");  // accents count once
  EXPECT_EQ(PadRight("ñu", 4), "ñu  ");
  EXPECT_EQ(PadLeft("ñu", 4), "  ñu");
  EXPECT_EQ(PadLeft("$1.234.567", 8), "$1.234..");
  EXPECT_EQ(Center("abc", 8), "  abc");  // nothing behind
  EXPECT_EQ(Center("abcd", 4), "abcd");
  EXPECT_EQ(Center("abcdef", 4), "ab..");
}

TEST(TextFit, CenteredLinesSkipBlankTexts) {
  std::string out;
  WriteCenteredLine(out, " \t ", 10);
  EXPECT_EQ(out, "");
  WriteCenteredLine(out, "Caja", 10);
  EXPECT_EQ(out, "   Caja\n");
}

TEST(TextFit, WrapsAtWhiteSpaceAndSplitsLongWords) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(WrapText("   ", 10), Lines{});
  EXPECT_EQ(WrapText("  uno   dos\ttres ", 0), Lines{"uno   dos\ttres"});
  EXPECT_EQ(WrapText("  uno   dos\ttres ", 9), (Lines{"uno dos", "tres"}));
  EXPECT_EQ(WrapText("uno dos", 7), Lines{"uno dos"});
  EXPECT_EQ(WrapText("a Supercalifragilistico b", 8),
            (Lines{"a", "Supercal", "ifragili", "stico b"}));
  EXPECT_EQ(WrapText("ñandúñandú", 5), (Lines{"ñandú", "ñandú"}));
}

// Inside a word a line breaks only after "/", "?", "&", "=" or "-", and only for a word longer
// than a line, whose first pieces stay on the line it starts on; a word that fits a line moves
// to the next one whole; no-break spaces keep a count with its name and print as blanks.
TEST(TextFit, WordsBreakOnlyWhereTheyCanBeRead) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    int w;
    Lines want;
  };
  const Case cases[] = {
      {"¡Gracias! Pide en línea: https://www.heladeriaprueba.cl/pedidos?local=nunoa&canal=boleta",
       32,
       {"¡Gracias! Pide en línea:", "https://www.heladeriaprueba.cl/",
        "pedidos?local=nunoa&canal=boleta"}},
      {"¡Gracias! Pide en línea: https://www.heladeriaprueba.cl/pedidos?local=nunoa&canal=boleta",
       42,
       {"¡Gracias! Pide en línea:", "https://www.heladeriaprueba.cl/pedidos?",
        "local=nunoa&canal=boleta"}},
      {"¡Gracias! Pide en línea: https://www.heladeriaprueba.cl/pedidos?local=nunoa&canal=boleta",
       48,
       {"¡Gracias! Pide en línea:", "https://www.heladeriaprueba.cl/pedidos?local=",
        "nunoa&canal=boleta"}},
      {"COCA-COLA-ZERO-SIN-AZUCAR-1.5L-RETORNABLE-PACK6",
       25,
       {"COCA-COLA-ZERO-SIN-", "AZUCAR-1.5L-RETORNABLE-", "PACK6"}},
      {"2x\u00A0COCA-COLA-ZERO-SIN-AZUCAR-1.5L-RETORNABLE-PACK6",
       32,
       {"2x COCA-COLA-ZERO-SIN-AZUCAR-", "1.5L-RETORNABLE-PACK6"}},
      // Fits a line of its own: whole on the next, even with break points.
      {"Pan con palta-tomate", 14, {"Pan con", "palta-tomate"}},
      {"2x\u00A0Supercalifragilistico", 10, {"2x Superca", "lifragilis", "tico"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.w));
    EXPECT_EQ(WrapText(c.text, c.w), c.want);
  }
}

TEST(TextFit, WrappedLinesIndentOnlyTheLaterLines) {
  std::string out;
  WriteWrappedLine(out, "  > sin azúcar y con mucho hielo picado", 16, "    ");
  EXPECT_EQ(out,
            "> sin azúcar y\n"
            "    con mucho\n"
            "    hielo picado\n");
  // An indent that leaves no room is dropped.
  out.clear();
  WriteWrappedLine(out, "uno dos tres", 4, "    ");
  EXPECT_EQ(out, "uno\ndos\ntres\n");
}

TEST(TextFit, TwoColumnAndAmountRows) {
  EXPECT_EQ(
      TwoColumnRow(48, "Terminal:", "Caja 1"),
      std::string("Terminal:") + std::string(20, ' ') + " " + std::string(12, ' ') + "Caja 1\n");
  // Nothing is cut: a value wider than its cell of 18 takes what the label leaves of the line;
  // when label and value cannot share it, the value goes right-aligned under the label.
  const std::pair<std::array<std::string, 2>, std::string> whole[] = {
      {{"Terminal:", "Caja del segundo piso"}, "Terminal:  Caja del segundo piso\n"},
      {{"Boleta inicial:", "101"}, "Boleta inicial:              101\n"},
      {{"  Declarado $100.000.000", "100.0%"}, "  Declarado $100.000.000  100.0%\n"},
      {{"5. 10x Helado de chocolate amargo", "$1.247.500"},
       "5. 10x Helado de chocolate\namargo\n" + std::string(22, ' ') + "$1.247.500\n"},
      {{"Ref:", "AUT-1234567890-1234567890-1234567890"},
       "Ref:\n" + std::string(6, ' ') + "AUT-1234567890-1234567890-\n" + std::string(22, ' ') +
           "1234567890\n"},
  };
  for (const auto& [row, want] : whole) {
    EXPECT_EQ(TwoColumnRow(32, row[0], row[1]), want) << row[0];
  }
  std::string out;
  WriteAmountRow(out, 48, "TOTAL:", "$12.600");
  EXPECT_EQ(out, std::string(29, ' ') + "TOTAL:" + " " + std::string(5, ' ') + "$12.600\n");
  out.clear();
  WriteAmountRow(out, 32, "Descuento por cliente frecuente:", "-$1.000");
  EXPECT_EQ(out, "Descuento por cliente frecuente:\n" + std::string(25, ' ') + "-$1.000\n");
  // A label is never torn: the figure that leaves it too little room goes under it.
  out.clear();
  WriteAmountRow(out, 32, "Efectivo esperado:", "$1.234.567.890");
  EXPECT_EQ(out, std::string(14, ' ') + "Efectivo esperado:\n" + std::string(18, ' ') +
                     "$1.234.567.890\n");
  out.clear();
  WriteAmountRow(out, 32, "", "$5");
  EXPECT_EQ(out, std::string(19, ' ') + " " + std::string(10, ' ') + "$5\n");
  // A figure wider than its cell of 12 widens it, up to the widest amount there is.
  out.clear();
  WriteAmountRow(out, 32, "TOTAL:", "$1.000.000.000");
  EXPECT_EQ(out, std::string(11, ' ') + "TOTAL: $1.000.000.000\n");
  out.clear();
  WriteAmountRow(out, 32, "TOTAL:", "$92.233.720.368.547.758");
  EXPECT_EQ(out, "  TOTAL: $92.233.720.368.547.758\n");
}

TEST(TextFit, CentredLinesWrapInsteadOfBeingCut) {
  std::string out;
  WriteCenteredLine(out, "RES. EX. SII N° 80 DEL 22-08-2014", 32);
  EXPECT_EQ(out, "     RES. EX. SII N° 80 DEL\n" + std::string(11, ' ') + "22-08-2014\n");
  out.clear();
  WriteCenteredLine(out, "BOLETA ELECTRONICA", 32);
  EXPECT_EQ(out, std::string(7, ' ') + "BOLETA ELECTRONICA\n");
  out.clear();
  WriteCenteredLine(out, "   ", 32);
  EXPECT_EQ(out, "");
}

// An address breaks only after "/", "?", "&", "=" or "-", never in its scheme, host and port;
// its lines, joined, give it back. A run with no break point wider than the line is cut.
TEST(TextFit, AddressesBreakOnlyWhereTheyCanBeReadBack) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string url;
    int w;
    Lines want;
  };
  const std::string id = "0d9c2f1e-5b7a-4c3d-9e8f-1a2b3c4d5e6f";
  const Case cases[] = {
      {"http://127.0.0.1:3602/pos/receipt/" + id,
       32,
       {"http://127.0.0.1:3602/pos/", "receipt/0d9c2f1e-5b7a-4c3d-9e8f-", "1a2b3c4d5e6f"}},
      {"http://127.0.0.1:3602/pos/receipt/" + id,
       42,
       {"http://127.0.0.1:3602/pos/receipt/", "0d9c2f1e-5b7a-4c3d-9e8f-1a2b3c4d5e6f"}},
      {"http://127.0.0.1:3602/pos/receipt/" + id,
       48,
       {"http://127.0.0.1:3602/pos/receipt/0d9c2f1e-5b7a-", "4c3d-9e8f-1a2b3c4d5e6f"}},
      // A host with dashes stays whole; so does a query's name and value.
      {"https://caja-norte.heladeria-del-sur.cl/pos/receipt/v-1?copia=web&x=1",
       42,
       {"https://caja-norte.heladeria-del-sur.cl/", "pos/receipt/v-1?copia=web&x=1"}},
      // Wider than the line with no break point: cut as a last resort, still joined back.
      {"http://127.0.0.1:3602/abcdefghijklmnopqrstuvwxyz0123456789",
       32,
       {"http://127.0.0.1:3602/", "abcdefghijklmnopqrstuvwxyz012345", "6789"}},
      {"http://127.0.0.1:3602", 32, {"http://127.0.0.1:3602"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " @" + std::to_string(c.w));
    const Lines lines = WrapText(c.url, c.w);
    EXPECT_EQ(lines, c.want);
    std::string joined;
    for (const auto& l : lines) joined += l;
    EXPECT_EQ(joined, c.url);
  }
  // Beside its label when both fit, else under it at the margin.
  std::string out;
  WriteAddress(out, "Copia Web:", "http://127.0.0.1:80/pos/receipt/v-1", 48);
  EXPECT_EQ(out, "Copia Web: http://127.0.0.1:80/pos/receipt/v-1\n");
  out.clear();
  WriteAddress(out, "Copia Web:", "http://127.0.0.1:3602/pos/receipt/v-0001", 32);
  EXPECT_EQ(out, "Copia Web:\nhttp://127.0.0.1:3602/pos/\nreceipt/v-0001\n");
}

}  // namespace
}  // namespace pos::printing
