/*
 * Checks the UTF-8 text helpers, mostly through tables in which each input goes to one function
 * and the result is compared byte for byte. The tests share no state, so their order is free.
 * Malformed bytes and unusual blanks are written as hex escapes, and a literal is split in two
 * where the next letter is itself a hex digit and would be read as part of the escape.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace pos::text {
namespace {

// Unicode blanks count as well: U+00A0, U+0085, U+3000 and U+2003 go. The byte 0xff is no blank,
// so trimming stops there and leaves it unchanged.
TEST(Text, TrimSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {{"  hola \t\n", "hola"},
               {"\xC2\xA0nbsp\xC2\x85", "nbsp"},
               {"\xE3\x80\x80wide\xE2\x80\x83", "wide"},
               {"", ""},
               {" \t ", ""},
               {"a b", "a b"},
               {"\xff x \xff", "\xff x \xff"}};
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(Text, LowerPerCodePoint) {
  EXPECT_EQ(ToLower("ÁRBOL ÑANDÚ"), "árbol ñandú");
  // One code point in, one code point out: U+0130 lowers to plain 'i', not "i̇".
  EXPECT_EQ(ToLower("\xC4\xB0"), "i");
  // The invalid byte becomes U+FFFD, so lowering can lengthen a string: three bytes in, five out.
  EXPECT_EQ(ToLower("A\xffZ"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(AsciiLower("ÁBC"), "Ábc");
  EXPECT_TRUE(EqualFold("Receipt_Printer", "receipt_printer"));
  EXPECT_TRUE(EqualFold("ÑANDÚ", "ñandú"));
  EXPECT_FALSE(EqualFold("abc", "abcd"));
}

TEST(Text, QuoteEscapesWhatAMessageCannotShow) {
  struct Case {
    std::string in, want;
  } cases[] = {{"debit", "\"debit\""},
               {"a\"b\\c\nd\x01", "\"a\\\"b\\\\c\\nd\\x01\""},
               {"ñandú\t", "\"ñandú\\t\""},
               {std::string("bad\xff") + "x", "\"bad\\xffx\""},
               {"\x7f", "\"\\x7f\""}};
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Text, Utf8Helpers) {
  EXPECT_EQ(RuneCount("ñandú"), 5u);
  // The limit counts code points, not bytes: "ña" takes three bytes.
  EXPECT_EQ(TruncateRunes("ñandú", 2), "ña");
  EXPECT_TRUE(IsValidUTF8("ñ"));
  EXPECT_FALSE(IsValidUTF8("\xed\xa0\x80"));  // surrogate
  EXPECT_EQ(ToValidUTF8("a\xff"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  // SplitList trims items and drops empty ones, while Split keeps them, so an empty string still
  // yields one element.
  EXPECT_EQ(SplitList(" 1, ,2,,3 "), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
}

TEST(Text, CutUTF16CountsWhatASpreadsheetCounts) {
  struct Case {
    std::string in;
    size_t units;
    std::string want;
  } cases[] = {
      {"abc", 2, "ab"},
      {"ñandú", 3, "ñan"},  // two bytes, one unit
      {"a\xF0\x9F\x8D\xA6"
       "b",
       2, "a"},  // the ice cream needs two units: never half of it
      {"a\xF0\x9F\x8D\xA6"
       "b",
       3, "a\xF0\x9F\x8D\xA6"},
      {"\xE2\x80\xA6\xE2\x80\xA6", 1, "\xE2\x80\xA6"},
      {"a\xff"
       "b",
       2, "a\xff"},  // an invalid byte counts one
      {"abc", 10, "abc"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CutUTF16(c.in, c.units), c.want) << c.in << " " << c.units;
}

TEST(Text, DropControlsKeepsEverythingElse) {
  // The explicit length keeps the text after the NUL, where a plain literal would end.
  EXPECT_EQ(DropControls(std::string("co\0ca", 5)), "coca");
  EXPECT_EQ(DropControls("\t\n\x1b\x7f\xC2\x85"), "");                  // C0, DEL and C1 (U+0085)
  EXPECT_EQ(DropControls("ñandú \xC2\xA0\xff"), "ñandú \xC2\xA0\xff");  // NBSP, bad byte
}

TEST(Text, OneLineJoinsTheLinesAndCutsWithAnEllipsis) {
  struct Case {
    std::string in;
    // Counted in code points with the ellipsis included: "abcdefg" at 6 keeps five letters.
    size_t max;
    std::string want;
  } cases[] = {
      {"  Tarjeta\r\n\r\nrechazada\t ", 50, "Tarjeta rechazada"},
      {"a\x01"
       "b\x7f c",
       50, "a b c"},
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcde\xE2\x80\xA6"},
      {"abcd fgh", 6, "abcd\xE2\x80\xA6"},  // no blank before the ellipsis
      {"ñandúes", 4, "ñan\xE2\x80\xA6"},
      {"ok\xff", 10, "ok\xEF\xBF\xBD"},
      {"", 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.in, c.max), c.want) << c.in;
}

}  // namespace
}  // namespace pos::text
