// Fitting, padding, centring and wrapping in code points, and the two row shapes of tickets.
#include "printing/text_fit.h"

#include <gtest/gtest.h>

namespace pos::printing {
namespace {

TEST(TextFit, CutsInCodePointsWithTwoDots) {
  EXPECT_EQ(Fit("Cant", 3), "C..");
  EXPECT_EQ(Fit("Cant", 4), "Cant");
  EXPECT_EQ(Fit("Cant", 2), "Ca");
  EXPECT_EQ(Fit("Cant", 0), "");
  EXPECT_EQ(Fit("Cant", -3), "");
  EXPECT_EQ(Fit("Crédito ñandú", 9), "Crédito..");  // accents count once
  EXPECT_EQ(PadRight("ñu", 4), "ñu  ");
  EXPECT_EQ(PadLeft("ñu", 4), "  ñu");
  EXPECT_EQ(PadLeft("$1.234.567", 8), "$1.234..");
  EXPECT_EQ(Center("abc", 8), "  abc");  // nothing behind
  EXPECT_EQ(Center("abcd", 4), "abcd");
  EXPECT_EQ(Center("abcdef", 4), "ab..");
}

TEST(TextFit, CenteredLinesSkipBlankTexts) {
  std::string out;
  WriteCenteredLine(out, " \t ", 10);
  EXPECT_EQ(out, "");
  WriteCenteredLine(out, "Caja", 10);
  EXPECT_EQ(out, "   Caja\n");
}

TEST(TextFit, WrapsAtWhiteSpaceAndSplitsLongWords) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(WrapText("   ", 10), Lines{});
  EXPECT_EQ(WrapText("  uno   dos\ttres ", 0), Lines{"uno   dos\ttres"});
  EXPECT_EQ(WrapText("  uno   dos\ttres ", 9), (Lines{"uno dos", "tres"}));
  EXPECT_EQ(WrapText("uno dos", 7), Lines{"uno dos"});
  EXPECT_EQ(WrapText("a Supercalifragilistico b", 8),
            (Lines{"a", "Supercal", "ifragili", "stico b"}));
  EXPECT_EQ(WrapText("ñandúñandú", 5), (Lines{"ñandú", "ñandú"}));
}

TEST(TextFit, WrappedLinesIndentOnlyTheLaterLines) {
  std::string out;
  WriteWrappedLine(out, "  > sin azúcar y con mucho hielo picado", 16, "    ");
  EXPECT_EQ(out,
            "> sin azúcar y\n"
            "    con mucho\n"
            "    hielo\n"
            "    picado\n");
  // An indent that leaves no room is dropped.
  out.clear();
  WriteWrappedLine(out, "uno dos tres", 4, "    ");
  EXPECT_EQ(out, "uno\ndos\ntres\n");
}

TEST(TextFit, TwoColumnAndAmountRows) {
  EXPECT_EQ(
      TwoColumnRow(48, "Terminal:", "Caja 1"),
      std::string("Terminal:") + std::string(20, ' ') + " " + std::string(12, ' ') + "Caja 1\n");
  // Terminal names beyond 18 characters are cut to 16 and "..".
  EXPECT_EQ(TwoColumnRow(32, "Terminal:", "Caja del segundo piso"),
            "Terminal:     Caja del segundo..\n");
  std::string out;
  WriteAmountRow(out, 48, "TOTAL:", "$12.600");
  EXPECT_EQ(out, std::string(29, ' ') + "TOTAL:" + " " + std::string(5, ' ') + "$12.600\n");
  out.clear();
  WriteAmountRow(out, 32, "Descuento por cliente frecuente:", "-$1.000");
  EXPECT_EQ(out, std::string(6, ' ') + "Descuento por" + " " + std::string(12, ' ') + "\n" +
                     " cliente frecuente:" + " " + std::string(5, ' ') + "-$1.000\n");
  out.clear();
  WriteAmountRow(out, 32, "", "$5");
  EXPECT_EQ(out, std::string(19, ' ') + " " + std::string(10, ' ') + "$5\n");
}

}  // namespace
}  // namespace pos::printing
