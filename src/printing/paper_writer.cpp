/*
 * Builds one document by appending to out_. Text passes through PaperText with the writer's
 * encoding first, and only then do the layout functions measure it against w_ columns, so widths
 * are counted on what will print. Command skips both steps. Nothing is sent from here: Document
 * hands over the finished bytes.
 */
#include "printing/paper_writer.h"

#include <algorithm>

#include "base/text.h"
#include "config/config.h"
#include "printing/paper_text.h"
#include "printing/printer.h"
#include "printing/text_fit.h"

namespace pos::printing {

PaperWriter::PaperWriter(int columns, std::string_view encoding)
    : w_(columns), encoding_(encoding) {}

PaperWriter::PaperWriter(const config::Config* cfg)
    : PaperWriter(PaperColumnsFor(cfg), PaperEncoding(cfg)) {}

std::string PaperWriter::Text(std::string_view s) const {
  return PaperText(s, encoding_);
}

// A text made only of dropped characters is blank too: "☕" becomes "" and gives true.
bool PaperWriter::Blank(std::string_view s) const {
  return text::TrimSpace(Text(s)).empty();
}

std::vector<std::string> PaperWriter::Wrap(std::string_view s, int first, int rest) const {
  return WrapText(Text(s), first, rest);
}

void PaperWriter::Centered(std::string_view s) {
  WriteCenteredLine(out_, Text(s), w_);
}

void PaperWriter::Wrapped(std::string_view s, std::string_view indent) {
  WriteWrappedLine(out_, Text(s), w_, Text(indent));
}

void PaperWriter::Marked(std::string_view mark, std::string_view s, std::string_view indent) {
  // Joined after each part is cleaned: the join would print as a plain blank, and wrap, if it
  // went through the text path.
  const std::string joined =
      Text(mark) + std::string(kNoBreakSpace) + std::string(text::TrimSpace(Text(s)));
  WriteWrappedLine(out_, joined, w_, Text(indent));
}

void PaperWriter::TwoColumns(std::string_view label, std::string_view value) {
  out_ += TwoColumnRow(w_, Text(label), Text(value));
}

void PaperWriter::AmountRow(std::string_view label, std::string_view value) {
  WriteAmountRow(out_, w_, Text(label), Text(value));
}

void PaperWriter::Address(std::string_view label, std::string_view url) {
  WriteAddress(out_, Text(label), Text(url), w_);
}

void PaperWriter::OwnLines(std::string_view s, bool right) {
  WriteOwnLines(out_, Text(s), w_, right);
}

// The line feed is added after Text, which turns line breaks into blanks, so one call gives one
// line. Nothing is wrapped here.
void PaperWriter::Line(std::string_view s) {
  out_ += Text(s);
  out_ += '\n';
}

void PaperWriter::Rule(char c) {
  // Clamped at zero because a negative width cast to size_t would ask for an enormous string.
  Line(std::string(static_cast<size_t>(std::max(w_, 0)), c));
}

void PaperWriter::Feed(int lines) {
  out_.append(static_cast<size_t>(std::max(lines, 0)), '\n');
}

void PaperWriter::Command(std::string_view bytes) {
  out_ += bytes;
}

}  // namespace pos::printing
