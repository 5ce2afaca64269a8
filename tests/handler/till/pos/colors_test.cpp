/*
 * Runs SafeColor over a table of inputs and the exact text expected back: hex and names survive as
 * written apart from outer spaces, rgb and hsl forms turn into lowercase hex, and malformed text
 * gives an empty string.
 */
#include "handler/till/pos/colors.h"

#include <gtest/gtest.h>

#include <vector>

namespace pos::handler {
namespace {

TEST(SafeColor, KeepsHexAndNamesConvertsFunctionsRejectsTheRest) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Channels are clamped, so rgb(300, -5, 0) becomes 255, 0, 0; an alpha of 0.5 is 127.5, rounded
  // to 128 and written 80, while an alpha of 1 adds no digits.
  for (const Case& c : std::vector<Case>{
           {"#10B981", "#10B981"},
           {"#abc", "#abc"},
           {" #aabbccdd ", "#aabbccdd"},
           {"red", "red"},
           {"RebeccaPurple", "RebeccaPurple"},
           {"rgb(16, 185, 129)", "#10b981"},
           {"RGB(255 0 0)", "#ff0000"},
           {"rgba(0, 0, 255, 0.5)", "#0000ff80"},
           {"rgb(100%, 0%, 0%)", "#ff0000"},
           {"rgb(300, -5, 0)", "#ff0000"},
           {"hsl(120, 100%, 50%)", "#00ff00"},
           {"hsl(240deg 100% 50% / 1)", "#0000ff"},
           {"hsla(0, 0%, 100%, 0)", "#ffffff00"},
           {"", ""},
           {"#12", ""},
           {"#ggg", ""},
           {"red;background:url(x)", ""},
           {"expression(alert(1))", ""},
           {"url(x)", ""},
           {"rgb(1, 2)", ""},
           {"rgb(a, b, c)", ""},
           {"rgb(1,2,3))", ""},
           {"rgb(nan, 0, 0)", ""},
           {"blue green", ""},
       }) {
    EXPECT_EQ(SafeColor(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace pos::handler
