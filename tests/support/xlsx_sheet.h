#pragma once
// A written workbook read back from its XML (through `unzip -p`): the first sheet's name and
// each cell with a value, as text, numbers marked "n:" in front ("n:3"), so tests compare what
// the file really holds rather than what the writer was asked.
#include <map>
#include <string>

namespace pos::testing {

struct XlsxSheet {
  std::string name;
  std::map<std::string, std::string> cells;  // "A1" -> "Historico de ventas" / "n:2"
};

XlsxSheet ReadXlsxSheet(const std::string& bytes);
// A cell as a real spreadsheet reader (openpyxl) sees it.
struct ReaderCell {
  char kind = 's';     // 'n' number, 'd' date or time, 's' text
  std::string format;  // the number format ("General" when none)
  std::string value;   // a number as written, a date or time in ISO form, or the text
};
// The first sheet's cells with a value, read by openpyxl; empty when the reader fails.
std::map<std::string, ReaderCell> ReadWithSpreadsheetReader(const std::string& bytes);

// What a strict XML parser finds wrong with the workbook: one line for each XML member that is
// not well-formed (the member and the parser's words), or the reason the file could not be
// opened; empty when every member is well-formed.
std::string XlsxXmlFaults(const std::string& bytes);

// The raw XML of one member of the workbook ("xl/worksheets/sheet1.xml").
std::string ReadXlsxMember(const std::string& bytes, const std::string& member);

}  // namespace pos::testing
