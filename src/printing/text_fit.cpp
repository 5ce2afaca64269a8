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

// The words of `s`, split at runs of white space; a no-break space joins two words into one.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t cp = text::DecodeRune(s.substr(i), len);
    if (text::IsSpace(cp) && cp != kNoBreak) {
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

bool IsBreakAfter(char c) {
  return c == '/' || c == '?' || c == '&' || c == '=' || c == '-';
}

// The runs of `word` up to and including each "/", "?", "&", "=" or "-" from `start` on.
void SplitAfterBreaks(std::string_view word, size_t start, std::vector<std::string_view>& pieces) {
  for (size_t i = start; i < word.size(); ++i) {
    if (IsBreakAfter(word[i]) || i + 1 == word.size()) {
      pieces.push_back(word.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
}

// The pieces of a word after which a line may end. An address's scheme, host and port stay one
// piece, so that it reads back, unless that piece is wider than the line.
std::vector<std::string_view> Pieces(std::string_view word) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  if (const size_t scheme = word.find("://"); scheme != std::string_view::npos) {
    const size_t path = word.find_first_of("/?#", scheme + 3);
    start = path == std::string_view::npos ? word.size() : path;
    pieces.push_back(word.substr(0, start));
  }
  SplitAfterBreaks(word, start, pieces);
  return pieces;
}

// The no-break spaces a layout put between words it keeps together print as blanks.
std::string Printed(std::string line) {
  for (size_t at = line.find(kNoBreakSpace); at != std::string::npos;
       at = line.find(kNoBreakSpace, at)) {
    line.replace(at, kNoBreakSpace.size(), " ");
  }
  return line;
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
  return WrapText(s, w, w);
}

std::vector<std::string> WrapText(std::string_view s, int first, int rest) {
  std::string_view trimmed = text::TrimSpace(s);
  if (trimmed.empty()) return {};
  if (first <= 0 || rest <= 0) return {Printed(std::string(trimmed))};
  std::vector<std::string> lines;
  std::string pending;
  auto width = [&] { return lines.empty() ? first : rest; };
  auto emit = [&] {
    lines.push_back(Printed(std::move(pending)));
    pending.clear();
  };
  for (const std::string& word : Words(trimmed)) {
    const int len = Length(word);
    if (pending.empty() && len <= width()) {
      pending = word;
      continue;
    }
    if (!pending.empty() && Length(pending) + 1 + len <= width()) {
      pending += ' ';
      pending += word;
      continue;
    }
    if (!pending.empty() && len <= rest) {  // whole on the next line
      emit();
      pending = word;
      continue;
    }
    // Longer than a line: broken after its break points, the first pieces on this line when
    // they fit it; a piece still wider than a line is cut, the last resort.
    std::string_view sep = pending.empty() ? "" : " ";
    std::vector<std::string_view> pieces = Pieces(word);
    for (size_t p = 0; p < pieces.size(); ++p) {
      std::string_view piece = pieces[p];
      if (Length(pending) + static_cast<int>(sep.size()) + Length(piece) <= width()) {
        pending += sep;
        pending += piece;
        sep = "";
        continue;
      }
      if (!pending.empty()) emit();
      sep = "";
      if (Length(piece) > width()) {
        // An address's host wider than the line breaks at its own break points first.
        std::vector<std::string_view> inner;
        SplitAfterBreaks(piece, 0, inner);
        if (inner.size() > 1) {
          pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(p));
          pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(p), inner.begin(),
                        inner.end());
          --p;
          continue;
        }
      }
      while (Length(piece) > width()) {
        std::string_view head = Prefix(piece, width());
        lines.push_back(Printed(std::string(head)));
        piece.remove_prefix(head.size());
      }
      pending = piece;
    }
  }
  if (!pending.empty()) emit();
  return lines;
}

void WriteWrappedLine(std::string& out, std::string_view s, int w, std::string_view indent) {
  const int room = w - Length(indent);
  const bool indented = !indent.empty() && room >= 1;
  std::vector<std::string> lines = WrapText(s, w, indented ? room : w);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && indented) out += indent;
    out += lines[i];
    out += '\n';
  }
}

void WriteAddress(std::string& out, std::string_view label, std::string_view url, int w) {
  if (w <= 0 || Length(label) + 1 + Length(url) <= w) {
    out += std::string(label) + " " + std::string(url) + "\n";
    return;
  }
  out += std::string(label) + "\n";
  for (const auto& line : WrapText(url, w)) out += line + "\n";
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

void WriteAmountRow(std::string& out, int w, std::string_view label, std::string_view value) {
  const int label_len = Length(label), value_len = Length(value);
  // The figure right in a cell of 12, wider when it is; the label right-aligned before it.
  int value_cell = std::max(12, value_len);
  if (w - 1 - value_cell < label_len) value_cell = std::max(value_len, w - 1 - label_len);
  const int cell = w - 1 - value_cell;
  if (text::TrimSpace(label).empty() && value_len <= w) {
    out += PadLeft(value, w);
    out += '\n';
    return;
  }
  if (label_len <= cell) {
    out += PadLeft(label, cell) + " " + PadLeft(value, value_cell) + "\n";
    return;
  }
  // A label is never torn: whole on its line, the figure right-aligned on the next.
  WriteOwnLines(out, label, w, true);
  WriteOwnLines(out, value, w, true);
}

}  // namespace pos::printing
