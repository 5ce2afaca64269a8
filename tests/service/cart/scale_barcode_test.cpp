/*
 * Feeds ParseScaleBarcode two tables of codes, one it has to split into product code and weight
 * and one it has to refuse. Every row starts from the same 13-digit layout, and a row's tweak
 * changes just the settings that row is about, so a failing row points at one setting or one
 * property of the scanned text. Accepted rows compare the complete result, while refused rows
 * check that no result comes back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/cart/scale_barcode.h"

namespace pos::service {
namespace {

// The configuration's defaults with scale labels switched on.
config::ScaleConfig Defaults() {
  // With these settings 2500123012505 splits into 25, 00123 and 01250. The final 5 at position 12
  // lies in none of the three fields, so the tables say nothing about its value. Positions count
  // from zero.
  config::ScaleConfig c;
  c.enabled = true;
  c.prefix = "25";
  c.total_length = 13;
  c.plu_start = 2;
  c.plu_length = 5;
  c.weight_start = 7;
  c.weight_length = 5;
  c.weight_divisor = 1000;
  c.lookup_mode = "plu";
  return c;
}

// One accepted code. The members after tweak are the expected result, so a new row needs all of
// them worked out by hand from its own settings.
struct Recognised {
  std::string name;
  std::string scanned;
  std::function<void(config::ScaleConfig&)> tweak;
  std::string raw;
  // Depends on the look-up mode: the product digits alone, 00123, or prefix and product digits
  // joined, 2500123. Zero stripping shortens the first form to 123 and leaves plu at 00123.
  std::string lookup;
  std::string plu;
  int64_t grams;
  // The weight digits divided by the divisor: 1250 / 1000 = 1.25, or 1250 / 100 = 12.5. The grams
  // stay 1250 in both cases, because they are the digits read as a number.
  double kg;
};

TEST(ScaleBarcode, RecognisedCodes) {
  auto none = [](config::ScaleConfig&) {};
  const std::vector<Recognised> cases = {
      {"default layout", "2500123012505", none, "2500123012505", "00123", "00123", 1250, 1.25},
      {"leading zeros stripped", "2500123012505",
       [](config::ScaleConfig& c) { c.strip_plu_zeros = true; }, "2500123012505", "123", "00123",
       1250, 1.25},
      {"prefix look-up in any capitals", "2500123012505",
       [](config::ScaleConfig& c) { c.lookup_mode = "Prefix"; }, "2500123012505", "2500123",
       "00123", 1250, 1.25},
      {"prefix look-up ignores zero stripping", "2500123012505",
       [](config::ScaleConfig& c) {
         c.lookup_mode = "PREFIX";
         c.strip_plu_zeros = true;
       },
       "2500123012505", "2500123", "00123", 1250, 1.25},
      {"white space around the code", " \t2500123012505\r\n", none, "2500123012505", "00123",
       "00123", 1250, 1.25},
      {"a code of only zeros stripped to 0", "2500000012505",
       [](config::ScaleConfig& c) { c.strip_plu_zeros = true; }, "2500000012505", "0", "00000",
       1250, 1.25},
      {"divisor 0 counts as 1000", "2500123012505",
       [](config::ScaleConfig& c) { c.weight_divisor = 0; }, "2500123012505", "00123", "00123",
       1250, 1.25},
      {"negative divisor counts as 1000", "2500123012505",
       [](config::ScaleConfig& c) { c.weight_divisor = -10; }, "2500123012505", "00123", "00123",
       1250, 1.25},
      {"another divisor", "2500123012505", [](config::ScaleConfig& c) { c.weight_divisor = 100; },
       "2500123012505", "00123", "00123", 1250, 12.5},
      {"no prefix configured", "9900123012505", [](config::ScaleConfig& c) { c.prefix = ""; },
       "9900123012505", "00123", "00123", 1250, 1.25},
      {"weight of zero", "2500123000005", none, "2500123000005", "00123", "00123", 0, 0},
      {"lookup mode with blanks is not prefix", "2500123012505",
       [](config::ScaleConfig& c) { c.lookup_mode = " prefix"; }, "2500123012505", "00123", "00123",
       1250, 1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each row, so one row's tweak can't leak into the next.
    config::ScaleConfig settings = Defaults();
    c.tweak(settings);
    auto got = ParseScaleBarcode(c.scanned, settings);
    // Stops the test at the first unrecognised row, because the checks below read through the
    // result.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->raw, c.raw);
    EXPECT_EQ(got->lookup_code, c.lookup);
    EXPECT_EQ(got->plu, c.plu);
    EXPECT_EQ(got->grams, c.grams);
    EXPECT_DOUBLE_EQ(got->weight_kg, c.kg);
  }
}

struct Refused {
  std::string name;
  std::string scanned;
  std::function<void(config::ScaleConfig&)> tweak;
};

TEST(ScaleBarcode, CodesThatAreNotScaleLabels) {
  auto none = [](config::ScaleConfig&) {};
  // The range rows miss by simple sums: a product code at 10 with 5 digits ends at 15, and a
  // weight at 7 with 7 digits ends at 14, both past the 13 characters.
  const std::vector<Refused> cases = {
      {"scale labels off", "2500123012505", [](config::ScaleConfig& c) { c.enabled = false; }},
      {"another prefix", "2600123012505", none},
      {"12 characters", "250012301250", none},
      {"14 characters", "25001230125050", none},
      {"a letter", "25001230125A5", none},
      {"a blank inside", "25001 3012505", none},
      {"a sign inside the weight", "2500123+12505", none},
      {"non-ASCII digit", "2500123012５0", none},
      {"empty text", "", none},
      {"only white space", "   ", none},
      {"total length 0", "2500123012505", [](config::ScaleConfig& c) { c.total_length = 0; }},
      {"negative total length", "2500123012505",
       [](config::ScaleConfig& c) { c.total_length = -13; }},
      {"product code past the end", "2500123012505",
       [](config::ScaleConfig& c) { c.plu_start = 10; }},
      {"weight past the end", "2500123012505", [](config::ScaleConfig& c) { c.weight_length = 7; }},
      {"empty weight field", "2500123012505", [](config::ScaleConfig& c) { c.weight_length = 0; }},
      {"weight beyond 64 bits", "25999999999999999999999",
       [](config::ScaleConfig& c) {
         // The length is raised to match the text, so the refusal has to come from the number: 21
         // digits don't fit where the largest signed 64-bit value has 19.
         c.total_length = 23;
         c.weight_start = 2;
         c.weight_length = 21;
       }},
      {"negative product code start", "2500123012505",
       [](config::ScaleConfig& c) { c.plu_start = -1; }},
      {"negative product code length", "2500123012505",
       [](config::ScaleConfig& c) { c.plu_length = -3; }},
      {"negative weight start", "2500123012505",
       [](config::ScaleConfig& c) { c.weight_start = -2; }},
      {"negative weight length", "2500123012505",
       [](config::ScaleConfig& c) { c.weight_length = -5; }},
      {"huge positions do not wrap around", "2500123012505",
       [](config::ScaleConfig& c) {
         // Start plus length would overflow here. Wrapped to 64 bits the sum is -2, which would
         // pass a plain check that the end lies within the code.
         c.plu_start = INT64_MAX;
         c.plu_length = INT64_MAX;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::ScaleConfig settings = Defaults();
    c.tweak(settings);
    EXPECT_FALSE(ParseScaleBarcode(c.scanned, settings).has_value());
  }
}

}  // namespace
}  // namespace pos::service
