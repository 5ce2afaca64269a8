#pragma once
// Fitting text into the fixed columns of a thermal ticket. Widths count code points, never
// bytes; every line ends with a single line feed. Shared by every layout of the package.
#include <string>
#include <string_view>
#include <vector>

namespace pos::printing {

// At most w code points: a longer text keeps its first w − 2 and gains ".." (first w when w is
// 2 or less); w of 0 or less gives "".
std::string Fit(std::string_view s, int w);
std::string PadRight(std::string_view s, int w);  // fitted, blanks after
std::string PadLeft(std::string_view s, int w);   // blanks before, fitted
// Shorter texts get ⌊(w − length) / 2⌋ blanks in front and none behind; longer ones are fitted.
std::string Center(std::string_view s, int w);
// The centred text and a line feed; nothing for a blank text. A text longer than w is wrapped,
// each piece centred, never cut.
void WriteCenteredLine(std::string& out, std::string_view s, int w);

// Joins two words that the wrap keeps on one line ("2x" and a name); printed as a blank.
inline constexpr char32_t kNoBreak = 0xA0;
inline constexpr std::string_view kNoBreakSpace = "\u00A0";

// The one wrapping rule of every layout: the trimmed text in lines of at most w code points,
// broken at runs of white space; inside a word only after "/", "?", "&", "=" or "-" (never in
// an address's scheme, host and port), and only when the word does not fit a line of its own;
// a word with no such point that is longer than a line is cut, the last resort. A word that
// fits a line is never broken. A blank text gives no lines; w of 0 or less gives the trimmed
// text whole.
std::vector<std::string> WrapText(std::string_view s, int w);
// The same with the first line `first` wide and the later ones `rest`.
std::vector<std::string> WrapText(std::string_view s, int first, int rest);
// Wraps at w, the later lines at w less the indent and behind it (at w and without the indent
// when it leaves no room).
void WriteWrappedLine(std::string& out, std::string_view s, int w, std::string_view indent);

// `label`, a blank and `url` on one line when they fit w; else the label on a line of its own
// and the address under it at the margin, wrapped as above, so that it reads and types back
// whole.
void WriteAddress(std::string& out, std::string_view label, std::string_view url, int w);

// `s` on lines of its own: whole when it fits w, else wrapped at w; each line right-aligned
// when `right`.
void WriteOwnLines(std::string& out, std::string_view s, int w, bool right);

// Label left in a cell of max(10, w − 19), a blank, the value right in a cell of 18, one line.
// Neither is ever cut: when one is wider than its cell, the label is followed by the value at
// the right edge if both fit in w, else the value goes right-aligned on a line of its own under
// the label (each wrapped at w when longer).
std::string TwoColumnRow(int w, std::string_view label, std::string_view value);
// The label right-aligned in a cell of max(12, w − 13), a blank and the value right in a cell of
// 12. A value wider than 12 widens its cell at the label's expense; a label that the line then
// cannot hold whole goes right-aligned on a line of its own and the value under it, right-aligned:
// a label is never torn.
void WriteAmountRow(std::string& out, int w, std::string_view label, std::string_view value);

}  // namespace pos::printing
