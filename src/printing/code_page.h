#pragma once
// The character set a ticket is printed in. Thermal printers commonly start in an old PC code
// page, where UTF-8 accents print as two wrong symbols and push the columns out of line; for a
// code page the document opens with ESC t n and its text is transcoded, one byte per character,
// so the layouts' column counts (code points) stay the printed ones. Pure functions of their
// arguments; thread-safe.
#include <string>
#include <string_view>

namespace pos::printing {

// `printing.encoding`, trimmed and lower-cased: "utf-8" (also blank or unknown: the document as
// laid out), "cp858", "cp850", "cp437" or "cp1252".
inline constexpr std::string_view kEncodingUTF8 = "utf-8";
bool IsKnownEncoding(std::string_view encoding);

// The table of a code page; null for UTF-8, blank and unknown encodings (every character).
struct CodePage;
const CodePage* FindCodePage(std::string_view encoding);
// Whether the page prints `cp` as a character of its own; always for a null page.
bool Holds(const CodePage* page, char32_t cp);

// The document for the printer: unchanged for UTF-8; otherwise ESC t n for the page, then the
// document with each UTF-8 character as the page's byte. The layouts write their texts through
// the paper's line writer (paper_writer.h), which takes each as PaperText prints it, so every
// character has its byte; one that has none, or a stray byte, prints "?". Bytes below 0x80 pass
// unchanged and raster images (GS v 0) are copied whole, so the layouts' own printer commands
// survive.
std::string EncodeForPrinter(std::string_view document, std::string_view encoding);

}  // namespace pos::printing
