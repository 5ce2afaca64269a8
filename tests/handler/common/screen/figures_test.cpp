/*
 * Checks that typed figures are read by the rule of their kind, from the bare text up to a form
 * field and the model a page receives. Most cases come from JSON tables on disk: LoadTable parses
 * one, KindNamed and FaultNamed turn its words into enum values, and RunCase builds a rule for
 * each row and compares the reading and the refusal text. The tables are found through
 * POS_SOURCE_DIR, or from the working directory when it is unset.
 */
#include "handler/common/screen/figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/figure_model.h"

namespace pos::screen {
namespace {

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function. A
// missing or unparsable table therefore marks the test as failed and hands back a null value, and
// the callers' own size checks then stop the test before it could pass on no rows.
json::Value LoadTable(const std::string& name) {
  const char* src = std::getenv("POS_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/tests/handler/common/screen/testdata/" + name);
  EXPECT_TRUE(in) << "the shared table " << name << " is missing";
  std::stringstream text;
  text << in.rdbuf();
  auto table = json::Parse(text.str());
  EXPECT_TRUE(table) << table.error().Message();
  return table ? *table : json::Value();
}

// Inverts FigureKindName by trying each kind, so the names live in one place. An unknown name
// fails the test, and kWhole is returned only so that the caller can go on.
FigureKind KindNamed(const std::string& name) {
  for (FigureKind k : {FigureKind::kPesos, FigureKind::kQuantity, FigureKind::kPercent,
                       FigureKind::kCount, FigureKind::kWhole}) {
    if (FigureKindName(k) == name) return k;
  }
  ADD_FAILURE() << "no kind named " << name;
  return FigureKind::kWhole;
}

FigureFault FaultNamed(const std::string& name) {
  if (name == "too_large") return FigureFault::kTooLarge;
  if (name == "too_precise") return FigureFault::kTooPrecise;
  EXPECT_EQ(name, "unreadable");
  return FigureFault::kUnreadable;
}

// One case of either table: its own options over the section's defaults.
void RunCase(FigureKind kind, const json::Value& defaults, const json::Value& c,
             const char* value_key) {
  const std::string typed = c["text"].get<std::string>();
  SCOPED_TRACE(std::string(FigureKindName(kind)) + " " + typed);
  // Looks in the row first, then in the section's defaults. Null means neither sets the option,
  // and the rule then keeps the value it was built with.
  auto option = [&](const char* key) -> const json::Value* {
    if (c.contains(key)) return &c[key];
    if (defaults.is_object() && defaults.contains(key)) return &defaults[key];
    return nullptr;
  };
  FigureRule rule{.kind = kind};
  if (auto* v = option("most")) rule.most = v->get<int64_t>();
  if (auto* v = option("minus")) rule.minus = v->get<bool>();
  if (auto* v = option("decimals")) rule.decimals = v->get<int>();
  const auto got = ReadTypedFigure(typed, rule);
  const std::string label = c.contains("label") ? c["label"].get<std::string>() : "";
  if (c.contains(value_key)) {
    const double want = c[value_key].get<double>();
    // Quantities and percentages are read as integers scaled by their decimals, while the other
    // kinds stay as they are. With three decimals, a wanted 0.5 becomes 500. Rounding matters
    // because the product is a double: 0.29 times 100 falls just under 29, and a plain cast would
    // give 28.
    const int64_t scale = kind == FigureKind::kQuantity || kind == FigureKind::kPercent
                              ? FigureScale(rule.decimals)
                              : 1;
    EXPECT_EQ(got, std::llround(want * static_cast<double>(scale)));
    EXPECT_EQ(FigureRefusal(typed, rule, label), "");
  } else {
    EXPECT_EQ(got, std::unexpected(FaultNamed(c["refused"].get<std::string>())));
    if (c.contains("refusal")) {
      EXPECT_EQ(FigureRefusal(typed, rule, label), c["refusal"].get<std::string>());
    }
  }
}

// The table the page's reader (web/static/js/typed_figures.js) runs too, in the browser.
TEST(ReadTypedFigure, ReadsTheSharedTableAsThePageDoes) {
  const json::Value table = LoadTable("typed_figures.json");
  const json::Value& kinds = table["kinds"];
  // Fixes the number of sections, so dropping a kind from the table cannot quietly drop its cases.
  ASSERT_EQ(kinds.size(), 5u);
  for (const auto& [name, section] : kinds.items()) {
    ASSERT_GT(section["cases"].size(), 0u) << name;
    for (const json::Value& c : section["cases"]) {
      RunCase(KindNamed(name), section["defaults"], c, "value");
    }
  }
  // Every typed amount reads through the pesos kind as ReadTypedPesos reads it.
  const json::Value amounts = LoadTable("typed_pesos.json");
  const json::Value defaults = {{"most", 1'000'000'000}};
  ASSERT_GT(amounts["cases"].size(), 0u);
  for (const json::Value& c : amounts["cases"]) RunCase(FigureKind::kPesos, defaults, c, "pesos");
}

TEST(ReadFigureField, BlankTakesItsStandInAndTheRestIsRead) {
  // Once decoded, qty is "0,5" and blank is a single space, which counts as nothing typed.
  server::Request r = server::NewFormRequest("POST", "/x", "qty=0%2C5&blank=+&word=abc&prio=1.000");
  const FigureField qty{"qty", "Cantidad", {FigureKind::kQuantity, 100, false, 3}};
  const FigureField prio{"prio", "Prioridad", {FigureKind::kWhole, 1000, false, 0}};
  EXPECT_EQ(ReadFigureField(r, qty, std::nullopt), 500);
  EXPECT_EQ(ReadFigureField(r, {"blank", "B", qty.rule}, 7), 7);
  EXPECT_EQ(ReadFigureField(r, {"missing", "M", qty.rule}, 0), 0);
  auto blank = ReadFigureField(r, {"blank", "B", qty.rule}, std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Message(), "Cantidad inválida: \"\" en «B»");
  auto word = ReadFigureField(r, {"word", "Orden", prio.rule}, 0);
  ASSERT_FALSE(word);
  EXPECT_EQ(word.error().Message(), "Número inválido: \"abc\" en «Orden»");
  auto grouped = ReadFigureField(r, prio, 0);
  ASSERT_FALSE(grouped);
  EXPECT_EQ(grouped.error().Message(), "Número inválido: \"1.000\" en «Prioridad»");
}

// What a view model puts on a field's input for the page to read as the screen does.
TEST(FigureModel, CarriesTheFieldsRuleForThePage) {
  // Compares the written JSON as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(json::Write(FigureModel(fields::kProductTaxRate)),
            R"({"Name":"tax_rate","Label":"Tasa IVA","Kind":"percent","Most":100,"Minus":false,)"
            R"("Decimals":2})");
  EXPECT_EQ(FigureModel(fields::kClosingCash)["Most"], 1'000'000'000);
  const FigureField declared{"payment_declared_debit", "Declarado Débito", fields::kDeclaredRule};
  EXPECT_EQ(FigureModel(declared)["Minus"], true);
}

}  // namespace
}  // namespace pos::screen
