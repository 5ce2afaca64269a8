/*
 * Pins down the JSON layer from text to value and back: the exact output, the typed readers, the
 * nesting limit, the refusal of repeated keys and the wording of errors. The same documents go
 * through Parse, ParseFirst and SaxParse over a text and over a stream, because each entry point
 * must apply the same limits by itself. DepthProbe stands in for a consumer of SAX events and
 * shows how deep the events got before a refusal. Many messages are compared whole, so rewording
 * one in the library breaks these tests.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/json_errors.h"
#include "base/json_repeats.h"

namespace pos::json {
namespace {

TEST(JsonWrite, GoldenRules) {
  struct Case {
    Value v;
    const char* want;
  };
  const Case cases[] = {
      {Value("a&b<c>d"), R"("a\u0026b\u003cc\u003ed")"},
      {Value(std::string("bad\xff"
                         "byte")),
       R"("bad\ufffdbyte")"},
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
  // The keys are added out of alphabetical order to show that insertion order is kept. In the
  // indented form an empty object stays on one line.
  Value v = Value::object();
  v["z"] = 1;
  v["a"] = Value::array({1, 2});
  v["m"] = nullptr;
  v["e"] = Value::object();
  EXPECT_EQ(Write(v), R"({"z":1,"a":[1,2],"m":null,"e":{}})");
  EXPECT_EQ(WriteIndent(v),
            "{\n  \"z\": 1,\n  \"a\": [\n    1,\n    2\n  ],\n  \"m\": null,\n"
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
  // A refused read leaves the target as it was, so the caller's default of 3 survives.
  EXPECT_EQ(ratio, 3);
  bool flag = true;
  ASSERT_TRUE(ReadBool(*doc, "flag", flag, "flag"));
  EXPECT_TRUE(flag);  // null leaves the default
  int64_t huge = 0;
  // The number is 2^64 - 1: it fits an unsigned 64-bit integer but not the int64_t target, and
  // must be refused, not wrapped to -1.
  EXPECT_FALSE(ReadInt(*Parse(R"({"n": 18446744073709551615})"), "n", huge, "n"));
  EXPECT_EQ(huge, 0);
  EXPECT_FALSE(Parse("{\"a\":1} trailing"));
  EXPECT_FALSE(Parse("{"));
}

// `n` arrays or `n` objects, one inside the other, closed or left open.
std::string Nested(size_t n, bool objects, bool closed = true) {
  // Nested(2, true) gives {"a":{"a":1}} and Nested(2, false, false) gives [[ with nothing after
  // it.
  std::string out;
  for (size_t i = 0; i < n; ++i) out += objects ? "{\"a\":" : "[";
  if (!closed) return out;
  out += "1";
  for (size_t i = 0; i < n; ++i) out += objects ? '}' : ']';
  return out;
}

// Records how deep the events it is fed go.
class DepthProbe : public Sax {
 public:
  size_t deepest = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return Open(); }
  bool key(string_t&) override { return true; }
  // The comma operator lowers the depth and then returns true, which tells the parser to go on.
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Open() {
    // Counts the container before comparing, so the outermost one is depth 1, the same scale as
    // kMaxDepth.
    deepest = std::max(deepest, ++depth_);
    return true;
  }
  size_t depth_ = 0;
};

// Every way in refuses a deep document before building or handing on anything deeper than the
// limit, whether the document closes, is cut off, or has members after the deep one (which made
// the tree builder copy the deep member, recursively, when its object grew).
TEST(JsonDepth, EveryReaderRefusesDeepNestingAndKeepsTheLimit) {
  struct Case {
    std::string name;
    std::string text;
    bool too_deep;
  };
  const std::string deep_member = "{\"sale\":" + Nested(100000, false) + ",\"event_id\":\"e\"}";
  // The pair at kMaxDepth and kMaxDepth + 1 fixes the edge of the limit. The last case is only one
  // level deep: its brackets stand inside a text, past an escaped quote that must not be taken for
  // the end of that text.
  const std::vector<Case> cases = {
      {"100,000 arrays", Nested(100000, false), true},
      {"100,000 objects", Nested(100000, true), true},
      {"100,000 arrays left open", Nested(100000, false, false), true},
      {"a deep member followed by another", deep_member, true},
      {"one level past the limit", Nested(kMaxDepth + 1, false), true},
      {"at the limit", Nested(kMaxDepth, true), false},
      {"brackets inside a string", "[\"" + std::string(100000, '[') + "\\\"{\"]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = Parse(c.text);
    auto first = ParseFirst(c.text);
    // Each reader gets its own probe, because a refused document leaves depth_ wherever the parse
    // stopped.
    DepthProbe from_text, from_stream;
    auto fed = SaxParse(c.text, from_text);
    std::istringstream in(c.text);
    auto streamed = SaxParse(in, from_stream);
    if (c.too_deep) {
      for (const auto* got : {&whole, &first}) {
        ASSERT_FALSE(*got);
        EXPECT_TRUE(got->error().Is(ErrTooDeep())) << got->error().Message();
      }
      for (const auto* got : {&fed, &streamed}) {
        ASSERT_FALSE(*got);
        EXPECT_TRUE(got->error().Is(ErrTooDeep())) << got->error().Message();
      }
      EXPECT_EQ(whole.error().Message(), "JSON anidado a más de 64 niveles");
    } else {
      EXPECT_TRUE(whole) << whole.error().Message();
      EXPECT_TRUE(first) << first.error().Message();
      // Two checks: the outer one says that no error came back, the inner one that the bool it
      // carries is true.
      ASSERT_TRUE(fed);
      EXPECT_TRUE(*fed);
      ASSERT_TRUE(streamed);
      EXPECT_TRUE(*streamed);
    }
    // Holds for refused documents too: the refusal must come before the consumer sees the
    // container that is too deep.
    EXPECT_LE(from_text.deepest, kMaxDepth);
    EXPECT_LE(from_stream.deepest, kMaxDepth);
  }
}

// Where a document first nests too deep, as the parser names its own faults: brackets inside
// texts, escaped quotes and earlier lines counted as the parser counts them.
TEST(JsonTooDeep, NamesTheLineAndColumnOfTheFirstContainerTooDeep) {
  const std::string deep(kMaxDepth + 1, '[');
  // The column is that of the first bracket past the limit of 64. In "objects and lists" the
  // object is level 1 and takes 6 characters with its key, so the 64th bracket is level 65 and
  // stands at column 6 + 64 = 70. After the line break, two spaces and 65 brackets give column 67.
  // An empty `at` means that the document never goes too deep.
  const struct {
    const char* name;
    std::string text;
    std::string at;
  } cases[] = {
      {"one line", deep, "línea 1, columna 65"},
      {"objects and lists", R"({"a": )" + std::string(kMaxDepth, '['), "línea 1, columna 70"},
      {"after a line break", "\n  " + deep, "línea 2, columna 67"},
      {"brackets inside a text", R"(["[[[\"[[", )" + std::string(kMaxDepth, '['),
       "línea 1, columna 76"},
      {"closed before it goes too deep",
       "[" + std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth, ']') + "[]", ""},
      {"as deep as allowed", std::string(kMaxDepth, '['), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TooDeepAt(c.text), c.at);
    if (!c.at.empty()) {
      // These documents are also cut short, yet the depth error must be the one reported, since
      // the parser meets it first.
      EXPECT_TRUE(Parse(c.text).error().Is(ErrTooDeep()));
    }
  }
}

// A reader asked to refuse repeated keys stops at the second one, wherever its object stands,
// in every form of reading; the same key in two objects is no repeat, and by default the last
// value is kept as before.
TEST(JsonRepeatedKeys, ARefusingReaderNamesTheKeyNamedTwice) {
  struct Case {
    const char* name;
    std::string text;
    std::string repeated;  // empty: no repeat
  };
  // The mark "-" stands for a document without a repeat; any other text, the empty one included,
  // is the key that the error must name. A line break inside a key is shown as a space, which
  // keeps the message on one line.
  const Case cases[] = {
      {"at the top", R"({"tables": {"a": []}, "meta": {}, "tables": {}})", "tables"},
      {"nested", R"({"tables": {"products": [], "sales": [], "products": []}})", "products"},
      {"in an object of a list", R"({"rows": [{"id": 1}, {"id": 2, "name": "x", "id": 3}]})", "id"},
      {"deep in a list of lists", R"([[[{"a": {"b": 1, "b": 2}}]]])", "b"},
      {"an empty key twice", R"({"": 1, "": 2})", ""},
      {"a key with a line break", "{\"a\\nb\": 1, \"a\\nb\": 2}", "a b"},
      {"one key in two objects", R"({"a": {"id": 1}, "b": {"id": 2}, "c": [{"id": 3}, {"id": 4}]})",
       "-"},
      {"keys that differ in case", R"({"tables": 1, "Tables": 2})", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = Parse(c.text, RepeatedKeys::kRefuse);
    // The added word would be a syntax error for Parse; ParseFirst has to stop at the end of the
    // first value and still find the repeat inside it.
    auto first = ParseFirst(c.text + " trailing", RepeatedKeys::kRefuse);
    DepthProbe from_text, from_stream;
    auto fed = SaxParse(c.text, from_text, true, RepeatedKeys::kRefuse);
    std::istringstream in(c.text);
    auto streamed = SaxParse(in, from_stream, true, RepeatedKeys::kRefuse);
    if (c.repeated == "-") {
      EXPECT_TRUE(whole) << whole.error().Message();
      EXPECT_TRUE(first) << first.error().Message();
      ASSERT_TRUE(fed);
      EXPECT_TRUE(*fed);
      ASSERT_TRUE(streamed);
      EXPECT_TRUE(*streamed);
      continue;
    }
    for (const auto* got : {&whole, &first}) {
      ASSERT_FALSE(*got);
      EXPECT_TRUE(got->error().Is(ErrRepeatedKey()));
      EXPECT_EQ(got->error().Message(), "la clave «" + c.repeated + "» aparece dos veces");
    }
    for (const auto* got : {&fed, &streamed}) {
      ASSERT_FALSE(*got);
      EXPECT_EQ(got->error().Message(), "la clave «" + c.repeated + "» aparece dos veces");
    }
    // Read as before, the last value wins.
    EXPECT_TRUE(Parse(c.text)) << "kept last";
  }
}

TEST(JsonDepth, ParseFirstLeavesWhatFollowsUnreadAndNamesSyntaxErrors) {
  // The tail holds plain words and 100,000 open brackets, so reading any of it would fail on
  // syntax or on depth.
  auto first = ParseFirst(R"({"a": [1, 2]} and then )" + Nested(100000, false, false));
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(Write(*first), R"({"a":[1,2]})");

  auto broken = ParseFirst(R"({"a": })");
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().Is(ErrTooDeep()));
  // The closing brace is the seventh character. Parse must give the same text for the same fault,
  // as the next check shows.
  EXPECT_EQ(broken.error().Message(), "línea 1, columna 7: se esperaba un valor, no «}»");
  EXPECT_EQ(Parse(R"({"a": })").error().Message(), broken.error().Message());
}

// Every reader of outside JSON shows these texts after its own prefix: where (line and column)
// and what, in Spanish, never the library's English.
TEST(JsonParseError, SaysWhereAndWhatInSpanish) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // The position is where the faulty token ends, not where it starts: on the third line "b" fills
  // columns 3 to 5, so column 5 is named. A document that ends early points one past its last
  // character: the 11 characters of "cut short" give column 12. A number out of range is located
  // by byte, not by line and column: the last digit of 1e999 is byte 6. The case with "missing
  // closing quote" in its text guards against taking the document's own words for the fault.
  const Case cases[] = {
      {"empty", "",
       "línea 1, columna 1: el documento termina antes de tiempo (se esperaba un valor)"},
      {"unclosed text", R"({"a": "abc)", "línea 1, columna 11: falta la comilla de cierre"},
      {"second line", "{\n  \"a\": 1\n  \"b\": 2\n}",
       "línea 3, columna 5: se esperaba «,» o «}», no un texto"},
      {"list without comma", "[1 2]", "línea 1, columna 4: se esperaba «,» o «]», no un número"},
      {"key without quotes", "{a: 1}",
       "línea 1, columna 2: valor no reconocido (se esperaba un objeto, una lista, un texto, un "
       "número, true, false o null)"},
      {"number key", "{1: 2}",
       "línea 1, columna 2: se esperaba el nombre de un campo entre comillas, no un número"},
      {"missing colon", R"({"a" 1})", "línea 1, columna 6: se esperaba «:», no un número"},
      {"cut short", R"({"a": [1, 2)",
       "línea 1, columna 12: el documento termina antes de tiempo "
       "(se esperaba «,» o «]»)"},
      {"trailing text", R"({"a": 1} x)",
       "línea 1, columna 10: valor no reconocido (se esperaba un objeto, una lista, un texto, un "
       "número, true, false o null)"},
      {"second value", R"({"a": 1} {})", "línea 1, columna 10: sobra texto después del documento"},
      {"bad number", "[-x]", "línea 1, columna 3: número mal escrito"},
      {"huge number", "[1e999]", "byte 6: número fuera de rango"},
      {"control character", "[\"a\tb\"]",
       "línea 1, columna 4: carácter de control sin escapar dentro de un texto"},
      {"bad escape", R"(["\q"])", R"(línea 1, columna 4: escape no válido después de «\»)"},
      {"the echo of the text is not read", R"(["missing closing quote \q"])",
       R"(línea 1, columna 26: escape no válido después de «\»)"},
      {"short unicode escape", R"(["\u12"])",
       R"(línea 1, columna 7: «\u» debe ir seguido de 4 dígitos hexadecimales)"},
      {"broken UTF-8", "[\"\xff\"]", "línea 1, columna 3: texto con UTF-8 mal formado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = Parse(c.text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Message(), c.message);
  }
}

TEST(JsonTypedReaders, NameTheMemberAndTheKindsInSpanish) {
  // The value of "big" is 2^63, one more than an int64_t can hold. The value of "small" fits 64
  // bits but not a 32-bit int, so it must fail only because of the narrower target.
  Value doc = Parse(R"({"port": "80", "big": 9223372036854775808, "small": 3000000000,
                       "on": 1, "name": 5, "ratio": "x", "whole": 1.5})")
                  .value();
  int64_t wide = 0;
  int narrow = 0;
  bool flag = false;
  std::string text;
  double real = 0;
  // The key looked up and the name shown are separate arguments: "port" is searched in the object,
  // while the message gives the full path "server.port".
  EXPECT_EQ(ReadInt(doc, "port", wide, "server.port").error().Message(),
            "se esperaba un número entero en «server.port», no un texto");
  // A fraction is refused, not rounded, and its kind is still shown as a plain number.
  EXPECT_EQ(ReadInt(doc, "whole", wide, "folio").error().Message(),
            "se esperaba un número entero en «folio», no un número");
  EXPECT_EQ(ReadInt(doc, "big", wide, "big").error().Message(), "número fuera de rango en «big»");
  EXPECT_EQ(ReadInt(doc, "small", narrow, "small").error().Message(),
            "número fuera de rango en «small»");
  EXPECT_EQ(ReadBool(doc, "on", flag, "tbk.enabled").error().Message(),
            "se esperaba un valor true o false en «tbk.enabled», no un número");
  EXPECT_EQ(ReadString(doc, "name", text, "company.name").error().Message(),
            "se esperaba un texto en «company.name», no un número");
  EXPECT_EQ(ReadDouble(doc, "ratio", real, "ratio").error().Message(),
            "se esperaba un número en «ratio», no un texto");
  // With no parent the name stands alone, without a leading dot; an index goes in brackets after
  // the path.
  EXPECT_EQ(Member("", "a"), "a");
  EXPECT_EQ(Element(Member("items", "x"), 2), "items.x[2]");
}

}  // namespace
}  // namespace pos::json
