/*
 * Checks the readers that turn form and query text into values: whole numbers, prices, amounts in
 * pesos, checkboxes and the search text. The price and peso readers overlap but differ at the
 * edges: a blank price is zero, while a blank amount is a fault, and only the amount reader can be
 * told to take a minus sign. The peso cases also run from a JSON table, found through
 * POS_SOURCE_DIR or the working directory.
 */
#include "handler/common/screen/forms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/json.h"
#include "core/checkout/ceilings.h"

namespace pos::screen {
namespace {

// Malformed text gives nullopt, but well-formed digits beyond 64 bits give the nearest limit:
// 9223372036854775808, one past the maximum, reads as the maximum. A caller thus cannot tell an
// overflow from the limit itself and needs its own range check.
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

// A point is accepted only as a thousands mark before exactly three digits, so "1.200" is 1200
// while "1.2000", "1200.5" and ".500" are refused. The -1 marker cannot clash with a real result,
// since no row expects a negative price to be read.
TEST(ParsePriceField, ReadsWholePesosAsTheTillWritesThemAndRefusesTheRest) {
  struct Case {
    const char* text;
    int64_t pesos;  // read as this many pesos, or -1: refused
  } cases[] = {
      {"1200", 1200},
      {"1.200", 1200},
      {"12.000.000", 12'000'000},
      {" 1200 ", 1200},
      {"$1.200", 1200},
      {"$ 990", 990},
      {"0", 0},
      {"", 0},  // an optional field left blank
      {"   ", 0},
      {"1.000.000.000", 1'000'000'000},  // the sale ceiling itself
      {"1000000001", -1},
      {"1e15", -1},
      {"99999999999999999999", -1},
      {"NaN", -1},
      {"nan", -1},
      {"Infinity", -1},
      {"inf", -1},
      {"0x10", -1},
      {"\xd9\xa1\xd9\xa2", -1},          // Arabic-Indic "12"
      {"\xef\xbc\x91\xef\xbc\x92", -1},  // full-width "12"
      {"-1", -1},
      {"+5", -1},
      {"1.2.3", -1},
      {"1,200.00", -1},
      {"12.00", -1},
      {"1200,50", -1},
      {"1200.5", -1},
      {"1.2000", -1},
      {"1200.", -1},
      {".500", -1},
      {"1..200", -1},
      {"1 200", -1},
      {"$", -1},
      {"12$", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParsePriceField(c.text);
    if (c.pesos < 0) {
      // A fatal assertion leaves the whole test, which keeps the next line from asking a
      // successful result for its error.
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Message().starts_with(kInvalidPricePrefix)) << got.error().Message();
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, money::Amount::FromPesos(c.pesos));
    }
  }
  // The refusal names what was typed, escaped, the field, and the ceiling when that is why.
  EXPECT_EQ(ParsePriceField(" 1e15 ").error().Message(), "Precio inválido: \"1e15\"");
  EXPECT_EQ(ParsePriceField("-5000", "Descuento máximo").error().Message(),
            "Precio inválido: \"-5000\" en «Descuento máximo»");
  EXPECT_EQ(ParsePriceField("a\x01").error().Message(), "Precio inválido: \"a\\x01\"");
  // The ceiling is named only when the text is a readable number that is too big. "1e15" above is
  // refused for its form, so its message has no maximum.
  EXPECT_EQ(ParsePriceField("99999999999999999999").error().Message(),
            "Precio inválido: \"99999999999999999999\" (máximo $1.000.000.000)");
}

TEST(ReadTypedPesos, TakesAMinusOnlyWhereAllowedAndKeepsItsCeiling) {
  EXPECT_EQ(ReadTypedPesos("-1.500", 10'000, true), -1500);
  EXPECT_EQ(ReadTypedPesos("-1.500", 10'000), std::unexpected(PesosFault::kUnreadable));
  EXPECT_EQ(ReadTypedPesos("10.000", 10'000), 10'000);
  // The ceiling is inclusive: 10.000 passes just above, and one peso more is too large rather than
  // unreadable.
  EXPECT_EQ(ReadTypedPesos("10.001", 10'000), std::unexpected(PesosFault::kTooLarge));
  EXPECT_EQ(ReadTypedPesos("-", 10'000, true), std::unexpected(PesosFault::kUnreadable));
  EXPECT_EQ(ReadTypedPesos("", 10'000), std::unexpected(PesosFault::kUnreadable));
}

// The table the page's reader (web/static/js/typed_pesos.js) runs too, in the browser: the
// screen and the till read every typed amount alike.
TEST(ReadTypedPesos, ReadsTheSharedTableAsThePageDoes) {
  const char* src = std::getenv("POS_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") +
                   "/tests/handler/common/screen/testdata/typed_pesos.json");
  ASSERT_TRUE(in) << "the shared table of typed amounts is missing";
  std::stringstream text;
  text << in.rdbuf();
  auto table = json::Parse(text.str());
  ASSERT_TRUE(table) << table.error().Message();
  const json::Value& cases = (*table)["cases"];
  ASSERT_GT(cases.size(), 0u);
  for (const json::Value& c : cases) {
    const std::string typed = c["text"].get<std::string>();
    SCOPED_TRACE(typed);
    // A row without its own "most" is held to the sale ceiling, and one without "minus" refuses
    // negative amounts.
    const int64_t most =
        c.contains("most") ? c["most"].get<int64_t>() : checkout::kMaxSaleTotal.Pesos();
    const bool minus = c.contains("minus") && c["minus"].get<bool>();
    auto got = ReadTypedPesos(typed, most, minus);
    if (c.contains("pesos")) {
      EXPECT_EQ(got, c["pesos"].get<int64_t>());
    } else {
      const std::string refused = c["refused"].get<std::string>();
      // Checks the word before it is used, because the choice below would take any misspelling for
      // "too_large".
      ASSERT_TRUE(refused == "unreadable" || refused == "too_large") << refused;
      EXPECT_EQ(got, std::unexpected(refused == "unreadable" ? PesosFault::kUnreadable
                                                             : PesosFault::kTooLarge));
    }
  }
}

// The comparison is exact and case-sensitive, so "ON" counts as unchecked, just like a field that
// was not sent.
TEST(FormCheckbox, IsOnlyExactlyOn) {
  server::Request r = server::NewFormRequest(
      "POST", "/x?from_query=9", "plain=12&blank=&padded=+%2030%20&word=abc&box=on&box2=ON");
  EXPECT_TRUE(FormCheckbox(r, "box"));
  EXPECT_FALSE(FormCheckbox(r, "box2"));
  EXPECT_FALSE(FormCheckbox(r, "missing"));
}

TEST(SearchQuery, IsTheFirstQValueWithoutControlCharacters) {
  // The escaped zero byte is dropped from the middle of the word and the rest is joined, so "co",
  // NUL, "ca" becomes "coca". The second q is ignored.
  EXPECT_EQ(SearchQuery(server::NewRequest("GET", "/pos/search?q=co%00ca&q=x")), "coca");
  EXPECT_EQ(SearchQuery(server::NewRequest("GET", "/pos/search?q=%0A%09%1F")), "");
  // Bytes above ASCII are kept, so accented UTF-8 letters survive the removal of control
  // characters.
  EXPECT_EQ(SearchQuery(server::NewRequest("GET", "/pos/search?q=%C3%B1and%C3%BA+2")), "ñandú 2");
  EXPECT_EQ(SearchQuery(server::NewRequest("GET", "/pos/search")), "");
}

}  // namespace
}  // namespace pos::screen
