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

std::string Unzip(const std::string& path, const std::string& member) {
  std::string cmd = "unzip -p '" + path + "' '" + member + "'";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

std::string Unescape(std::string s) {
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
  std::regex cell(R"re(<c r="([A-Z]+[0-9]+)"([^>]*?)(?:/>|><v>([^<]*)</v></c>))re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator();
       ++it) {
    std::string attrs = (*it)[2];
    std::string v = (*it)[3];
    if (!(*it)[3].matched) continue;  // styled empty cell
    if (attrs.find("t=\"s\"") != std::string::npos) {
      size_t index = std::stoul(v);
      sheet.cells[(*it)[1]] = index < shared.size() ? shared[index] : "?";
    } else {
      sheet.cells[(*it)[1]] = "n:" + v;
    }
  }
  return sheet;
}

}  // namespace pos::testing
