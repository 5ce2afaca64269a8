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

// The trimmed text in lines of at most w code points, broken at runs of white space; a word
// longer than w is split at w. A blank text gives no lines; w of 0 or less gives the trimmed
// text whole.
std::vector<std::string> WrapText(std::string_view s, int w);
// Wraps at w; the first line as it is, later ones re-wrapped to fit behind `indent` (without
// the indent when it leaves no room).
void WriteWrappedLine(std::string& out, std::string_view s, int w, std::string_view indent);

// An address in lines of at most w code points that, joined, give it back: broken only after
// "/", "?", "&", "=" or "-", never inside its scheme, host and port; a piece wider than w with
// no such point is cut at w, the last resort. w of 0 or less gives the address whole.
std::vector<std::string> WrapURL(std::string_view url, int w);
// `label`, a blank and `url` on one line when they fit w; else the label on a line of its own
// and the address under it at the margin (WrapURL), so that it reads and types back whole.
void WriteAddress(std::string& out, std::string_view label, std::string_view url, int w);

// `s` on lines of its own: whole when it fits w, else wrapped at w; each line right-aligned
// when `right`.
void WriteOwnLines(std::string& out, std::string_view s, int w, bool right);

// Label left in a cell of max(10, w − 19), a blank, the value right in a cell of 18, one line.
// Neither is ever cut: when one is wider than its cell, the label is followed by the value at
// the right edge if both fit in w, else the value goes right-aligned on a line of its own under
// the label (each wrapped at w when longer).
std::string TwoColumnRow(int w, std::string_view label, std::string_view value);
// The label wrapped in a right-aligned cell of max(12, w − 13), a blank and the value right in a
// cell of 12 on the last label line. A value wider than 12 widens its cell at the label's
// expense, or, when less than 6 columns would be left to the label, goes right-aligned on a
// line of its own.
void WriteAmountRow(std::string& out, int w, std::string_view label, std::string_view value);

}  // namespace pos::printing
