/*
 * Reads, measures, cuts and rewrites UTF-8 text held in plain byte strings. Work on characters
 * goes through DecodeRune, either in an index loop or through ForEachRune, which adds whether the
 * bytes were valid; AppendRune turns code points back into bytes. Work that looks for ASCII
 * characters or whole substrings stays on bytes, because no byte of a multi-byte character is
 * below 0x80. Functions that return a string_view point into the caller's text, which must outlive
 * the result. No function keeps state between calls.
 */
#include "base/text.h"

#include <unicode/uchar.h>

namespace pos::text {

// The lead byte fixes the length and each continuation byte adds six bits: "ñ" is C3 B1, so (0x03
// << 6) | 0x31 gives U+00F1 with len 2.
char32_t DecodeRune(std::string_view s, size_t& len) {
  if (s.empty()) {
    len = 0;
    return kRuneError;
  }
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  // Set before any check, so that every failure below reports one byte and a caller's loop still
  // advances and tries again at the next byte.
  len = 1;
  if (c0 < 0x80) return c0;
  // The bounds test comes first, so a sequence cut off by the end of the text is an error and not
  // a read past it.
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // C0 and C1 could only begin two-byte spellings of ASCII, so the range starts at C2.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return kRuneError;
    len = 2;
    return (char32_t(c0 & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return kRuneError;
    char32_t cp = (char32_t(c0 & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // Refuses code points that fit in two bytes and UTF-16 surrogates. len is still 1 here, so ED
    // A0 80 comes out as three errors, one per byte.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return kRuneError;
    len = 3;
    return cp;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return kRuneError;
    char32_t cp = (char32_t(c0 & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                  (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    // F0 can begin a needlessly long form and F4 can reach past U+10FFFF; the lead byte alone
    // rules out neither.
    if (cp < 0x10000 || cp > 0x10FFFF) return kRuneError;
    len = 4;
    return cp;
  }
  return kRuneError;
}

void AppendRune(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so they are written as U+FFFD and the
  // output stays valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kRuneError;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {
// Calls f(cp, len, valid) for each code point.
template <class F>
void ForEachRune(std::string_view s, F f) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    char32_t cp = DecodeRune(s.substr(i), len);
    // A U+FFFD really present in the text takes three bytes (EF BF BD); the same value with len 1
    // can only be a decoding error.
    bool valid = !(cp == kRuneError && len == 1);
    f(cp, len, valid, i);
    i += len;
  }
}

// Invalid bytes bypass `m` and become U+FFFD. The result may be longer or shorter than the input,
// so the reserve is just a first guess.
template <class Map>
std::string MapRunes(std::string_view s, Map m) {
  std::string out;
  out.reserve(s.size());
  ForEachRune(s, [&](char32_t cp, size_t, bool valid, size_t) {
    AppendRune(out, valid ? m(cp) : kRuneError);
  });
  return out;
}
}  // namespace

bool IsValidUTF8(std::string_view s) {
  bool ok = true;
  ForEachRune(s, [&](char32_t, size_t, bool valid, size_t) { ok = ok && valid; });
  return ok;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  ForEachRune(s, [&](char32_t, size_t len, bool valid, size_t i) {
    if (valid)
      out.append(s.substr(i, len));
    else
      AppendRune(out, kRuneError);
  });
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  ForEachRune(s, [&](char32_t, size_t, bool, size_t) { ++n; });
  return n;
}

// An invalid byte counts as one code point, as in RuneCount, so the two agree on any text.
std::string_view TruncateRunes(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    size_t len;
    DecodeRune(s.substr(i), len);
    i += len;
    ++count;
  }
  return s.substr(0, i);
}

std::string_view CutUTF8(std::string_view s, size_t max_bytes) {
  // Besides the quick answer, this guarantees that s[max_bytes], the first byte left out, exists
  // for the loop below.
  if (s.size() <= max_bytes) return s;
  // With "añ" (61 C3 B1) and max_bytes 2, s[2] is a continuation byte, so end moves back to 1,
  // where the lead byte C3 stops it, and "a" remains.
  size_t end = max_bytes;
  // Back to the start of the character the cut would split (at most three bytes: longer runs
  // of continuation bytes are not one character).
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++i) {
    --end;
  }
  return s.substr(0, end);
}

std::string_view CutUTF16(std::string_view s, size_t max_units) {
  size_t end = 0, units = 0;
  while (end < s.size()) {
    size_t len;
    const char32_t cp = DecodeRune(s.substr(end), len);
    const size_t need = cp > 0xFFFF ? 2 : 1;
    // A character needing two units does not go into one remaining unit: "a" followed by an emoji,
    // with max_units 2, needs 3 and is cut to "a".
    if (units + need > max_units) break;
    units += need;
    end += len;
  }
  return s.substr(0, end);
}

std::string DropControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  ForEachRune(s, [&](char32_t cp, size_t len, bool valid, size_t at) {
    // Tests the code point and not its bytes: U+0085 (C2 85) goes, while "Å" (C3 85) stays
    // although it holds the same second byte.
    if (valid && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) return;
    out.append(s.substr(at, len));
  });
  return out;
}

std::string OneLine(std::string_view s, size_t max_runes) {
  std::string line;
  line.reserve(s.size());
  bool blank = false;
  ForEachRune(s, [&](char32_t cp, size_t, bool valid, size_t) {
    if (valid && (IsSpace(cp) || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) {
      // A blank is only noted here and written when a later character follows, so trailing blanks
      // vanish; with nothing written yet it is not even noted, which drops leading ones.
      blank = !line.empty();
      return;
    }
    if (blank) line += ' ';
    blank = false;
    AppendRune(line, valid ? cp : kRuneError);
  });
  if (RuneCount(line) <= max_runes) return line;
  // Without this, max_runes - 1 below would wrap round to the largest size_t.
  if (max_runes == 0) return {};
  // One place is kept for the ellipsis. "ab cd" with max_runes 4 is cut to "ab ", loses its blank
  // and becomes "ab…".
  std::string out(TruncateRunes(line, max_runes - 1));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\u2026";
}

bool IsSpace(char32_t cp) {
  switch (cp) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len;
    char32_t cp = DecodeRune(s.substr(start), len);
    if (!IsSpace(cp) || (cp == kRuneError && len == 1)) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    size_t len;
    char32_t cp = DecodeRune(s.substr(b, end - b), len);
    // The code point must end exactly at `end`. In "a", blank, stray byte 80, the step back lands
    // on the blank, which decodes to one byte of the two, so trimming stops and both stay.
    if (b + len != end || !IsSpace(cp)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::string Trim(std::string_view s) {
  return std::string(TrimSpace(s));
}

std::string ToLower(std::string_view s) {
  return MapRunes(s, [](char32_t cp) { return static_cast<char32_t>(u_tolower(cp)); });
}

// A letter whose capital takes several characters stays as it is, such as "ß".
std::string ToUpper(std::string_view s) {
  return MapRunes(s, [](char32_t cp) { return static_cast<char32_t>(u_toupper(cp)); });
}

// Bytes from 0x80 up are outside A-Z, so multi-byte characters pass unchanged and "Ñ" keeps its
// case.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Each text has its own index because equal letters may differ in size: the Kelvin sign (three
  // bytes) folds to "k" (one).
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la, lb;
    char32_t ca = DecodeRune(a.substr(i), la);
    char32_t cb = DecodeRune(b.substr(j), lb);
    if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT))
      return false;
    i += la;
    j += lb;
  }
  // Both must be used up, or "ab" would equal "abc".
  return i == a.size() && j == b.size();
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t cp = DecodeRune(s.substr(i), len);
    // For an invalid byte cp is U+FFFD, so the \xNN form has to be made from the raw byte.
    unsigned char b = static_cast<unsigned char>(s[i]);
    if ((cp == kRuneError && len == 1) || cp < 0x20 || cp == 0x7f) {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          out += "\\x";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      // Whatever was escaped above is a single byte: an ASCII control or one invalid byte.
      i += 1;
      continue;
    }
    if (cp == '"' || cp == '\\') out += '\\';
    out.append(s.substr(i, len));
    i += len;
  }
  out += '"';
  return out;
}

