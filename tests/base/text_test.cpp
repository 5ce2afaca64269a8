#include "base/text.h"

#include <gtest/gtest.h>

namespace pos::text {
namespace {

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
  EXPECT_EQ(TruncateRunes("ñandú", 2), "ña");
  EXPECT_TRUE(IsValidUTF8("ñ"));
  EXPECT_FALSE(IsValidUTF8("\xed\xa0\x80"));  // surrogate
  EXPECT_EQ(ToValidUTF8("a\xff"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(SplitList(" 1, ,2,,3 "), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace pos::text
