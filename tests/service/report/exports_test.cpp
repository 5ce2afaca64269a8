/*
 * Checks how the product and bars reports become downloads, from the file name and extension to
 * the JSON bytes and the workbook cells. Most tests load a report from the fixture's store, render
 * it with one fixed moment of generation, and compare either the JSON text or the cells read back
 * from the workbook. Two tests drive the cell writer directly with awkward texts, and another
 * scans the sources so that workbooks keep coming from that writer alone. A change in layout, key
 * order or number format therefore shows up here as a failed comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <regex>

#include "base/files.h"
#include "report_fixture.h"
#include "service/report/exports.h"
#include "service/report/workbook.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"
#include "support/xlsx_sheet.h"

namespace pos::report {
namespace {

using testing::ReportFixture;

// A fixed offset of four hours behind UTC keeps the expected output independent of the machine's
// time zone. The same moment appears in the JSON as 2024-05-31T18:05:09-04:00 and in the workbook
// as 45443.75357638889, where 18:05:09 is 65109 of the day's 86400 seconds, or 0.75357638889.
Time Moment() {
  return Time::FromCivil({2024, 5, 31, 18, 5, 9, 0}, -4 * 3600, "-04");
}

// The workbook read back from its XML: sheet name and each cell as text ("n:" before numbers).
pos::testing::XlsxSheet ReadBack(const std::string& bytes) {
  return pos::testing::ReadXlsxSheet(bytes);
}

TEST(ReportExports, FileNamesAndFormats) {
  // The dates lose their dashes. The product file name also carries the grouping, which the bars
  // file name does not have.
  EXPECT_EQ(ProductReportFilename("2024-05-01", "2024-05-31", "day", "xlsx"),
            "productos_vendidos_day_20240501_20240531.xlsx");
  EXPECT_EQ(BarsReportFilename("2024-05-01", "2024-05-31", "json"),
            "barras_vendidas_20240501_20240531.json");
  // Quotes and backslashes inside the name are escaped with a backslash, so a quote cannot end the
  // header value early.
  EXPECT_EQ(AttachmentDisposition("a\"b\\c.json"), "attachment; filename=\"a\\\"b\\\\c.json\"");
  // Letter case is ignored but blanks are not trimmed, so " json" falls through to xlsx like "csv"
  // and the empty text do.
  for (auto f : {"json", "JSON", "Json"}) EXPECT_EQ(ExportExtension(f), "json") << f;
  for (auto f : {"xlsx", "csv", " json", "", "json "}) EXPECT_EQ(ExportExtension(f), "xlsx") << f;
}

TEST(ReportExports, ProductJsonBytes) {
  ReportFixture f;
  auto rep = LoadProductReport(f.store(), "category", ReportFixture::Period());
  // Compared byte for byte, final line break included. Top-level and "totales" keys go in
  // alphabetical order, while the keys of a row keep the order of its columns. Amounts are held in
  // hundredths: 9200 is written "$92", and the first share is 6000 / 9200, or 65.2%. The "boletas"
  // add up to 6 although the period has 3 sales, since a sale counts in each category it touches;
  // do not expect them to match a total.
  EXPECT_EQ(ProductReportJSON("category", ReportFixture::Period(), rep, Moment()),
            R"({
  "agrupacion": "category",
  "agrupacion_label": "Por categoría",
  "desde": "2024-05-05",
  "detalle": [
    {
      "categoria": "Helados",
      "boletas": 2,
      "cantidad": 6,
      "subtotal": "$60",
      "descuento": "$0",
      "total": "$60",
      "porcentaje": 65.21739130434783,
      "porcentaje_texto": "65.2%"
    },
    {
      "categoria": "Bebidas",
      "boletas": 2,
      "cantidad": 3,
      "subtotal": "$18",
      "descuento": "$0",
      "total": "$18",
      "porcentaje": 19.565217391304348,
      "porcentaje_texto": "19.6%"
    },
    {
      "categoria": "Sin categoría",
      "boletas": 2,
      "cantidad": 2,
      "subtotal": "$15",
      "descuento": "$1",
      "total": "$14",
      "porcentaje": 15.217391304347828,
      "porcentaje_texto": "15.2%"
    }
  ],
  "filas": 3,
  "generado": "2024-05-31T18:05:09-04:00",
  "hasta": "2024-05-08",
  "totales": {
    "cantidad": 11,
    "descuento": "$1",
    "subtotal": "$93",
    "total": "$92",
    "total_centavos": 9200
  }
}
)");
}

TEST(ReportExports, ProductJsonEscapesAndEmptyLists) {
  ReportFixture f;
  SalesScope s1{"2024-05-05", "2024-05-05", "", ""};
  auto detail =
      ProductReportJSON("detail", s1, LoadProductReport(f.store(), "detail", s1), Moment());
  // The raw string keeps its backslashes, so this looks for the written escapes of <, & and > and
  // not for the characters themselves.
  EXPECT_NE(detail.find(R"("producto": "Huérfano \u003c\u0026\u003e")"), std::string::npos)
      << detail;
  // Detail rows stand for one line of a sale: they name the sale and have no ticket count.
  EXPECT_EQ(detail.find("boletas"), std::string::npos);
  EXPECT_NE(detail.find(R"("venta_id": "S1")"), std::string::npos);

  // A whole share is written without a decimal point.
  SalesScope s3{"2024-05-08", "2024-05-08", "", "T2"};
  auto day = ProductReportJSON("day", s3, LoadProductReport(f.store(), "day", s3), Moment());
  // The comma right after 100 is what proves the point, because "100.0," would not match.
  EXPECT_NE(day.find("\"porcentaje\": 100,"), std::string::npos) << day;

  SalesScope none{"2023-01-01", "2023-01-01", "", ""};
  auto product =
      ProductReportJSON("product", none, LoadProductReport(f.store(), "product", none), Moment());
  // An empty product report writes null where an empty category report writes []. Both forms are
  // pinned, so sharing one code path between the groupings must keep the difference.
  EXPECT_NE(product.find("\"detalle\": null,"), std::string::npos) << product;
  EXPECT_NE(product.find("\"filas\": 0,"), std::string::npos);
  auto category =
      ProductReportJSON("category", none, LoadProductReport(f.store(), "category", none), Moment());
  EXPECT_NE(category.find("\"detalle\": [],"), std::string::npos) << category;
}

TEST(ReportExports, BarsJsonBytes) {
  ReportFixture f;
  auto rep = LoadBarsReport(f.store(), ReportFixture::Period());
  // Half bars become bars by halving: 15 gives 7.5, 10 gives "5" with no decimal, and the sum of
  // 25 gives 12.5.
  EXPECT_EQ(BarsReportJSON(ReportFixture::Period(), rep, Moment()), R"({
  "desde": "2024-05-05",
  "detalle": [
    {
      "producto": "Maxi Vaso",
      "sku": "M1",
      "categoria": "Helados",
      "unidades": 3,
      "medias_barras": 15,
      "barras": "7.5 barras"
    },
    {
      "producto": "Cono Original",
      "sku": "C1",
      "categoria": "Helados",
      "unidades": 3,
      "medias_barras": 10,
      "barras": "5 barras"
    }
  ],
  "generado": "2024-05-31T18:05:09-04:00",
  "hasta": "2024-05-08",
  "totales": {
    "barras": "12.5 barras",
    "medias_barras": 25,
    "productos": 2,
    "unidades": 6
  }
}
)");
  SalesScope none{"2023-01-01", "2023-01-01", "", ""};
  auto empty = BarsReportJSON(none, LoadBarsReport(f.store(), none), Moment());
  // No rows give [] here, unlike the product grouping of the other report, and the zero total is
  // still written out.
  EXPECT_NE(empty.find("\"detalle\": [],"), std::string::npos) << empty;
  EXPECT_NE(empty.find("\"barras\": \"0 barras\""), std::string::npos);
}

TEST(ReportExports, ProductWorkbookCells) {
  ReportFixture f;
  auto rep = LoadProductReport(f.store(), "detail", ReportFixture::Period());
  auto bytes = ProductReportXlsx("detail", ReportFixture::Period(), rep, Moment());
  ASSERT_TRUE(bytes) << bytes.error().Message();
  auto s = ReadBack(*bytes);
  EXPECT_EQ(s.name, "Productos vendidos");
  // The title is in row 1, the details in rows 2 to 4, the headings in row 6 and the data from row
  // 7, so seven detail lines put the total in row 14. Dates are day serials and times are
  // fractions of a day: 45417 is 2024-05-05 and 0.38541667 is 09:15. Money is in whole units here,
  // 92 for the 9200 hundredths of the JSON, and a share of 1 shows as 100.0%.
  std::map<std::string, std::string> want = {{"A1", "Detalle de productos vendidos"},
                                             {"A2", "Agrupación"},
                                             {"B2", "Detalle por línea"},
                                             {"A3", "Período"},
                                             {"B3", "2024-05-05 a 2024-05-08"},
                                             {"B4", "n:45443.75357638889"},
                                             {"A6", "Fecha"},
                                             {"F6", "Categoría"},
                                             {"K6", "%"},
                                             {"A7", "n:45417"},
                                             {"B7", "n:0.3854166666666667"},
                                             {"C7", "n:1"},
                                             {"D7", "Cono Original"},
                                             {"G7", "n:2"},
                                             {"J7", "n:20"},
                                             {"D8", "Huérfano <&>"},
                                             {"F8", "Sin categoría"},
                                             {"A14", "TOTAL"},
                                             {"G14", "n:11"},
                                             {"H14", "n:93"},
                                             {"I14", "n:1"},
                                             {"J14", "n:92"},
                                             {"K14", "n:1"}};
  // A missing cell reads as empty text, so it fails the comparison with its reference shown.
  for (const auto& [ref, text] : want) EXPECT_EQ(s.cells[ref], text) << ref;
  // Money, shares, dates and times are numbers that show as the screens write them.
  std::string styles = pos::testing::ReadXlsxMember(*bytes, "xl/styles.xml");
  // The style sheet is searched as raw XML, which is why the quotes are written as entities. The
  // second part of the money format puts the minus before the sign, as in -$1.
  for (const char* code : {"&quot;$&quot;#,##0;-&quot;$&quot;#,##0", "0.0%", "dd/mm/yyyy",
                           "hh:mm:ss", "dd/mm/yyyy hh:mm:ss"}) {
    EXPECT_NE(styles.find(std::string("formatCode=\"") + code + "\""), std::string::npos)
        << code << "\n"
        << styles;
  }
  // Indexing the map creates an entry, so count says something just for references not looked up
  // before. Neither of these two is in the table above.
  EXPECT_EQ(s.cells.count("B14"), 0u);
  EXPECT_EQ(s.cells.count("A5"), 0u);
}

TEST(ReportExports, ProductWorkbookTotalsPerGrouping) {
  ReportFixture f;
  SalesScope none{"2023-01-01", "2023-01-01", "", ""};
  // With no data rows the total moves up to row 7. The units column shifts with the number of
  // descriptive columns; the share stands four columns to its right (E to I, C to G, D to H) and
  // the sales count one to its left.
  struct Case {
    std::string group, units_cell, pct_cell, sales_col_total;
  } cases[] = {{"product", "E7", "I7", "D7"},
               {"category", "C7", "G7", "B7"},
               {"day", "C7", "G7", "B7"},
               {"sale", "D7", "H7", "C7"}};
  for (const auto& c : cases) {
    auto bytes =
        ProductReportXlsx(c.group, none, LoadProductReport(f.store(), c.group, none), Moment());
    ASSERT_TRUE(bytes);
    auto s = ReadBack(*bytes);
    EXPECT_EQ(s.cells["A7"], "TOTAL") << c.group;
    EXPECT_EQ(s.cells[c.units_cell], "n:0") << c.group;
    EXPECT_EQ(s.cells[c.pct_cell], "n:1") << c.group;  // 100.0% even with a zero grand total
    // The total row leaves the sales count out altogether instead of writing a zero. The lookups
    // above never touch this reference, so count is still meaningful.
    EXPECT_EQ(s.cells.count(c.sales_col_total), 0u) << c.group;
  }
}

// A spreadsheet cell holds 32.767 UTF-16 code units: every text written fits, a longer one
// keeping its start and ending in "…", so one long name never breaks a download.
TEST(ReportExports, ATextPastWhatACellHoldsIsCutEndingInAnEllipsis) {
  const std::string kEllipsis = "\xE2\x80\xA6";
  const std::string kCone = "\xF0\x9F\x8D\xA6";  // beyond U+FFFF: two code units
  std::string enyes;                             // 65.534 bytes, 32.767 code units: it fits
  for (int i = 0; i < 32767; ++i) enyes += "\xC3\xB1";
  // Lengths count UTF-16 units. 32768 letters are one too many, so 32766 stay and the ellipsis
  // makes 32767. In the last case 32765 letters, two units of emoji and "b" also make 32768; room
  // for 32766 would cut the emoji in half, so it goes entirely and the result is 32766 units long.
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"exactly full", std::string(32767, 'a'), std::string(32767, 'a')},
      {"one over", std::string(32768, 'a'), std::string(32766, 'a') + kEllipsis},
      {"two-byte letters that fit", enyes, enyes},
      {"a wide character never split", std::string(32765, 'a') + kCone + "b",
       std::string(32765, 'a') + kEllipsis},
  };
  SheetWriter sheet("Largo");
  // Rows and columns count from zero in the writer, so case i is read back from cell A(i+1).
  for (size_t i = 0; i < std::size(cases); ++i) sheet.Text(static_cast<int>(i), 0, cases[i].text);
  auto bytes = sheet.Finish();
  ASSERT_TRUE(bytes) << bytes.error().Message();
  // Read as a spreadsheet reader reads it (the XML reader here is for short cells).
  auto cells = pos::testing::ReadWithSpreadsheetReader(*bytes);
  ASSERT_FALSE(cells.empty()) << "the reader could not open it";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& got = cells["A" + std::to_string(i + 1)].value;
    // The length is compared first because it gives a readable failure. The text itself goes
    // through a plain true or false check, which keeps 32767 characters out of the log.
    EXPECT_EQ(got.size(), cases[i].want.size()) << cases[i].name;
    EXPECT_TRUE(got == cases[i].want) << cases[i].name;
  }
}

// Bytes an earlier build or a hand edit left in the store, and what a cell keeps of each: the
// workbook stays well-formed XML whichever way its rows are written.
TEST(ReportExports, ACellLeavesOutWhatXMLCannotHold) {
  // Just the offending bytes go, not the sequence they began: without its ESC, "[2J" stays as
  // ordinary text. Literals with a NUL inside need their explicit length, or they would end there.
  // A hex escape swallows any hex digits that follow, so keep a blank or another letter after it
  // when adding a case. The last case has 32768 units before cleaning and 32767 after, so it
  // passes uncut only if the cleaning comes before the length limit.
  struct Case {
    std::string name, text, kept;
  } cases[] = {
      {"a screen escape, a surrogate and a Latin-1 byte", "Sur\xed\xa0\x80 \x1b[2J Caf\xe9",
       "Sur [2J Caf"},
      {"a SKU with a Latin-1 byte", "X\xe9Z", "XZ"},
      {"NUL inside", std::string("Pan\0Amasado", 11), "PanAmasado"},
      {"a drawer pulse", std::string("Helado\x1bp\x00\x19\xfa", 11), "Heladop"},
      {"DEL and C1", "a\x7f b\xc2\x85 c\xc2\x9b", "a b c"},
      {"noncharacters U+FFFE and U+FFFF", "a\xef\xbf\xbe b\xef\xbf\xbf", "a b"},
      {"a cut sequence at the end", "Caf\xc3", "Caf"},
      {"a lone continuation byte", "\x80Ok", "Ok"},
      {"an overlong slash", "\xc0\xafx", "x"},
      {"past U+10FFFF", "\xf4\x90\x80\x80y", "y"},
      {"nothing but controls", std::string("\x1b\x00\x07", 3), ""},
      {"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
      {"letters and emoji stay", "ñandú ☕ 🍦 €", "ñandú ☕ 🍦 €"},
      {"full once the control is out", std::string(20000, 'a') + "\x1b" + std::string(12767, 'b'),
       std::string(20000, 'a') + std::string(12767, 'b')},
  };
  // Both ways of storing the texts run through the same cases, since cleaning done in just one of
  // them would go unnoticed in the other.
  for (auto memory : {SheetWriter::Memory::kWhole, SheetWriter::Memory::kConstant}) {
    SCOPED_TRACE(memory == SheetWriter::Memory::kWhole ? "shared strings" : "row by row");
    SheetWriter sheet("Restos");
    for (size_t i = 0; i < std::size(cases); ++i) {
      sheet.Text(static_cast<int>(i), 0, cases[i].text);
      // A date cell that cannot be read as a date falls back to its text, and that path must drop
      // the same bytes as a plain text cell. Column B therefore expects what column A does.
      sheet.Write(static_cast<int>(i), 1, Cell::Date(cases[i].text));  // a text that is no date
    }
    auto bytes = sheet.Finish();
    ASSERT_TRUE(bytes) << bytes.error().Message();
    // The result lists the faults found, so empty text means well-formed XML. This looks at the
    // stored XML itself, apart from what the reader below makes of it.
    EXPECT_EQ(pos::testing::XlsxXmlFaults(*bytes), "");
    // Read as a spreadsheet reader reads it, which shows tabs and line feeds as blanks.
    auto cells = pos::testing::ReadWithSpreadsheetReader(*bytes);
    ASSERT_FALSE(cells.empty()) << "the reader could not open it";
    for (size_t i = 0; i < std::size(cases); ++i) {
      // A copy, so the table is unchanged when the second memory mode goes through it.
      std::string kept = cases[i].kept;
      std::replace(kept.begin(), kept.end(), '\t', ' ');
      std::replace(kept.begin(), kept.end(), '\n', ' ');
      for (const char* col : {"A", "B"}) {
        // A cell that is absent reads as empty text, which is also what the case of nothing but
        // controls expects.
        const std::string& got = cells[col + std::to_string(i + 1)].value;
        EXPECT_TRUE(got == kept) << cases[i].name << " in " << col << ": " << got.substr(0, 80);
      }
    }
  }
}

// Every workbook the server writes is written by the one cell writer: no other source uses the
// spreadsheet library, so no download can skip what the cell writer leaves out.
TEST(ReportExports, OnlyTheCellWriterWritesWorkbooks) {
  // The whole list is compared, so the test fails when a second source mentions one of these words
  // and also when the writer moves to another path.
  EXPECT_EQ(
      pos::testing::SourcesMentioning({"xlsxwriter.h", "worksheet_write", "workbook_new", "lxw_"}),
      std::vector<std::string>{"src/service/report/workbook.cpp"});
}

TEST(ReportExports, BarsWorkbookCells) {
  ReportFixture f;
  auto bytes = BarsReportXlsx(ReportFixture::Period(),
                              LoadBarsReport(f.store(), ReportFixture::Period()), Moment());
  ASSERT_TRUE(bytes);
  auto s = ReadBack(*bytes);
  EXPECT_EQ(s.name, "Barras vendidas");
  // Row 4 holds the overall bars here, not the time of generation as in the product workbook. Two
  // products fill rows 7 and 8, so the total is in row 9. Bars are written as text and half bars
  // as a number beside them, so column F is the one a spreadsheet can add up: 15 and 10 make 25.
  std::map<std::string, std::string> want = {{"A1", "Barras vendidas por producto"},
                                             {"B2", "2024-05-05 a 2024-05-08"},
                                             {"A4", "Total barras"},
                                             {"B4", "12.5 barras"},
                                             {"F6", "Medias barras"},
                                             {"A7", "Maxi Vaso"},
                                             {"D7", "n:3"},
                                             {"E7", "7.5 barras"},
                                             {"F7", "n:15"},
                                             {"A9", "TOTAL"},
                                             {"D9", "n:6"},
                                             {"E9", "12.5 barras"},
                                             {"F9", "n:25"}};
  for (const auto& [ref, text] : want) EXPECT_EQ(s.cells[ref], text) << ref;
}

}  // namespace
}  // namespace pos::report
