#include "handler/common/screen/forms.h"

#include <gtest/gtest.h>

#include <limits>

namespace pos::screen {
namespace {

TEST(ParseWholeNumber, ReadsSignedDigitsOnlyAndSaturates) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-12", -12},
      {"", std::nullopt},
      {"-", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"--1", std::nullopt},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWholeNumber(c.text), c.want) << "'" << c.text << "'";
  }
}

TEST(FormNumbers, FieldsAsTypedOrTrimmedWithFallback) {
  server::Request r = server::NewFormRequest(
      "POST", "/x?from_query=9", "plain=12&blank=&padded=+%2030%20&word=abc&box=on&box2=ON");
  EXPECT_EQ(FormInt(r, "plain"), 12);
  EXPECT_EQ(FormInt(r, "from_query"), 9);
  EXPECT_EQ(FormInt(r, "padded"), 0);  // as it stands: blanks make it unreadable
  EXPECT_EQ(FormInt(r, "missing"), 0);
  EXPECT_EQ(FormIntOr(r, "padded", 5), 30);
  EXPECT_EQ(FormIntOr(r, "blank", 5), 5);
  EXPECT_EQ(FormIntOr(r, "word", 5), 5);
  EXPECT_TRUE(FormCheckbox(r, "box"));
  EXPECT_FALSE(FormCheckbox(r, "box2"));
  EXPECT_FALSE(FormCheckbox(r, "missing"));
}

TEST(SearchQuery, IsTheFirstQValueWithoutControlCharacters) {
  EXPECT_EQ(SearchQuery(server::NewRequest("GET", "/pos/search?q=co%00ca&q=x")), "coca");
  EXPECT_EQ(SearchQuery(server::NewRequest("GET", "/pos/search?q=%0A%09%1F")), "");
  EXPECT_EQ(SearchQuery(server::NewRequest("GET", "/pos/search?q=%C3%B1and%C3%BA+2")), "ñandú 2");
  EXPECT_EQ(SearchQuery(server::NewRequest("GET", "/pos/search")), "");
}

}  // namespace
}  // namespace pos::screen
