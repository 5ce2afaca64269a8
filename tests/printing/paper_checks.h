#pragma once
// What a person reads on a printed ticket, worked out from the bytes a printer gets, without the
// layout code: the printer commands are taken out (character table, alignment, raster images,
// cut, drawer pulse), the text is read in the job's character table, and the checks a shop
// makes are answered: does every line fit the paper, is every amount there whole, does the
// amount column of the lines table add up. Header-only, for the unit and the process tests.
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace pos::printing::paper {

// The Spanish letters and signs of a ticket, as the printer's PC tables hold them (cp850 and
// cp858 agree on all of them; cp437 on all but "×", which it lacks).
inline const std::map<unsigned char, std::string>& PCTableLetters() {
  static const std::map<unsigned char, std::string> letters = {
      {0xa0, "á"}, {0x82, "é"}, {0xa1, "í"}, {0xa2, "ó"}, {0xa3, "ú"}, {0xa4, "ñ"}, {0xa5, "Ñ"},
      {0x81, "ü"}, {0xad, "¡"}, {0xa8, "¿"}, {0xf8, "°"}, {0xb5, "Á"}, {0x90, "É"}, {0xd6, "Í"},
      {0xe0, "Ó"}, {0xe9, "Ú"}, {0xa7, "º"}, {0xa6, "ª"}, {0x9e, "×"}};
  return letters;
}

// The text of one job as printed: printer commands removed, PC-table bytes (after ESC t n)
// read as UTF-8. An unknown high byte reads as "?".
inline std::string JobText(std::string_view job) {
  std::string out;
  bool pc_table = false;
  for (size_t i = 0; i < job.size();) {
    const unsigned char c = static_cast<unsigned char>(job[i]);
    if (c == 0x1b && i + 1 < job.size()) {
      const char op = job[i + 1];
      if (op == 't' && i + 2 < job.size()) {
        pc_table = true;  // every table a shop uses is a PC one here
        i += 3;
      } else if (op == 'a' || op == '!' || op == 'E' || op == 'd') {
        i += 3;
      } else if (op == 'p') {
        i += 5;
      } else if (op == '@') {
        i += 2;
      } else {
        i += 2;
      }
      continue;
    }
    if (c == 0x1d && i + 1 < job.size()) {
      const char op = job[i + 1];
      if (op == 'v' && i + 7 < job.size() && job[i + 2] == '0') {
        const size_t bytes_per_row =
            static_cast<unsigned char>(job[i + 4]) + 256u * static_cast<unsigned char>(job[i + 5]);
        const size_t rows =
            static_cast<unsigned char>(job[i + 6]) + 256u * static_cast<unsigned char>(job[i + 7]);
        i += 8 + bytes_per_row * rows;
      } else if (op == 'V') {
        // GS V m, with a feed count for the feed-and-cut forms (m of 65 or 66).
        const unsigned char m = i + 2 < job.size() ? static_cast<unsigned char>(job[i + 2]) : 0;
        i += (m == 65 || m == 66) ? 4 : 3;
      } else {
        i += 3;
      }
      continue;
    }
    if (pc_table && c >= 0x80) {
      auto it = PCTableLetters().find(c);
      out += it == PCTableLetters().end() ? "?" : it->second;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

inline std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Characters as the printer counts them: UTF-8 code points.
inline int Width(std::string_view line) {
  int n = 0;
  for (unsigned char c : line) n += (c & 0xc0) != 0x80;
  return n;
}

// The lines wider than `columns`, with their widths (empty when every line fits).
inline std::string LinesPastTheEdge(const std::vector<std::string>& lines, int columns) {
  std::string out;
  for (const auto& l : lines) {
    if (Width(l) > columns) out += std::to_string(Width(l)) + ": " + l + "\n";
  }
  return out;
}

// Whether `amount` ("$1.247.500", "-$1.410", "250") appears whole on some line: not as a part of
// a longer figure, nor cut with "..".
inline bool ShowsWhole(const std::vector<std::string>& lines, const std::string& amount) {
  const std::string escaped =
      std::regex_replace(amount, std::regex(R"([.$^\\+*?()\[\]{}|-])"), R"(\$&)");
  const std::regex whole("(^|[^0-9.$-])" + escaped + "($|[^0-9.])");
  for (const auto& l : lines) {
    if (std::regex_search(l, whole)) return true;
  }
  return false;
}

// Pesos of a "$12.600" or "-$1.410" text.
inline int64_t PesosOf(std::string s) {
  const bool negative = !s.empty() && s[0] == '-';
  int64_t v = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// The lines table of a receipt: the rows between the "Producto" header and the next rule.
inline std::vector<std::string> TableRows(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  bool in_table = false;
  for (const auto& l : lines) {
    if (!in_table) {
      in_table = l.rfind("Producto", 0) == 0;
      continue;
    }
    if (!l.empty() && l.find_first_not_of('-') == std::string::npos) break;
    rows.push_back(l);
  }
  return rows;
}

// The amount column of the lines table added up: the figure that ends a row, unless the row
// is a "quantity x price" line (a total too wide to share its line) or a note.
inline int64_t AmountColumnSum(const std::vector<std::string>& lines) {
  static const std::regex last_amount(R"((^|\s)(-?\$[0-9.]+)$)");
  int64_t sum = 0;
  for (const auto& row : TableRows(lines)) {
    std::smatch m;
    if (row.find(" x $") != std::string::npos || row.rfind(">", 0) == 0) continue;
    if (std::regex_search(row, m, last_amount)) sum += PesosOf(m[2].str());
  }
  return sum;
}

// The figure of the amount row `label` ("TOTAL:"), or -1 without one.
inline int64_t AmountOf(const std::vector<std::string>& lines, const std::string& label) {
  static const std::regex row(R"(^\s*(\S.*?:)\s+(-?\$[0-9.]+)$)");
  for (const auto& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, row) && m[1].str() == label) return PesosOf(m[2].str());
  }
  return -1;
}

// The jobs on a standard-output stream of printer jobs ("[printer:NAME]\n" then the document),
// with their printer names.
inline std::vector<std::pair<std::string, std::string>> Jobs(std::string_view stream) {
  std::vector<std::pair<std::string, std::string>> jobs;
  constexpr std::string_view kHead = "[printer:";
  size_t at = stream.find(kHead);
  while (at != std::string_view::npos) {
    const size_t name_end = stream.find("]\n", at);
    if (name_end == std::string_view::npos) break;
    const size_t body = name_end + 2;
    size_t next = stream.find(kHead, body);
    jobs.emplace_back(
        std::string(stream.substr(at + kHead.size(), name_end - at - kHead.size())),
        std::string(stream.substr(
            body, next == std::string_view::npos ? std::string_view::npos : next - body)));
    at = next;
  }
  return jobs;
}

}  // namespace pos::printing::paper
