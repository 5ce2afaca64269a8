#pragma once
// Text rules shared by every layer: UTF-8 decoding, trimming, per-code-point case folding.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pos::text {

constexpr char32_t kRuneError = 0xFFFD;

// Decodes one code point at the start of `s`; invalid or short input gives kRuneError with
// len 1 (len 0 for empty input).
char32_t DecodeRune(std::string_view s, size_t& len);
void AppendRune(std::string& out, char32_t cp);
bool IsValidUTF8(std::string_view s);
// Invalid bytes become U+FFFD (one per invalid byte).
std::string ToValidUTF8(std::string_view s);
size_t RuneCount(std::string_view s);
// The first `n` code points.
std::string_view TruncateRunes(std::string_view s, size_t n);
// The longest start of `s` of at most `max_bytes` bytes that splits no character (bodies of
// peers quoted in error texts and events).
std::string_view CutUTF8(std::string_view s, size_t max_bytes);
// The longest start of `s` of at most `max_units` UTF-16 code units, as spreadsheets count
// characters (one beyond U+FFFF counts two; an invalid byte, one), splitting no character.
std::string_view CutUTF16(std::string_view s, size_t max_units);

// `s` without its control characters (U+0000-U+001F, U+007F-U+009F); invalid bytes stay.
std::string DropControls(std::string_view s);

// A peer's words as one line of a screen: every run of white space and control characters
// becomes one space, the ends are trimmed, invalid bytes become U+FFFD, and a text of more than
// `max_runes` code points keeps its start, ending in "…" (max_runes of them in all).
std::string OneLine(std::string_view s, size_t max_runes);

// White space as Unicode defines it (ASCII space, \t \n \v \f \r, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool IsSpace(char32_t cp);
std::string_view TrimSpace(std::string_view s);
std::string Trim(std::string_view s);  // owning form of TrimSpace

// Lower/upper case one code point at a time (no multi-character mappings); invalid bytes become
// U+FFFD.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// A-Z only, as SQLite's lower() does.
std::string AsciiLower(std::string_view s);
// Case-insensitive equality under simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

// The text in double quotes as error messages show outside input: quotes and backslashes
// escaped, \n \r \t and \a \b \f \v by name, other control bytes and invalid UTF-8 as \xNN.
std::string Quote(std::string_view s);
// Every byte for which `keep` is false as "%XX" (upper-case hexadecimal).
std::string PercentEncode(std::string_view s, bool (*keep)(unsigned char c));
// The unreserved characters of a URL: A-Z a-z 0-9 - _ . ~
bool IsURLUnreserved(unsigned char c);
// One URL path segment: every byte outside the unreserved characters percent-escaped, "/"
// included.
std::string EscapePathSegment(std::string_view s);
// Text placed into HTML: & < > " ' become &amp; &lt; &gt; &#34; &#39;.
std::string HTMLEscape(std::string_view s);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view part);
// Splits on every occurrence of `sep`; an empty input gives one empty piece.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
// Comma lists of stored records: split on commas, trim each, drop empty entries.
std::vector<std::string> SplitList(std::string_view s);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// `n` in decimal with a dot between groups of three digits, as Chilean texts write numbers:
// 10.000.000.
std::string GroupDigits(uint64_t n);

}  // namespace pos::text
