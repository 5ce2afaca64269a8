#include "base/json.h"

#include <gtest/gtest.h>

namespace pos::json {
namespace {

TEST(JsonWrite, GoldenRules) {
  struct Case {
    Value v;
    const char* want;
  };
  const Case cases[] = {
      {Value("a&b<c>d"), R"("a\u0026b\u003cc\u003ed")"},
      {Value(std::string("bad\xff" "byte")), R"("bad\ufffdbyte")"},
      {Value(std::string("cut\xc3")), R"("cut\ufffd")"},
      {Value("ñandú"), "\"ñandú\""},
      {Value("line\nbreak\ttab\"quote\\"), R"("line\nbreak\ttab\"quote\\")"},
      {Value(std::string("\x01\x1f")), R"("\u0001\u001f")"},
      {Value("\u2028"), R"("\u2028")"},
      {Value(1.0), "1"},
      {Value(0.1), "0.1"},
      {Value(1e21), "1e+21"},
      {Value(1e-7), "1e-7"},
      {Value(123456789.0), "123456789"},
      {Value(-2.5), "-2.5"},
      {Value(int64_t{-120000}), "-120000"},
      {Value(nullptr), "null"},
      {Value::array(), "[]"},
      {Value::object(), "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Write(c.v), c.want);
}

TEST(JsonWrite, KeyOrderAndIndent) {
  Value v = Value::object();
  v["z"] = 1;
  v["a"] = Value::array({1, 2});
  v["m"] = nullptr;
  v["e"] = Value::object();
  EXPECT_EQ(Write(v), R"({"z":1,"a":[1,2],"m":null,"e":{}})");
  EXPECT_EQ(WriteIndent(v), "{\n  \"z\": 1,\n  \"a\": [\n    1,\n    2\n  ],\n  \"m\": null,\n"
                            "  \"e\": {}\n}");
}

TEST(JsonRead, ConfigurationRules) {
  auto doc = Parse(R"({"Port": 8080, "port": 9090, "NAME": "x", "ratio": 1.5, "flag": null})");
  ASSERT_TRUE(doc);
  int64_t port = 0;
  ASSERT_TRUE(ReadInt(*doc, "port", port, "server.port"));
  EXPECT_EQ(port, 9090);  // exact match first
  std::string name;
  ASSERT_TRUE(ReadString(*doc, "name", name, "name"));
  EXPECT_EQ(name, "x");  // then case-insensitive
  int64_t ratio = 3;
  auto st = ReadInt(*doc, "ratio", ratio, "ratio");
  EXPECT_FALSE(st);  // integers only
  EXPECT_EQ(ratio, 3);
  bool flag = true;
  ASSERT_TRUE(ReadBool(*doc, "flag", flag, "flag"));
  EXPECT_TRUE(flag);  // null leaves the default
  int64_t huge = 0;
  EXPECT_FALSE(ReadInt(*Parse(R"({"n": 18446744073709551615})"), "n", huge, "n"));
  EXPECT_EQ(huge, 0);
  EXPECT_FALSE(Parse("{\"a\":1} trailing"));
  EXPECT_FALSE(Parse("{"));
}

}  // namespace
}  // namespace pos::json
