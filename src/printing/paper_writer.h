#pragma once
// The paper's line writer: the one way a layout puts a document together. Every text a layout
// hands it (stored names and notes, settings, a terminal's voucher lines, the layout's own
// labels) is taken as PaperText prints it in the job's table before a column is counted, so no
// stored byte can make the printer act or push a line past the paper's edge, and no layout has
// to remember to clean what it prints. Printer commands (the stamp's raster image, alignment)
// go in through Command, byte for byte: the only way anything but text reaches the paper.
// One writer per document; not for several threads at once.
#include <string>
#include <string_view>
#include <vector>

namespace pos::config {
struct Config;
}

namespace pos::printing {

class PaperWriter {
 public:
  PaperWriter(int columns, std::string_view encoding);
  // The paper's columns and table of `cfg` (PaperColumnsFor, PaperEncoding).
  explicit PaperWriter(const config::Config* cfg);

  int Columns() const { return w_; }

  // `s` as this paper prints it, for a layout that weighs a text before writing it; what it
  // then writes comes out the same.
  std::string Text(std::string_view s) const;
  // Whether `s` leaves anything on the paper, blanks included.
  bool Prints(std::string_view s) const { return !Text(s).empty(); }
  // Whether `s` prints nothing but blanks, if anything.
  bool Blank(std::string_view s) const;
  // `s` printed in lines of `first`, then `rest` columns (WrapText), for a layout that places
  // the pieces itself and writes them with Line.
  std::vector<std::string> Wrap(std::string_view s, int first, int rest) const;

  // The rules of text_fit.h on the printed texts.
  void Centered(std::string_view s);
  void Wrapped(std::string_view s, std::string_view indent = "");
  // `mark` kept on one line with the start of `s` ("+ Manjar", ">> Sin maní"); the later lines
  // behind `indent`. The mark prints even when `s` is blank.
  void Marked(std::string_view mark, std::string_view s, std::string_view indent);
  void TwoColumns(std::string_view label, std::string_view value);
  void AmountRow(std::string_view label, std::string_view value);
  void Address(std::string_view label, std::string_view url);
  void OwnLines(std::string_view s, bool right);
  // One line as the layout built it (a table row of pieces from Wrap), then a line feed.
  void Line(std::string_view s);
  // A line of the paper's width of `c`.
  void Rule(char c);
  void Feed(int lines = 1);

  // Printer command bytes, sent as they are.
  void Command(std::string_view bytes);

  const std::string& Document() const { return out_; }

 private:
  int w_;
  std::string encoding_;
  std::string out_;
};

}  // namespace pos::printing
