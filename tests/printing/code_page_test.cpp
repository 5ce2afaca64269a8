// The printer's character set: UTF-8 as laid out, or a PC code page opened with ESC t n, one byte
// a character, control sequences and raster images untouched.
#include "printing/code_page.h"
#include "printing/paper_text.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <sstream>

#include "printing/receipt_fixtures.h"

namespace pos::printing {
namespace {

using namespace test_support;
using namespace std::string_literals;

TEST(CodePage, TextIsTranscodedOneByteACharacter) {
  const std::string text = "Débito ¡Gracias! Ñandú año 3° ×";
  struct Case {
    const char* encoding;
    std::string want;
  };
  const Case cases[] = {
      {"cp858", std::string("\x1bt\x13") + "D\x82"
                                           "bito \xad"
                                           "Gracias! \xa5"
                                           "and\xa3 a\xa4o 3\xf8 \x9e"},
      {" CP850 ", std::string("\x1bt\x02") + "D\x82"
                                             "bito \xad"
                                             "Gracias! \xa5"
                                             "and\xa3 a\xa4o 3\xf8 \x9e"},
      {"cp437", std::string("\x1bt\x00", 3) +
                    "D\x82"
                    "bito \xad"
                    "Gracias! \xa5"
                    "and\xa3 a\xa4o 3\xf8 ?"},  // laid out without PaperText
      {"cp1252", std::string("\x1bt\x10") + "D\xe9"
                                            "bito \xa1"
                                            "Gracias! \xd1"
                                            "and\xfa a\xf1o 3\xb0 \xd7"},
      {"utf-8", text},
      {"", text},
      {"ebcdic", text},  // unknown: printed as laid out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_EQ(EncodeForPrinter(text, c.encoding), c.want);
  }
}

// What a text becomes on paper, table by table: itself, ICU's stand-in, or nothing; never a
// "?" it did not hold, and never a control character.
TEST(PaperText, EachCharacterIsItselfAStandInOrLeftOut) {
  struct Case {
    std::string in;
    std::string cp437, cp850, cp1252, utf8;
  };
  const Case cases[] = {
      {"Őrs", "Ors", "Ors", "Ors", "Őrs"},
      {"“Hola” – ‘sí’", "\"Hola\" - 'sí'", "\"Hola\" - 'sí'", "“Hola” – ‘sí’", "“Hola” – ‘sí’"},
      {"Papas Fritas® Grandes™", "Papas Fritas(R) GrandesTM", "Papas Fritas® GrandesTM",
       "Papas Fritas® Grandes™", "Papas Fritas® Grandes™"},
      {"Agua Søndergaard", "Agua Sondergaard", "Agua Søndergaard", "Agua Søndergaard",
       "Agua Søndergaard"},
      {"Café ☕ Espresso", "Café Espresso", "Café Espresso", "Café Espresso", "Café Espresso"},
      {"Kids 🍦 Frutilla 👍🏽", "Kids Frutilla", "Kids Frutilla", "Kids Frutilla",
       "Kids Frutilla"},
      {"漢字", "", "", "", "漢字"},
      {"Cafe\u0301", "Café", "Café", "Café", "Café"},  // composed: one column
      {"a\xff"
       "b\xc3",
       "ab", "ab", "ab", "ab"},  // stray bytes of broken UTF-8
      {"Caj\x1bp\x00\x19\xfa"s + "a\x1dV\x42\x00\x7f\u0085\u009b1\t2\n3"s, "Cajpa\x1dVB", "", "",
       ""},
      {"Caja\u00a0uno\u2009dos\u200b", "Caja uno dos", "Caja uno dos", "Caja uno dos",
       "Caja uno dos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.in.starts_with("Caj\x1b")) {
      for (const char* table : {"cp437", "cp850", "cp1252", "utf-8"}) {
        EXPECT_EQ(PaperText(c.in, table), "CajpaVB 1 2 3") << table;
      }
      continue;
    }
    EXPECT_EQ(PaperText(c.in, "cp437"), c.cp437);
    EXPECT_EQ(PaperText(c.in, "cp850"), c.cp850);
    EXPECT_EQ(PaperText(c.in, "cp858"), c.cp850);
    EXPECT_EQ(PaperText(c.in, "cp1252"), c.cp1252);
    EXPECT_EQ(PaperText(c.in, "utf-8"), c.utf8);
  }
}

// A job's text as the printer's own table reads it, by the converters of the ICU library (not
// this package's tables).
std::string ReadInTable(std::string_view bytes, const char* table) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(table, &err);
  EXPECT_TRUE(U_SUCCESS(err)) << table;
  if (!U_SUCCESS(err)) return "";
  UChar wide[256];
  const int32_t n =
      ucnv_toUChars(conv, wide, 256, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  ucnv_close(conv);
  char utf8[1024];
  int32_t len = 0;
  u_strToUTF8(utf8, sizeof utf8, &len, wide, n, &err);
  EXPECT_TRUE(U_SUCCESS(err)) << table;
  return std::string(utf8, static_cast<size_t>(len));
}

// Every character the layouts print has a stand-in in every table: read back in the printer's
// table it is itself, its stand-in or nothing, never a "?" the text did not hold.
TEST(CodePage, EveryCharacterTheLayoutsPrintHasAStandInInEveryTable) {
  const std::pair<std::string, std::string> characters[] = {
      {"×", "*"}, {"°", "o"}, {"º", "o"},   {"ª", "a"}, {"ñ", "n"},  {"Ñ", "N"},
      {"á", "a"}, {"é", "e"}, {"í", "i"},   {"ó", "o"}, {"ú", "u"},  {"Á", "A"},
      {"É", "E"}, {"Í", "I"}, {"Ó", "O"},   {"Ú", "U"}, {"ü", "u"},  {"¿", "¿"},
      {"¡", "¡"}, {"€", ""},  {"—", "-"},   {"–", "-"}, {"“", "\""}, {"”", "\""},
      {"‘", "'"}, {"’", "'"}, {"…", "..."}, {"•", ""},  {"✓", ""},
  };
  const std::pair<const char*, const char*> tables[] = {
      {"cp437", "ibm-437"}, {"cp850", "ibm-850"}, {"cp858", "ibm-858"}, {"cp1252", "windows-1252"}};
  for (const auto& [encoding, table] : tables) {
    for (const auto& [c, stand_in] : characters) {
      SCOPED_TRACE(std::string(encoding) + " " + c);
      const std::string job = EncodeForPrinter(PaperText(c, encoding), encoding);
      const std::string read = ReadInTable(job.substr(3), table);
      EXPECT_TRUE(read == c || read == stand_in) << read;
    }
  }
  // The multiplication sign of a factored line, where the table lacks it and where it has it.
  auto printed = [](const char* encoding, const char* table) {
    const std::string text = PaperText("Cantidad: 1.5 × $1.200", encoding);
    return ReadInTable(EncodeForPrinter(text, encoding).substr(3), table);
  };
  EXPECT_EQ(printed("cp437", "ibm-437"), "Cantidad: 1.5 * $1.200");
  EXPECT_EQ(printed("cp858", "ibm-858"), "Cantidad: 1.5 × $1.200");
}

TEST(CodePage, RasterImagesAndControlBytesPassWhole) {
  // A raster of two rows of one byte holding 0xC3 0xA9 ("é" if it were text) must stay dots.
  const std::string raster("\x1d\x76\x30\x00\x01\x00\x02\x00\xc3\xa9", 10);
  const std::string align_left("\n\x1b\x61\x00", 4);
  const std::string doc = std::string("\x1b\x61\x01") + raster + align_left + "é";
  EXPECT_EQ(EncodeForPrinter(doc, "cp858"),
            std::string("\x1bt\x13\x1b\x61\x01") + raster + align_left + "\x82");
  // A raster cut short by the end of the document is copied as it is.
  const std::string cut("\x1d\x76\x30\x00\x05\x00\x05\x00\xc3", 9);
  EXPECT_EQ(EncodeForPrinter(cut, "cp850"), std::string("\x1bt\x02") + cut);
}

// Column fitting counts characters, so with a code page every line is exactly as wide as the
// paper: accents no longer push the columns out of line.
TEST(CodePage, AReceiptInACodePageKeepsItsColumns) {
  config::Config cfg = ShopConfig(80);
  cfg.printing.encoding = "cp858";
  domain::Sale sale;
  sale.id = "v-1";
  sale.folio_number = 9;
  sale.created_at = SaleTime();
  sale.items = {Line("Crème brûlée ñandú con azúcar extra", 1, 2500)};
  sale.subtotal = Pesos(2500);
  std::ostringstream out;
  Printer printer([&] { return std::make_shared<const config::Config>(cfg); },
                  std::make_shared<StdoutRawPrinter>(out));
  ASSERT_TRUE(printer.PrintReceipt(Receipt(cfg, sale, {Pay("debit", 2500, "AUT 1")})));
  const std::string job = out.str();
  const std::string head = "[printer:Caja-Termica]\n\x1bt\x13";
  ASSERT_TRUE(job.starts_with(head));
  EXPECT_NE(job.find("D\x82"
                     "bito"),
            std::string::npos);
  EXPECT_EQ(job.find("é"), std::string::npos);  // no UTF-8 left
  std::istringstream lines(job.substr(head.size()));
  std::string utf8_lines =
      FormatReceiptFor(&cfg, Receipt(cfg, sale, {Pay("debit", 2500, "AUT 1")}));
  std::istringstream expected(utf8_lines);
  std::string printed, laid_out;
  while (std::getline(expected, laid_out)) {
    ASSERT_TRUE(std::getline(lines, printed));
    size_t chars = 0;
    for (unsigned char ch : laid_out) chars += (ch & 0xC0) != 0x80;
    EXPECT_EQ(printed.size(), chars) << laid_out;
  }
}

}  // namespace
}  // namespace pos::printing
