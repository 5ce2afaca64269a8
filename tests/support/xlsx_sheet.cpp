/*
 * Writes a workbook's bytes to a file in a temporary directory and reads it back with outside
 * programs run through a shell. One path unzips the XML members and picks the sheet's name, shared
 * strings and cells out of them with regular expressions. The other runs Python scripts and takes
 * their printed lines, as cells or as a list of faults. Each call writes its own copy, so no state
 * is shared and the calls can come in any order.
 */
#include "support/xlsx_sheet.h"

#include <array>
#include <cstdio>
#include <regex>
#include <utility>
#include <vector>

#include "base/files.h"
#include "support/temp_dir.h"

namespace pos::testing {

namespace {

// The standard output of a shell command.
std::string Run(const std::string& cmd) {
  std::string out;
  // The command goes through a shell, so paths and member names placed between single quotes must
  // hold no quote themselves. The exit status is dropped: a command that fails without printing
  // looks like an empty result.
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

std::string Unzip(const std::string& path, const std::string& member) {
  return Run("unzip -p '" + path + "' '" + member + "'");
}

std::string Unescape(std::string s) {
  // The ampersand comes last. The text "&amp;lt;" stands for "&lt;"; with ampersands first it
  // would be unescaped twice and end as "<".
  for (auto [from, to] :
       {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
      s.replace(at, std::string(from).size(), to);
      at += std::string(to).size();
    }
  }
  return s;
}

}  // namespace

std::string ReadXlsxMember(const std::string& bytes, const std::string& member) {
  TempDir dir("pos-xlsx");
  std::string path = dir.File("book.xlsx");
  if (!files::WriteAtomic(path, bytes)) return {};
  return Unzip(path, member);
}

std::map<std::string, ReaderCell> ReadWithSpreadsheetReader(const std::string& bytes) {
  std::map<std::string, ReaderCell> cells;
  TempDir dir("pos-xlsx");
  std::string path = dir.File("book.xlsx");
  if (!files::WriteAtomic(path, bytes)) return cells;
  // Debian's interpreter, where the setup installs the reader.
  std::string out =
      Run("/usr/bin/python3 '" POS_TEST_SUPPORT_DIR "/read_workbook.py' '" + path + "' 2>&1");
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    at = end + 1;
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
    // Error output is mixed into the same stream, so a line without three tabs, such as a
    // traceback's, is skipped. "A1\tn\tGeneral\t3" gives cell A1 with kind 'n', format "General"
    // and value "3".
    if (t1 == std::string::npos || t2 == std::string::npos || t3 == std::string::npos) continue;
    ReaderCell c;
    c.kind = line[t1 + 1];
    c.format = line.substr(t2 + 1, t3 - t2 - 1);
    c.value = line.substr(t3 + 1);
    cells[line.substr(0, t1)] = std::move(c);
  }
  return cells;
}

std::string XlsxXmlFaults(const std::string& bytes) {
  TempDir dir("pos-xlsx");
  std::string path = dir.File("book.xlsx");
  if (!files::WriteAtomic(path, bytes)) return "the workbook could not be written to " + path;
  return Run("/usr/bin/python3 '" POS_TEST_SUPPORT_DIR "/check_workbook_xml.py' '" + path +
             "' 2>&1");
}

XlsxSheet ReadXlsxSheet(const std::string& bytes) {
  XlsxSheet sheet;
  std::smatch m;
  std::string wb = ReadXlsxMember(bytes, "xl/workbook.xml");
  if (std::regex_search(wb, m, std::regex(R"re(<sheet name="([^"]*)")re")))
    sheet.name = Unescape(m[1]);
  std::vector<std::string> shared;
  std::string ss = ReadXlsxMember(bytes, "xl/sharedStrings.xml");
  std::regex si(R"(<si><t[^>]*>([^<]*)</t></si>)");
  for (auto it = std::sregex_iterator(ss.begin(), ss.end(), si); it != std::sregex_iterator();
       ++it) {
    shared.push_back(Unescape((*it)[1]));
  }
  std::string xml = ReadXlsxMember(bytes, "xl/worksheets/sheet1.xml");
  // Matches an empty cell closed at once or one holding a <v>. A cell with inline text fits
  // neither form and is left to the second pass below.
  std::regex cell(R"re(<c r="([A-Z]+[0-9]+)"([^>]*?)(?:/>|><v>([^<]*)</v></c>))re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator();
       ++it) {
    std::string attrs = (*it)[2];
    std::string v = (*it)[3];
    if (!(*it)[3].matched) continue;  // styled empty cell
    if (attrs.find("t=\"s\"") != std::string::npos) {
      // The value of a shared cell is a position in the string table, counted from 0; one past the
      // end reads as "?".
      size_t index = std::stoul(v);
      sheet.cells[(*it)[1]] = index < shared.size() ? shared[index] : "?";
    } else {
      sheet.cells[(*it)[1]] = "n:" + v;
    }
  }
  // A sheet written row by row holds its texts in the cells themselves.
  std::regex inline_cell(
      R"re(<c r="([A-Z]+[0-9]+)"[^>]*t="inlineStr"[^>]*><is><t[^>]*>([^<]*)</t></is></c>)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), inline_cell);
       it != std::sregex_iterator(); ++it) {
    sheet.cells[(*it)[1]] = Unescape((*it)[2]);
  }
  return sheet;
}

}  // namespace pos::testing
