// The paper's line writer: whatever bytes a text holds, every way of writing it leaves on the
// paper only what prints, at 32, 42 and 48 columns and in every character table, while the
// printer commands a layout sends go through as they are.
#include "printing/paper_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "printing/job_decode.h"
#include "printing/paper_checks.h"
#include "printing/printer.h"
#include "support/source_tree.h"

namespace pos::printing {
namespace {

const std::string kPulse("\x1bp\x00\x19\xfa", 5);

struct BadText {
  const char* name;
  std::string text;
  std::string printed;  // what a UTF-8 paper prints of it
};

const std::vector<BadText>& BadTexts() {
  static const std::vector<BadText> bad = {
      {"a screen escape, a surrogate and a Latin-1 byte", "Sur\xed\xa0\x80 \x1b[2J Caf\xe9",
       "Sur [2J Caf"},
      {"a SKU with a Latin-1 byte", "X\xe9Z", "XZ"},
      {"a drawer pulse", "Helado" + kPulse + " Limón", "Heladop Limón"},
      {"a cut", std::string("Corte\x1dV\x42\x00", 9), "CorteVB"},
      {"NUL inside", std::string("Pan\0Amasado", 11), "PanAmasado"},
      {"DEL and C1",
       "a\x7f"
       "b\xc2\x9b"
       "c",
       "abc"},
      {"a cut sequence at the end", "Caf\xc3", "Caf"},
      {"a lone continuation byte", "\x80Ok", "Ok"},
      {"an encoded surrogate", "Lim\xed\xb2\x80ón", "Limón"},
      {"nothing but controls", std::string("\x1b\x00\x07", 3), ""},
  };
  return bad;
}

// Every way the writer takes a text, each given `s`.
using Write = std::function<void(PaperWriter&, const std::string&)>;
const std::vector<std::pair<const char*, Write>>& Ways() {
  static const std::vector<std::pair<const char*, Write>> ways = {
      {"Centered", [](PaperWriter& d, const std::string& s) { d.Centered(s); }},
      {"Wrapped", [](PaperWriter& d, const std::string& s) { d.Wrapped(s, "  "); }},
      {"Marked", [](PaperWriter& d, const std::string& s) { d.Marked(">>", s, "   "); }},
      {"TwoColumns label", [](PaperWriter& d, const std::string& s) { d.TwoColumns(s, "$1"); }},
      {"TwoColumns value", [](PaperWriter& d, const std::string& s) { d.TwoColumns("Ref:", s); }},
      {"AmountRow", [](PaperWriter& d, const std::string& s) { d.AmountRow(s, s); }},
      {"Address", [](PaperWriter& d, const std::string& s) { d.Address("Web:", "http://x/" + s); }},
      {"OwnLines", [](PaperWriter& d, const std::string& s) { d.OwnLines(s, true); }},
      {"Wrap then Line",
       [](PaperWriter& d, const std::string& s) {
         for (const auto& piece : d.Wrap(s, 10, 12)) d.Line(piece);
       }},
  };
  return ways;
}

TEST(PaperWriter, EachTextPrintsWithoutItsBadBytes) {
  for (const BadText& b : BadTexts()) {
    PaperWriter doc(48, "utf-8");
    EXPECT_EQ(doc.Text(b.text), b.printed) << b.name;
    doc.Line(b.text);
    EXPECT_EQ(doc.Document(), b.printed + "\n") << b.name;
  }
}

TEST(PaperWriter, NoWayOfWritingLetsABadByteReachThePaper) {
  const char* tables[] = {"utf-8", "cp437", "cp850", "cp858", "cp1252"};
  for (int64_t mm : {58, 76, 80}) {
    for (const char* table : tables) {
      config::Config cfg;
      cfg.printing.paper_width_mm = mm;
      cfg.printing.encoding = table;
      const int w = PaperColumnsFor(&cfg);
      for (const auto& [way, write] : Ways()) {
        SCOPED_TRACE(std::to_string(w) + " columns, " + table + ", " + way);
        PaperWriter doc(&cfg);
        ASSERT_EQ(doc.Columns(), w);
        // Each bad text alone, and all of them in one long text that has to wrap.
        std::string all;
        for (const BadText& b : BadTexts()) {
          write(doc, b.text);
          all += b.text + " ";
        }
        write(doc, all);
        const paper::DecodedJob job = paper::Decode(JobFor(&cfg, doc.Document()));
        EXPECT_EQ(job.stray, "") << job.text;
        EXPECT_FALSE(job.unknown_table);
        EXPECT_EQ(paper::LinesPastTheEdge(paper::Lines(job.text), w), "") << job.text;
        EXPECT_NE(job.text.find("Lim"), std::string::npos) << job.text;  // text still prints
        if (std::string_view(table) == "utf-8") {
          EXPECT_TRUE(text::IsValidUTF8(doc.Document())) << job.text;
          for (size_t i = 0; i + 1 < doc.Document().size(); ++i) {
            const auto a = static_cast<unsigned char>(doc.Document()[i]);
            const auto c = static_cast<unsigned char>(doc.Document()[i + 1]);
            EXPECT_FALSE(a == 0xc2 && c >= 0x80 && c <= 0x9f) << "C1 at " << i;
          }
        }
      }
    }
  }
}

// A command keeps every byte, where the same bytes as text would be left out.
TEST(PaperWriter, CommandsGoThroughAsTheyAre) {
  PaperWriter doc(32, "cp858");
  doc.Line(kPulse);
  doc.Command(kPulse);
  doc.Centered("Caja");
  EXPECT_EQ(doc.Document(), "p\n" + kPulse + std::string(14, ' ') + "Caja\n");
}

// The layouts write through the writer: no other source lays out paper text itself, so no
// layout can print a text the writer did not take.
TEST(PaperWriter, OnlyTheWriterLaysOutPaperText) {
  const std::vector<std::string> want = {"src/printing/paper_text.cpp", "src/printing/paper_text.h",
                                         "src/printing/paper_writer.cpp",
                                         "src/printing/text_fit.cpp", "src/printing/text_fit.h"};
  EXPECT_EQ(pos::testing::SourcesMentioning({"PaperText(", "WriteCenteredLine(",
                                             "WriteWrappedLine(", "TwoColumnRow(",
                                             "WriteAmountRow(", "WriteAddress(", "WriteOwnLines("}),
            want);
}

}  // namespace
}  // namespace pos::printing
