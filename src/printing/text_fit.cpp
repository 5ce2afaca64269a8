#include "printing/text_fit.h"

#include <algorithm>

#include "base/text.h"

namespace pos::printing {

namespace {

int Length(std::string_view s) {
  return static_cast<int>(text::RuneCount(s));
}

std::string_view Prefix(std::string_view s, int n) {
  return text::TruncateRunes(s, static_cast<size_t>(std::max(n, 0)));
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t cp = text::DecodeRune(s.substr(i), len);
    if (text::IsSpace(cp)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(s.substr(i, len));
    }
    i += len;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::string Fit(std::string_view s, int w) {
  if (w <= 0) return "";
  if (Length(s) <= w) return std::string(s);
  if (w > 2) return std::string(Prefix(s, w - 2)) + "..";
  return std::string(Prefix(s, w));
}

std::string PadRight(std::string_view s, int w) {
  std::string out = Fit(s, w);
  out.append(static_cast<size_t>(std::max(0, w - Length(out))), ' ');
  return out;
}

std::string PadLeft(std::string_view s, int w) {
  std::string fitted = Fit(s, w);
  return std::string(static_cast<size_t>(std::max(0, w - Length(fitted))), ' ') + fitted;
}

std::string Center(std::string_view s, int w) {
  int len = Length(s);
  if (len < w) return std::string(static_cast<size_t>((w - len) / 2), ' ') + std::string(s);
  return Fit(s, w);
}

void WriteCenteredLine(std::string& out, std::string_view s, int w) {
  if (text::TrimSpace(s).empty()) return;
  if (w <= 0 || Length(s) <= w) {
    out += Center(s, w);
    out += '\n';
    return;
  }
  // Cut, an address or a resolution would lose its number: wrapped, each piece centred.
  for (const auto& piece : WrapText(s, w)) {
    out += Center(piece, w);
    out += '\n';
  }
}

std::vector<std::string> WrapText(std::string_view s, int w) {
  std::string_view trimmed = text::TrimSpace(s);
  if (trimmed.empty()) return {};
  if (w <= 0) return {std::string(trimmed)};
  std::vector<std::string> lines;
  std::string pending;
  for (std::string word : Words(trimmed)) {
    while (Length(word) > w) {
      if (!pending.empty()) lines.push_back(std::move(pending));
      pending.clear();
      std::string_view head = Prefix(word, w);
      lines.emplace_back(head);
      word.erase(0, head.size());
    }
    if (pending.empty()) {
      pending = std::move(word);
    } else if (Length(pending) + 1 + Length(word) > w) {
      lines.push_back(std::move(pending));
      pending = std::move(word);
    } else {
      pending += ' ';
      pending += word;
    }
  }
  if (!pending.empty()) lines.push_back(std::move(pending));
  return lines;
}

void WriteWrappedLine(std::string& out, std::string_view s, int w, std::string_view indent) {
  std::vector<std::string> lines = WrapText(s, w);
  const int room = w - Length(indent);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 || indent.empty()) {
      out += lines[i];
      out += '\n';
      continue;
    }
    const bool fits = room >= 1;
    for (const auto& piece : WrapText(lines[i], fits ? room : w)) {
      if (fits) out += indent;
      out += piece;
      out += '\n';
    }
  }
}

namespace {

bool IsURLBreak(char c) {
  return c == '/' || c == '?' || c == '&' || c == '=' || c == '-';
}

// The address in pieces that may end a line: its scheme, host and port as one, then each run
// up to and including a break character.
std::vector<std::string_view> URLPieces(std::string_view url) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    const size_t path = url.find_first_of("/?#", scheme + 3);
    start = path == std::string_view::npos ? url.size() : path;
    pieces.push_back(url.substr(0, start));
  }
  for (size_t i = start; i < url.size(); ++i) {
    if (IsURLBreak(url[i]) || i + 1 == url.size()) {
      pieces.push_back(url.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  return pieces;
}

}  // namespace

std::vector<std::string> WrapURL(std::string_view url, int w) {
  if (url.empty()) return {};
  if (w <= 0) return {std::string(url)};
  std::vector<std::string> lines;
  std::string pending;
  for (std::string_view piece : URLPieces(url)) {
    if (!pending.empty() && Length(pending) + Length(piece) > w) {
      lines.push_back(std::move(pending));
      pending.clear();
    }
    pending.append(piece);
    while (Length(pending) > w) {  // no break point within the line: cut, as a last resort
      std::string_view head = Prefix(pending, w);
      lines.emplace_back(head);
      pending.erase(0, head.size());
    }
  }
  if (!pending.empty()) lines.push_back(std::move(pending));
  return lines;
}

void WriteAddress(std::string& out, std::string_view label, std::string_view url, int w) {
  if (w <= 0 || Length(label) + 1 + Length(url) <= w) {
    out += std::string(label) + " " + std::string(url) + "\n";
    return;
  }
  out += std::string(label) + "\n";
  for (const auto& line : WrapURL(url, w)) out += line + "\n";
}

void WriteOwnLines(std::string& out, std::string_view s, int w, bool right) {
  std::vector<std::string> pieces =
      Length(s) <= w ? std::vector<std::string>{std::string(s)} : WrapText(s, w);
  if (pieces.empty()) pieces.emplace_back();
  for (const auto& piece : pieces) {
    out += right ? PadLeft(piece, w) : piece;
    out += '\n';
  }
}

std::string TwoColumnRow(int w, std::string_view label, std::string_view value) {
  const int cell = std::max(10, w - 19);
  const int label_len = Length(label), value_len = Length(value);
  if (label_len <= cell && value_len <= 18) {
    return PadRight(label, cell) + " " + PadLeft(value, 18) + "\n";
  }
  // Nothing is cut: the label takes what the value leaves of the line, or the value moves to
  // a line of its own under the label.
  if (label_len + 1 + value_len <= w) {
    return std::string(label) + std::string(static_cast<size_t>(w - label_len - value_len), ' ') +
           std::string(value) + "\n";
  }
  std::string out;
  WriteOwnLines(out, label, w, false);
  if (!text::TrimSpace(value).empty()) WriteOwnLines(out, value, w, true);
  return out;
}

namespace {

void WriteAmountCells(std::string& out, int cell, int value_cell, std::string_view label,
                      std::string_view value) {
  std::vector<std::string> lines = WrapText(label, cell);
  if (lines.empty()) lines.emplace_back();
  for (size_t i = 0; i < lines.size(); ++i) {
    out += PadLeft(lines[i], cell);
    out += ' ';
    out += PadLeft(i + 1 == lines.size() ? value : std::string_view(), value_cell);
    out += '\n';
  }
}

}  // namespace

void WriteAmountRow(std::string& out, int w, std::string_view label, std::string_view value) {
  const int value_len = Length(value);
  if (value_len <= 12) {
    WriteAmountCells(out, std::max(12, w - 13), 12, label, value);
    return;
  }
  // A figure wider than its cell widens it, taking from the label's cell; when too little is
  // left for the label, the figure goes on a line of its own.
  const int cell = w - 1 - value_len;
  if (cell >= 6) {
    WriteAmountCells(out, cell, value_len, label, value);
    return;
  }
  for (const auto& line : WrapText(label, w)) {
    out += PadLeft(line, w);
    out += '\n';
  }
  WriteOwnLines(out, value, w, true);
}

}  // namespace pos::printing