bool HasPrefix(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool HasSuffix(std::string_view s, std::string_view p) {
  // The size test must come first: with a longer suffix the subtraction would wrap and substr
  // would throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator is found at every position without moving `start`, so the loop below would
  // not end.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, p - start));
    // A separator at the very end leaves start at s.size(), which substr accepts, so "a," gives
    // "a" and an empty piece.
    start = p + sep.size();
  }
}

std::vector<std::string> SplitList(std::string_view s) {
  std::vector<std::string> out;
  for (auto& piece : Split(s, ",")) {
    auto t = TrimSpace(piece);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` would match without advancing, as in Split.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(from, start);
    if (p == std::string_view::npos) break;
    out.append(s.substr(start, p - start));
    out.append(to);
    // The search goes on in the input after the match, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    start = p + from.size();
  }
  out.append(s.substr(start));
  return out;
}

// Works on bytes, so "ñ" becomes "%C3%B1". The unsigned loop variable keeps both kHex indexes
// within 0 to 15.
std::string PercentEncode(std::string_view s, bool (*keep)(unsigned char c)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool IsURLUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

std::string EscapePathSegment(std::string_view s) {
  return PercentEncode(s, IsURLUnreserved);
}

std::string HTMLEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string GroupDigits(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  size_t first = digits.size() % 3;
  // The first group takes the digits left over: 1234567 starts with "1" and gives 1.234.567. For
  // 123456 nothing is left over, and without this line the result would start with a dot.
  if (first == 0) first = 3;
  grouped.append(digits, 0, first);
  for (size_t i = first; i < digits.size(); i += 3) {
    grouped += '.';
    grouped.append(digits, i, 3);
  }
  return grouped;
}

}  // namespace pos::text
